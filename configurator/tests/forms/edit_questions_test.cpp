// The questions that decide whether the user's edits are kept: "Add" asks as choosing another feed
// does, Enter chooses the answer that keeps the edits and Escape leaves the user where they were.
#include <functional>

#include "connector/config_model.h"
#include "support/window_test.h"
#include "testsupport/server_process.h"

namespace norvo {
namespace {

using testing::Screenshot;

class EditQuestionsTest : public testing::WindowTest {
 protected:
  // Feed "A" shown with its description changed and not applied.
  void EditFirstFeed() {
    WriteInventoryFeeds({"A", "B"});
    Open();
    ClickFeed(0);
    Type(w().edtDescription, "A changed");
    ASSERT_TRUE(w().FeedModified);
  }
  // Feed "A" is still shown, with the edit, as before the question.
  void ExpectStillEditingFirstFeed() {
    EXPECT_TRUE(w().isVisible());
    EXPECT_EQ(w().CurrentFeed, w().Config().Feeds.Items(0));
    EXPECT_EQ(w().edtDescription->text(), "A changed");
    EXPECT_TRUE(w().FeedModified);
    EXPECT_EQ(Highlighted(), std::vector<int>{0});
    EXPECT_EQ(w().Config().Feeds[0].Description, "A");
  }
  void Reset() {
    boxes_.DropAnswers();
    window_.reset();
    std::filesystem::remove(configPath_);
  }
};

TEST_F(EditQuestionsTest, AddOverUnappliedEditsAsksFirst) {
  for (const auto answer : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}) {
    SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : answer == QMessageBox::No ? "No" : "Cancel");
    EditFirstFeed();
    boxes_.Clear();
    boxes_.Answer(answer, answer == QMessageBox::Yes ? "add_asks_save_changes" : "");
    Click(w().btnAddFeed);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Save changes to feed?"});
    if (answer == QMessageBox::Cancel) {
      ExpectStillEditingFirstFeed();
    } else {
      // A blank new feed is shown; the edits were applied or dropped as answered.
      EXPECT_EQ(w().Config().Feeds.Count(), 2);
      EXPECT_EQ(w().Config().Feeds[0].Description, answer == QMessageBox::Yes ? "A changed" : "A");
      EXPECT_EQ(w().grdFeeds->item(0, 0)->text().toStdString(), w().Config().Feeds[0].Description);
      EXPECT_NE(w().CurrentFeed, w().Config().Feeds.Items(0));
      EXPECT_NE(w().CurrentFeed, w().Config().Feeds.Items(1));
      EXPECT_TRUE(w().edtDescription->text().isEmpty());
      EXPECT_TRUE(Highlighted().empty());
      if (answer == QMessageBox::Yes) Screenshot(&w(), "add_after_saving_changes");
    }
    Reset();
  }
}

// A blank feed from "Add" that nobody typed into holds no change: whatever comes next asks
// nothing and puts no feed into the file; once something is typed into it, leaving it asks.
TEST_F(EditQuestionsTest, ABlankNewFeedAsksNothingAndAddsNothing) {
  bool closed = false;
  struct Road {
    const char* name;
    std::function<void()> act;
  };
  const Road roads[] = {
      {"Add again", [&] { Click(w().btnAddFeed); }},
      {"Write Config To Disk", [&] { Click(w().btnSave); }},
      {"choosing a feed", [&] { ClickFeed(1); }},
      {"Close", [&] { closed = w().close(); }},
  };
  for (const Road& road : roads) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(road.name) + (typed ? ", after typing" : ", untouched"));
      WriteInventoryFeeds({"A", "B"});
      Open();
      const std::string file = testing::ReadWholeFile(configPath_);
      Click(w().btnAddFeed);
      if (typed) Type(w().edtDescription, "New");
      EXPECT_EQ(w().FeedModified, typed);
      boxes_.Clear();
      // Enter on any question: the answer that keeps the edits.
      boxes_.Press(Qt::Key_Return);
      road.act();
      if (!typed) {
        EXPECT_TRUE(boxes_.Texts().empty()) << ::testing::PrintToString(boxes_.Texts());
        EXPECT_EQ(w().Config().Feeds.Count(), 2);
        EXPECT_EQ(Saved()->Feeds.Count(), 2);
        if (std::string(road.name) == "Write Config To Disk") {
          EXPECT_TRUE(w().lblStatus->text().startsWith("Configuration written")) << w().lblStatus->text().toStdString();
        } else {
          EXPECT_EQ(testing::ReadWholeFile(configPath_), file);
        }
        if (std::string(road.name) == "Close") {
          EXPECT_TRUE(closed);
        }
        if (std::string(road.name) == "Add again") {
          EXPECT_TRUE(w().pcFeedConfig->isVisible());
          EXPECT_TRUE(w().edtDescription->text().isEmpty());
          Screenshot(&w(), "add_again_over_a_blank_feed");
        }
      } else {
        ASSERT_FALSE(boxes_.Texts().empty());
        EXPECT_EQ(boxes_.Texts().front(),
                  std::string(road.name) == "Close" ? "Exit and lose feed changes?" : "Save changes to feed?");
      }
      Reset();
    }
  }
}

