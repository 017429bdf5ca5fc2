// The window on a 1366 by 768 laptop screen (the tests' screen, see tests/main.cpp): it opens
// inside the screen, can be made as small as the screen leaves under a title bar and a task bar,
// and then shows its bottom buttons and status line, with every control of every page reachable.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>

#include "connector/config_model.h"
#include "support/window_test.h"

namespace norvo {
namespace {

using testing::Screenshot;

// What a 1366 by 768 screen leaves for a window under a task bar and a title bar.
constexpr int kLaptopWidth = 1366;
constexpr int kLaptopHeight = 700;

class LaptopScreenTest : public testing::WindowTest {
 protected:
  // The part of the control the window shows: its rectangle clipped by every parent's.
  QRect ShownPart(QWidget* control) {
    QRect shown(control->mapTo(&w(), QPoint(0, 0)), control->size());
    for (QWidget* p = control->parentWidget(); p && p != &w(); p = p->parentWidget())
      shown &= QRect(p->mapTo(&w(), QPoint(0, 0)), p->size());
    return shown & w().rect();
  }
  // Shows the control whole (or as much of it as fits), as a user scrolls to it.
  void ScrollTo(QWidget* control) {
    QApplication::processEvents();  // the pages' layouts settle first
    for (QWidget* p = control->parentWidget(); p && p != &w(); p = p->parentWidget()) {
      auto* area = qobject_cast<QScrollArea*>(p);
      if (!area || !area->widget() || !area->widget()->isAncestorOf(control)) continue;
      const QRect at(control->mapTo(area->widget(), QPoint(0, 0)), control->size());
      auto bring = [](QScrollBar* bar, int from, int to, int room) {
        if (to > bar->value() + room) bar->setValue(to - room);
        if (from < bar->value()) bar->setValue(from);
      };
      bring(area->verticalScrollBar(), at.top(), at.bottom() + 1, area->viewport()->height());
      bring(area->horizontalScrollBar(), at.left(), at.right() + 1, area->viewport()->width());
    }
    QApplication::processEvents();
  }
  // Every control the page shows can be brought into the window, and then shows enough to be
  // clicked or typed into.
  void ExpectEveryControlReachable(QWidget* page, const std::string& name) {
    int checked = 0;
    for (QWidget* control : page->findChildren<QWidget*>()) {
      const bool isControl = qobject_cast<QAbstractButton*>(control) || qobject_cast<QLineEdit*>(control) ||
                             qobject_cast<QAbstractSpinBox*>(control) || qobject_cast<QComboBox*>(control) ||
                             qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QTableWidget*>(control) ||
                             qobject_cast<QScrollArea*>(control);
      if (!isControl || !control->isVisible()) continue;
      // The edit inside a spin box or date edit comes with its box; a row of an attribute or
      // store grid is reached by scrolling its grid, which is checked itself.
      if (qobject_cast<QAbstractSpinBox*>(control->parentWidget())) continue;
      bool inRowGrid = false;
      for (QWidget* p = control->parentWidget(); p && p != page; p = p->parentWidget())
        if (dynamic_cast<TControlGrid*>(p)) inRowGrid = true;
      if (inRowGrid) continue;
      ScrollTo(control);
      const QRect shown = ShownPart(control);
      EXPECT_GE(shown.height(), std::min(control->height(), 16))
          << name << ": " << control->objectName().toStdString() << " cannot be reached";
      EXPECT_GE(shown.width(), std::min(control->width(), 16))
          << name << ": " << control->objectName().toStdString() << " cannot be reached";
      ++checked;
    }
    EXPECT_GT(checked, 0) << name;
  }
  void ExpectWhollyShown(QWidget* control) {
    ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
    EXPECT_EQ(ShownPart(control), QRect(control->mapTo(&w(), QPoint(0, 0)), control->size()))
        << control->objectName().toStdString() << " lies outside the window";
  }
};

TEST_F(LaptopScreenTest, TheWindowFitsAndEveryControlCanBeReached) {
  TConfig config;
  config.LogLevel = 9;
  config.OracleDelay = 120;
  config.SleepBegin = config.SleepEnd = -1;
  TFeedConfig& inventory = config.AddFeed();
  inventory.Description = "Stock";
  inventory.Tablename = "Inventory";
  inventory.Format = etXSLT;
  inventory.SchedType = stTimes;
  TFeedConfig& sql = config.AddFeed();
  sql.Description = "Customers";
  sql.Tablename = "Custom SQL";
  sql.Format = etXML;
  WriteConfig(config);
  Open();
  QScreen* screen = w().screen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->geometry().size(), QSize(1366, 768)) << "the tests' screen is not the laptop screen";
  // It opens inside the screen, title bar included.
  EXPECT_TRUE(screen->availableGeometry().contains(w().frameGeometry()))
      << w().frameGeometry().width() << "x" << w().frameGeometry().height();
  EXPECT_LE(w().minimumSizeHint().height(), kLaptopHeight);
  EXPECT_LE(w().minimumSizeHint().width(), kLaptopWidth);
  EXPECT_LE(w().minimumHeight(), kLaptopHeight);

