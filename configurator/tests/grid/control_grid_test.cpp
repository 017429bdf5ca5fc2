/*
 * Exercises TControlGrid in a shown window. Rows built by Row are added, and their heights, tops
 * and widths are checked against the viewport, both before and after a resize. Moving focus into a
 * row's edit must make that row the selection and give it the highlight colour, and the highlight
 * must follow the focus to another row. Removing rows by index and by pointer, and clearing, are
 * checked last. A second test turns uniform dimensions off so that each row keeps a height of its
 * own.
 */
#include "grid/control_grid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace norvo {
namespace {

// A row with one edit, 20 pixels high below a 2-pixel top.
TControlPanel* Row() {
  auto* row = new TControlPanel;
  auto* edit = new QLineEdit(row);
  edit->setObjectName("edit");
  edit->setGeometry(2, 2, 100, 20);
  return row;
}

QLineEdit* EditOf(TControlGrid& grid, int i) { return grid.GetPanel(i)->findChild<QLineEdit*>("edit"); }

TEST(ControlGridTest, RowsStackFollowTheWidthAndTheFocusedRowIsHighlighted) {
  TControlGrid grid;
  grid.resize(300, 200);
  grid.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
  for (int i = 0; i < 3; ++i) grid.AddPanel(Row());
  ASSERT_EQ(grid.PanelCount(), 3);
  // Height 2 + (2 + 20 + 1) from the first row's controls; the others copy it.
  const int h = grid.GetPanel(0)->height();
  EXPECT_EQ(h, 25);
  EXPECT_EQ(grid.GetPanel(0)->y(), 1);
  // Rows are 2 pixels apart when added: the second starts at 1 + 25 + 2 = 28, the third at 1 + 2 *
  // 27 = 55.
  EXPECT_EQ(grid.GetPanel(1)->y(), 1 + h + 2);
  EXPECT_EQ(grid.GetPanel(2)->y(), 1 + 2 * (h + 2));
  EXPECT_EQ(grid.GetPanel(2)->height(), h);
  EXPECT_EQ(grid.GetPanel(1)->width(), grid.viewport()->width());
  EXPECT_EQ(grid.GetPanel(1)->property("tag").toInt(), 1);

  grid.resize(420, 200);
  QApplication::processEvents();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(grid.GetPanel(i)->width(), grid.viewport()->width());

  grid.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
  EXPECT_EQ(grid.Selected(), -1);
  EditOf(grid, 2)->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(grid.Selected(), 2);
  EXPECT_EQ(grid.CurrentPanel(), grid.GetPanel(2));
  const QColor highlighted = grid.GetPanel(2)->palette().color(QPalette::Window);
  EditOf(grid, 0)->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(grid.Selected(), 0);
  EXPECT_NE(grid.GetPanel(2)->palette().color(QPalette::Window), highlighted);
  EXPECT_EQ(grid.GetPanel(0)->palette().color(QPalette::Window), highlighted);

  // Removing a row moves the rows below it up; removing the highlighted one clears the selection.
  const int thirdTop = grid.GetPanel(2)->y();
  grid.Remove(1);
  EXPECT_EQ(grid.PanelCount(), 2);
  // After a removal the expected step is h + 1, not the h + 2 seen when adding: the third row at
  // 55 moves to 55 - 25 - 1 = 29.
  EXPECT_EQ(grid.GetPanel(1)->y(), thirdTop - h - 1);
  grid.RemovePanel(grid.GetPanel(0));
  // Row 0 holds the highlight because the focus last moved there, so removing it by pointer must
  // leave no selection and no current panel.
  EXPECT_EQ(grid.Selected(), -1);
  EXPECT_EQ(grid.CurrentPanel(), nullptr);
  grid.Clear();
  EXPECT_EQ(grid.PanelCount(), 0);
}

TEST(ControlGridTest, WithoutUniformDimensionsEveryRowGetsItsOwnHeight) {
  TControlGrid grid;
  grid.SetUniformPanelDimensions(false);
  grid.resize(300, 200);
  grid.show();
  grid.AddPanel(Row());
  auto* tall = Row();
  tall->findChild<QLineEdit*>("edit")->setGeometry(2, 10, 100, 30);
  grid.AddPanel(tall);
  EXPECT_EQ(grid.GetPanel(0)->height(), 25);
  // The tall row's edit ends at 10 + 30, so its height is 2 + 40 + 1 = 43, while the first row
  // keeps 25.
  EXPECT_EQ(grid.GetPanel(1)->height(), 2 + 10 + 30 + 1);
}

}  // namespace
}  // namespace norvo
