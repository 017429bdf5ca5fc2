/*
 * Checks the text forms of a time of day. ValidateTimeText either accepts typed text and rewrites
 * it in place as "hh:mm AM/PM" or refuses it. TimeEntryText and ReadTimeText convert between a day
 * fraction and that text, and -1 stands for no time.
 */
#include "forms/time_entry.h"

#include <gtest/gtest.h>

namespace norvo {
namespace {

struct TimeCase {
  const char* typed;
  const char* shown;  // nullptr: rejected
};

class TimeEntryTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(TimeEntryTest, TypedTimeIsShownOrRejected) {
  // A copy, because ValidateTimeText rewrites the string it is given.
  std::string text = GetParam().typed;
  const bool ok = ValidateTimeText(text);
  if (GetParam().shown) {
    EXPECT_TRUE(ok) << GetParam().typed;
    EXPECT_EQ(text, GetParam().shown);
  } else {
    EXPECT_FALSE(ok) << GetParam().typed << " became " << text;
  }
}

// Blank text is accepted as empty, and 24-hour input is converted ("21:45" gives "09:45 PM"). An
// hour of 13 or more with AM, "00:30 AM", and one-digit minutes such as "9:5" are refused.
INSTANTIATE_TEST_SUITE_P(Cases, TimeEntryTest,
                         ::testing::Values(TimeCase{"", ""}, TimeCase{"  ", ""}, TimeCase{"9:05", "09:05 AM"},
                                           TimeCase{"21:45", "09:45 PM"}, TimeCase{"23:59 pm", "11:59 PM"},
                                           TimeCase{"12:30", "12:30 PM"}, TimeCase{"00:15", "12:15 AM"},
                                           TimeCase{"10:30PM", "10:30 PM"}, TimeCase{"10:30  pm", "10:30 PM"},
                                           TimeCase{"14:05 PM", "02:05 PM"}, TimeCase{"12:00 am", "12:00 AM"},
                                           TimeCase{"9:5", nullptr}, TimeCase{"7:00p", nullptr},
                                           TimeCase{"24:00", nullptr}, TimeCase{"13:00 AM", nullptr},
                                           TimeCase{"20:00 am", nullptr}, TimeCase{"00:30 AM", nullptr},
                                           TimeCase{"12:60", nullptr}, TimeCase{"ab:cd", nullptr},
                                           TimeCase{"1", nullptr}, TimeCase{":", nullptr},
                                           TimeCase{"10:30 XM", nullptr}, TimeCase{"10:30 PMX", nullptr}));

TEST(TimeEntryTextTest, ShownTextReadsBackAsTheSameTime) {
  EXPECT_EQ(TimeEntryText(-1), "");
  EXPECT_EQ(ReadTimeText(""), -1);
  EXPECT_EQ(ReadTimeText("not a time"), -1);
  // 23/24 of a day is 23:00, shown as "11:00 PM".
  const TDateTime eleven = 23.0 / 24.0;
  EXPECT_EQ(TimeEntryText(eleven), "11:00 PM");
  // A tolerance, since the day fraction is a floating value.
  EXPECT_NEAR(ReadTimeText(TimeEntryText(eleven)), eleven, 1e-9);
}

}  // namespace
}  // namespace norvo