  w().resize(kLaptopWidth, kLaptopHeight);
  ClickFeed(0);
  QApplication::processEvents();
  EXPECT_EQ(w().size(), QSize(kLaptopWidth, kLaptopHeight));
  Screenshot(&w(), "laptop_screen_feed_settings");
  for (QWidget* control : {static_cast<QWidget*>(w().btnSave), static_cast<QWidget*>(w().btnCancel),
                           static_cast<QWidget*>(w().btnCheckService), static_cast<QWidget*>(w().lblStatus),
                           static_cast<QWidget*>(w().btnSaveFeedEdits), static_cast<QWidget*>(w().grdFeeds)})
    ExpectWhollyShown(control);
  for (QWidget* page : {w().pgFlags, w().pgSchedule, w().pgAttributes, w().pgFeedInventories, w().pgEndPoint}) {
    ShowTab(w().pcFeedConfig, page);
    ExpectEveryControlReachable(page, "Stock " + page->objectName().toStdString());
  }
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  Screenshot(&w(), "laptop_screen_feed_schedule");
  ClickFeed(1);
  ShowTab(w().pcFeedConfig, w().pgCustom);
  ExpectEveryControlReachable(w().pgCustom, "Customers Custom");
  ShowTab(w().pcFeedConfig, w().pgFlags);
  ExpectEveryControlReachable(w().pgFlags, "Customers Settings");
  ShowTab(w().pcPages, w().pgAdvanced);
  ExpectEveryControlReachable(w().pgAdvanced, "Advanced");
  ExpectWhollyShown(w().btnSave);
  Screenshot(&w(), "laptop_screen_advanced");
}

// A refusal shows the refused field even on a page that was hidden while the window got smaller:
// the page is brought in front first, and scrolled once its layout has settled.
TEST_F(LaptopScreenTest, ARefusedFieldLowOnAHiddenPageIsScrolledIntoView) {
  TConfig config;
  TFeedConfig& feed = config.AddFeed();
  feed.Description = "Timed";
  feed.SchedType = stTimes;
  WriteConfig(config);
  Open();
  w().resize(kLaptopWidth, 768);
  ClickFeed(0);
  ShowTab(w().pcFeedConfig, w().pgSchedule);
  // The lowest time of the week, typed wrong (and refused once as the user leaves it).
  QLineEdit* edit = w().TimeEdits[SchedDayCount - 1][SchedSlotCount - 1];
  ScrollTo(edit);
  ExpectWhollyShown(edit);
  Type(edit, "25:00");
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  // Another page in front, then the window as small as the laptop screen leaves it.
  ShowTab(w().pcFeedConfig, w().pgFlags);
  w().resize(kLaptopWidth, kLaptopHeight);
  QApplication::processEvents();
  boxes_.Clear();
  Click(w().btnSaveFeedEdits);
  ASSERT_EQ(boxes_.Texts().size(), 1u);
  EXPECT_EQ(boxes_.Texts()[0].rfind("Invalid date time entered: \"25:00\"", 0), 0u) << boxes_.Texts()[0];
  EXPECT_EQ(w().pcFeedConfig->currentWidget(), w().pgSchedule);
  ExpectWhollyShown(edit);
  EXPECT_EQ(w().focusWidget(), edit);
  Screenshot(&w(), "laptop_screen_refused_time_shown");
}

}  // namespace
}  // namespace norvo
