// The feed list worked with the keyboard: the highlighted row is always the feed in the editor,
// whether the highlight moved by a key or a click, and Tab goes on to the editor.
#include <functional>

#include "connector/config_model.h"
#include "support/window_test.h"

namespace norvo {
namespace {

using testing::Screenshot;

class FeedListKeyboardTest : public testing::WindowTest {
 protected:
  // The row of the feed in the editor; -1 for none or a feed not in the list.
  int ShownRow() {
    for (int i = 0; i < w().Config().Feeds.Count(); ++i)
      if (w().Config().Feeds.Items(i) == w().CurrentFeed) return i;
    return -1;
  }
  // A key pressed where the window has its focus (the window active again after a message box).
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    if (!QApplication::focusWidget()) {
      w().activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    }
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    QApplication::processEvents();
  }
  // The editor shows the feed of the row, and the list highlights that row only.
  void ExpectShown(int row) {
    EXPECT_EQ(ShownRow(), row);
    EXPECT_EQ(Highlighted(), std::vector<int>{row});
    EXPECT_EQ(w().grdFeeds->currentRow(), row);
    EXPECT_EQ(w().edtDescription->text().toStdString(), "Feed " + std::to_string(row + 1));
    EXPECT_TRUE(w().pcFeedConfig->isVisible());
  }
};

TEST_F(FeedListKeyboardTest, MovingTheHighlightShowsThatFeed) {
  WriteFeeds(4);
  Open();
  ClickFeed(1);
  ExpectShown(1);
  ASSERT_EQ(QApplication::focusWidget(), w().grdFeeds);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int row;
  } moves[] = {
      {Qt::Key_Down, Qt::NoModifier, 2},    {Qt::Key_Down, Qt::NoModifier, 3}, {Qt::Key_Up, Qt::NoModifier, 2},
      {Qt::Key_Home, Qt::ControlModifier, 0}, {Qt::Key_End, Qt::ControlModifier, 3},
      {Qt::Key_PageUp, Qt::NoModifier, 0},    {Qt::Key_PageDown, Qt::NoModifier, 3},
      {Qt::Key_Up, Qt::NoModifier, 2},        {Qt::Key_Up, Qt::NoModifier, 1}, {Qt::Key_Up, Qt::NoModifier, 0},
      {Qt::Key_Space, Qt::NoModifier, 0},   {Qt::Key_Return, Qt::NoModifier, 0},
      {Qt::Key_Space, Qt::ControlModifier, 0}, {Qt::Key_Right, Qt::NoModifier, 0},
  };
  for (const auto& move : moves) {
    SCOPED_TRACE(QKeySequence(move.key | move.modifiers).toString().toStdString());
    Key(move.key, move.modifiers);
    ExpectShown(move.row);
    EXPECT_TRUE(boxes_.Texts().empty());
  }
  // Discarded: nothing shown, nothing highlighted; a key highlights and shows again.
  Click(w().btnCancelFeedEdits);
  EXPECT_TRUE(Highlighted().empty());
  w().grdFeeds->setFocus();
  Key(Qt::Key_Down);
  ASSERT_GE(ShownRow(), 0);
  ExpectShown(ShownRow());
  Screenshot(&w(), "feed_list_moved_by_keys");
}

