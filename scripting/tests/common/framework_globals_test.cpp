/*
 * Tests the process-wide framework globals, the fixed sheet-text table and the mail configuration
 * defaults. The tests initialize the globals and add objects that record their own destruction.
 * They then check that finalizing frees every object, clears the shared pointers and text, and can
 * safely run a second time. The other two tests pin the table's size, order and contents, and
 * check that resetting the configuration restores its defaults.
 */
#include "common/framework_globals.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/pi_sheet_texts.h"
#include "mail/quilbo_config.h"

namespace norvo {
namespace {

// An object that counts its own end and, when asked, fails while going.
class Tracked : public TObject {
 public:
  Tracked(std::vector<std::string>& AGone, std::string AName, bool AFails)
      : gone_(AGone), name_(std::move(AName)), fails_(AFails) {}
  // The destructor is declared noexcept(false) so that it may throw. It records its name before
  // throwing, so the test still sees each failing object as freed.
  ~Tracked() noexcept(false) override {
    gone_.push_back(name_);
    if (fails_) throw std::runtime_error("cannot go");
  }

 private:
  std::vector<std::string>& gone_;
  std::string name_;
  bool fails_;
};

TEST(FrameworkGlobals, ShutdownFreesEveryObjectEvenPastOneThatFails) {
  std::vector<std::string> gone;
  InitializeFrameworkGlobals();
  ASSERT_NE(FrameworkObjectList, nullptr);
  ASSERT_NE(FrameworkSecondObjectList, nullptr);
  EXPECT_EQ(FrameworkObjectList->Count(), 0);
  EXPECT_TRUE(FrameworkObjectList->OwnsObjects());
  EXPECT_TRUE(FrameworkSecondObjectList->OwnsObjects());
  EXPECT_EQ(FrameworkObjectListText, "");
  EXPECT_EQ(FrameworkObject, nullptr);
  // Both b and d fail while being freed. The expected order c, b, a shows the list frees from last
  // to first and keeps going after b throws.
  FrameworkObjectList->AddObject("a", new Tracked(gone, "a", false));
  FrameworkObjectList->AddObject("b", new Tracked(gone, "b", true));
  FrameworkObjectList->AddObject("c", new Tracked(gone, "c", false));
  FrameworkSecondObjectList->AddObject("d", new Tracked(gone, "d", true));
  // The single object is expected to go last, after both lists.
  FrameworkObject = new Tracked(gone, "object", true);
  FrameworkObjectListText = "x";
  FinalizeFrameworkGlobals();
  EXPECT_EQ(gone, (std::vector<std::string>{"c", "b", "a", "d", "object"}));
  EXPECT_EQ(FrameworkObjectList, nullptr);
  EXPECT_EQ(FrameworkSecondObjectList, nullptr);
  EXPECT_EQ(FrameworkObject, nullptr);
  EXPECT_EQ(FrameworkObjectListText, "");
  FinalizeFrameworkGlobals();  // a second shutdown has nothing left to do
}

TEST(FrameworkGlobals, InventorySheetTextsInTheirOrder) {
  ASSERT_EQ(kPISheetTexts.size(), 34u);
  EXPECT_EQ(kPISheetTexts[0], "PICLASS");
  EXPECT_EQ(kPISheetTexts[11], "EFTTRANS");
  EXPECT_EQ(kPISheetTexts[12], "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
  // Nine elements, start tag then end tag.
  const char* elements[] = {"PISHEET", "CLASSES", "GROUPS", "SESSIONS", "SESSIONSCS",
                            "SKU2S",   "SKU2PS",  "SKU3S",  "SKU3PS"};
  // Element i has its start tag at index 13+2i and its end tag at 14+2i. For example, i=8 (SKU3PS)
  // uses 29 and 30, which leaves 31 to 33 for the data fragments.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(kPISheetTexts[13 + 2 * i], "<" + std::string(elements[i]) + ">");
    EXPECT_EQ(kPISheetTexts[14 + 2 * i], "</" + std::string(elements[i]) + ">");
  }
  // The last three entries are fragments, joined here with literals to form one data element.
  EXPECT_EQ(std::string(kPISheetTexts[31]) + "ALES" + std::string(kPISheetTexts[32]) + "/>" +
                std::string(kPISheetTexts[33]),
            "<DATA><FILE TABLENAME=\"SMALES.DBF\"/></DATA>");
}

TEST(FrameworkGlobals, ConfigDefaultsComeBackAtReset) {
  QuilboConfigFlag = true;
  QuilboConfigNumber = 2;
  SMTPHost = "h";
  SMTPForceTLS = true;
  ResetQuilboConfig();
  EXPECT_FALSE(QuilboConfigFlag);
  // SMTPPort was never changed above, yet it is checked too, so the reset restores every default,
  // not only the changed values.
  EXPECT_EQ(QuilboConfigNumber, 13);
  EXPECT_EQ(SMTPHost, "");
  EXPECT_EQ(SMTPPort, 587);
  EXPECT_FALSE(SMTPForceTLS);
}

}  // namespace
}  // namespace norvo
