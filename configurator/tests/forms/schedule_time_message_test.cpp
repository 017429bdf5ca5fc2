// A wrong time in a schedule or sleep-window edit is refused with one message, however the user
// leaves the edit.
#include <functional>

#include "connector/config_model.h"
#include "support/window_test.h"

namespace norvo {
namespace {

class ScheduleTimeMessageTest : public testing::WindowTest {};

TEST_F(ScheduleTimeMessageTest, AWrongTimeIsRefusedOnce) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Description = "Timed";
  f.SchedType = stTimes;
  WriteConfig(config);
  Open();
  ClickFeed(0);
  struct Leave {
    const char* how;
    QWidget* page;
    QLineEdit* edit;
    std::function<void()> leave;
  };
  QLineEdit* monday = w().TimeEdits[1][0];
  QLineEdit* tuesday = w().TimeEdits[2][0];
  const std::vector<Leave> cases = {
      {"Return", w().pgSchedule, monday, [&] { QTest::keyClick(monday, Qt::Key_Return); }},
      {"Tab", w().pgSchedule, monday, [&] { QTest::keyClick(monday, Qt::Key_Tab); }},
      {"click on another edit", w().pgSchedule, monday,
       [&] { QTest::mouseClick(tuesday, Qt::LeftButton, {}, tuesday->rect().center()); }},
      {"Return in the sleep window", w().pgAdvanced, w().edtSleepBegin,
       [&] { QTest::keyClick(w().edtSleepBegin, Qt::Key_Return); }},
  };
  for (const Leave& c : cases) {
    SCOPED_TRACE(c.how);
    if (c.page == w().pgAdvanced)
      ShowTab(w().pcPages, w().pgAdvanced);
    else
      ShowTab(w().pcFeedConfig, c.page);
    // The window is active again, as a window manager makes it after a message.
    w().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    c.edit->setFocus();
    c.edit->selectAll();
    QTest::keyClicks(c.edit, "25:00");
    boxes_.Clear();
    c.leave();
    // The first message answered, the window is active again, as a window manager makes it.
    ASSERT_TRUE(testing::WaitUntil([&] { return !boxes_.Texts().empty() && !QApplication::activeModalWidget(); }));
    w().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&w()));
    // A second message would come as the first takes the focus from the edit, or as the focus
    // comes back: once the window stays active with the focus back in the refused edit, every
    // message of the refusal has come.
    EXPECT_TRUE(testing::WaitUntil([&] {
      return !QApplication::activeModalWidget() && QApplication::activeWindow() == &w() &&
             QApplication::focusWidget() == c.edit;
    }));
    ASSERT_FALSE(boxes_.Texts().empty());
    EXPECT_EQ(boxes_.Texts().size(), 1u) << boxes_.Last();
    EXPECT_EQ(boxes_.Texts()[0].rfind("Invalid date time entered: \"25:00\"", 0), 0u) << boxes_.Texts()[0];
    c.edit->clear();
    ShowTab(w().pcPages, w().Feeds);
  }
}

}  // namespace
}  // namespace norvo