// Each question, answered with Enter and with Escape.
TEST_F(EditQuestionsTest, EnterKeepsTheEditsAndEscapeLeavesTheUserWhereTheyWere) {
  struct Road {
    const char* name;
    std::function<void()> before;  // after the description was edited
    std::function<void()> act;
    const char* question;
    // What Enter does: true when it applies the edits and goes on, false when the window stays
    // as it was (the questions about closing).
    bool enterApplies;
  };
  const Road roads[] = {
      {"choosing another feed", [] {}, [&] { ClickFeed(1); }, "Save changes to feed?", true},
      {"Add", [] {}, [&] { Click(w().btnAddFeed); }, "Save changes to feed?", true},
      {"Write Config To Disk", [] {}, [&] { Click(w().btnSave); }, "Save changes to feed?", true},
      {"Close over feed edits", [] {}, [&] { Click(w().btnCancel); }, "Exit and lose feed changes?", false},
      {"Close over configuration changes", [&] { Click(w().btnSaveFeedEdits); }, [&] { Click(w().btnCancel); },
       "Exit and lose configuration changes?", false},
  };
  for (const Road& road : roads) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
      SCOPED_TRACE(std::string(road.name) + (key == Qt::Key_Return ? ", Enter" : ", Escape"));
      EditFirstFeed();
      road.before();
      const bool applied = !w().FeedModified;
      const std::string file = testing::ReadWholeFile(configPath_);
      boxes_.Clear();
      const bool firstSaveQuestion = key == Qt::Key_Return && std::string(road.name) == "Write Config To Disk";
      const bool firstStay = key == Qt::Key_Escape && std::string(road.name) == "choosing another feed";
      boxes_.Press(key, firstSaveQuestion ? "save_changes_question"
                        : firstStay       ? "save_changes_question_before_escape"
                                          : "");
      road.act();
      EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{road.question});
      if (key == Qt::Key_Return && road.enterApplies) {
        EXPECT_EQ(w().Config().Feeds[0].Description, "A changed");
        if (std::string(road.name) == "Write Config To Disk") {
          EXPECT_EQ(Saved()->Feeds[0].Description, "A changed");
          EXPECT_FALSE(w().FeedModified);
        } else {
          EXPECT_NE(w().CurrentFeed, w().Config().Feeds.Items(0));
        }
      } else if (applied) {
        // Only the configuration's changes were asked about: still there, still unwritten.
        EXPECT_TRUE(w().isVisible());
        EXPECT_TRUE(w().ConfigModified);
        EXPECT_EQ(w().Config().Feeds[0].Description, "A changed");
        EXPECT_EQ(testing::ReadWholeFile(configPath_), file);
      } else {
        ExpectStillEditingFirstFeed();
        EXPECT_EQ(testing::ReadWholeFile(configPath_), file);
        EXPECT_FALSE(w().lblStatus->text().startsWith("Configuration written"));
        if (firstStay) Screenshot(&w(), "escape_stays_on_the_feed");
      }
      Reset();
    }
  }
}

}  // namespace
}  // namespace norvo