// Over unapplied edits a moved highlight asks; where the user stays (Cancel, or "Yes" with a value
// the editor refuses) the highlight goes back to the feed still in the editor.
TEST_F(FeedListKeyboardTest, MovingOffUnappliedEditsAsksAndCancelPutsTheHighlightBack) {
  const struct {
    const char* name;
    QMessageBox::StandardButton answer;
    const char* chunkSize;  // typed into "Rows per chunk"
    bool stays;
  } cases[] = {
      {"Cancel", QMessageBox::Cancel, "10", true},
      {"No", QMessageBox::No, "10", false},
      {"Yes", QMessageBox::Yes, "10", false},
      {"Yes to a refused value", QMessageBox::Yes, "-5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFeeds(3);
    Open();
    ClickFeed(0);
    Type(w().edtDescription, "Changed");
    Type(w().edtChunkSize, c.chunkSize);
    w().grdFeeds->setFocus();
    boxes_.Clear();
    boxes_.Answer(c.answer, c.answer == QMessageBox::Cancel ? "feed_list_key_asks" : "");
    Key(Qt::Key_Down);
    ASSERT_FALSE(boxes_.Texts().empty());
    EXPECT_EQ(boxes_.Texts()[0], "Save changes to feed?");
    EXPECT_EQ(boxes_.Texts().size(), c.answer == QMessageBox::Yes && c.stays ? 2u : 1u);
    if (c.stays) {
      EXPECT_EQ(ShownRow(), 0);
      EXPECT_EQ(Highlighted(), std::vector<int>{0});
      EXPECT_EQ(w().grdFeeds->currentRow(), 0);
      EXPECT_EQ(w().edtDescription->text(), "Changed");
      EXPECT_EQ(w().edtChunkSize->text(), c.chunkSize);
      EXPECT_TRUE(w().FeedModified);
      EXPECT_EQ(w().Config().Feeds[0].Description, "Feed 1");
      if (c.answer == QMessageBox::Cancel) Screenshot(&w(), "feed_list_highlight_back");
    } else {
      ExpectShown(1);
      EXPECT_EQ(w().Config().Feeds[0].Description, c.answer == QMessageBox::Yes ? "Changed" : "Feed 1");
      EXPECT_EQ(w().grdFeeds->item(0, 0)->text().toStdString(), w().Config().Feeds[0].Description);
    }
    boxes_.DropAnswers();
    window_.reset();
    std::filesystem::remove(configPath_);
  }
}

// A click, Enter and Space on the highlighted row choose its feed again, as a click always did:
// over unapplied edits they ask first, and "No" shows the feed as it was saved.
TEST_F(FeedListKeyboardTest, ClickEnterAndSpaceOnTheShownRowChooseItAlike) {
  WriteFeeds(2);
  Open();
  const struct {
    const char* name;
    std::function<void()> choose;
  } ways[] = {
      {"click", [&] { ClickFeed(1); }},
      {"Enter", [&] { Key(Qt::Key_Return); }},
      {"Space", [&] { Key(Qt::Key_Space); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ClickFeed(1);
    Type(w().edtDescription, "Changed");
    w().grdFeeds->setFocus();
    boxes_.Clear();
    boxes_.Answer(QMessageBox::No);
    way.choose();
    // The keys go on in the list once the question has gone.
    EXPECT_EQ(w().focusWidget(), w().grdFeeds);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Save changes to feed?"});
    ExpectShown(1);
    EXPECT_FALSE(w().FeedModified);
    EXPECT_EQ(w().Config().Feeds[1].Description, "Feed 2");
  }
}

TEST_F(FeedListKeyboardTest, DeleteNamesTheHighlightedFeed) {
  WriteFeeds(3);
  Open();
  ClickFeed(0);
  Key(Qt::Key_Down);
  Key(Qt::Key_Down);
  boxes_.Answer(QMessageBox::Yes, "feed_list_delete_highlighted");
  Click(w().BitBtn1);
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Delete the feed \"Feed 3\"?"});
  ASSERT_EQ(w().Config().Feeds.Count(), 2);
  EXPECT_EQ(w().Config().Feeds[0].Description, "Feed 1");
  EXPECT_EQ(w().Config().Feeds[1].Description, "Feed 2");
}

TEST_F(FeedListKeyboardTest, TabGoesOnToTheEditor) {
  WriteFeeds(2);
  Open();
  ClickFeed(0);
  Key(Qt::Key_Down);
  ASSERT_EQ(QApplication::focusWidget(), w().grdFeeds);
  Key(Qt::Key_Tab);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(w().pcFeedConfig->isAncestorOf(focus)) << focus->objectName().toStdString();
  EXPECT_EQ(focus, w().edtDescription) << focus->metaObject()->className() << " " << focus->objectName().toStdString();
  ExpectShown(1);
  Screenshot(&w(), "feed_list_tab_to_editor");
}

}  // namespace
}  // namespace norvo
