/*
 * Stacks panels vertically inside a scroll area that scrolls only vertically. AddPanel places each
 * panel under the last one, Remove closes the gap, and every change resizes the container to the
 * bottom of the last panel. A panel whose control gets the focus is highlighted in aqua and
 * becomes the current one, with its index kept in FSelected.
 */
#include "grid/control_grid.h"

#include <QApplication>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace norvo {
namespace {

constexpr int kGap = 2;
const QColor kHighlight(0, 255, 255);  // aqua

}  // namespace

TControlPanel::TControlPanel(QWidget* AParent) : QFrame(AParent) { setAutoFillBackground(true); }

void TControlPanel::GridWasResized(int AGridClientWidth) { resize(AGridClientWidth, height()); }

TControlGrid::TControlGrid(QWidget* AParent) : QScrollArea(AParent), container_(new QWidget) {
  container_->setObjectName("GridContainer");
  setWidget(container_);
  setWidgetResizable(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::StyledPanel);
  // A control of a row that takes the focus highlights its row.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && container_->isAncestorOf(now)) SelectPanel(now);
  });
}

// Only the pointers are dropped; the panels are children of the container, which the scroll area
// owns and deletes.
TControlGrid::~TControlGrid() { FPanels.clear(); }

int TControlGrid::ClientWidth() const { return viewport()->width(); }

TControlPanel* TControlGrid::AddPanel(TControlPanel* P) {
  P->setParent(container_);
  // The first panel sits at y = 1 and each later one kGap below the last; for example, a last
  // panel at y = 1 of height 30 puts the next one at 33.
  const int top = FPanels.empty() ? 1 : FPanels.back()->y() + FPanels.back()->height() + kGap;
  if (FResizePanels) {
    if (!FPanels.empty() && FUniformPanelDimensions) {
      P->resize(FPanels.front()->width(), FPanels.front()->height());
    } else {
      // The height fits the lowest child: a child at y = 4 of height 20 gives bottom 25 and a
      // panel height of 27.
      int bottom = 0;
      for (QObject* child : P->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) bottom = std::max(bottom, w->y() + w->height() + 1);
      }
      P->resize(ClientWidth(), kGap + bottom);
    }
    P->resize(ClientWidth(), P->height());
  }
  P->move(0, top);
  // The tag records the panel's index at the time it was added.
  P->setProperty("tag", static_cast<int>(FPanels.size()));
  FPanels.push_back(P);
  P->show();
  UpdateContainerHeight();
  return P;
}

void TControlGrid::Remove(int x) {
  if (x < 0 || x >= PanelCount()) return;
  TControlPanel* row = FPanels[static_cast<std::size_t>(x)];
  const int shift = row->height() + 1;
  FPanels.erase(FPanels.begin() + x);
  if (row == FCurrentPanel) {
    FCurrentPanel = nullptr;
    FSelected = -1;
  }
  delete row;
  // Later panels move up by the removed panel's height plus one.
  for (std::size_t i = static_cast<std::size_t>(x); i < FPanels.size(); ++i)
    FPanels[i]->move(FPanels[i]->x(), FPanels[i]->y() - shift);
  UpdateContainerHeight();
}

void TControlGrid::RemovePanel(TControlPanel* P) {
  if (P == FCurrentPanel) {
    FCurrentPanel = nullptr;
    FSelected = -1;
  }
  const auto it = std::find(FPanels.begin(), FPanels.end(), P);
  if (it != FPanels.end()) Remove(static_cast<int>(it - FPanels.begin()));
}

// Removing from the end means no remaining panel ever has to move.
void TControlGrid::Clear() {
  while (!FPanels.empty()) Remove(PanelCount() - 1);
}

TControlPanel* TControlGrid::GetPanel(int x) const {
  return x >= 0 && x < PanelCount() ? FPanels[static_cast<std::size_t>(x)] : nullptr;
}

void TControlGrid::SelectPanel(QWidget* AWidget) {
  TControlPanel* row = nullptr;
  // Walks up from the focused widget to the panel that is a direct child of the container; focus
  // outside any panel changes nothing.
  for (QWidget* w = AWidget; w && w != container_; w = w->parentWidget()) {
    if (auto* p = dynamic_cast<TControlPanel*>(w); p && p->parentWidget() == container_) {
      row = p;
      break;
    }
  }
  if (!row) return;
  if (FCurrentPanel && FCurrentPanel != row) FCurrentPanel->setPalette(QPalette());
  FCurrentPanel = row;
  QPalette palette = row->palette();
  palette.setColor(QPalette::Window, kHighlight);
  row->setPalette(palette);
  FSelected = -1;
  for (int i = PanelCount() - 1; i >= 0; --i) {
    if (FPanels[static_cast<std::size_t>(i)] == row) {
      FSelected = i;
      break;
    }
  }
}

void TControlGrid::resizeEvent(QResizeEvent* AEvent) {
  QScrollArea::resizeEvent(AEvent);
  GridResize();
}

void TControlGrid::GridResize() {
  if (FResizePanels) {
    for (TControlPanel* row : FPanels) row->GridWasResized(ClientWidth());
  }
  UpdateContainerHeight();
}

void TControlGrid::UpdateContainerHeight() {
  const int bottom = FPanels.empty() ? 0 : FPanels.back()->y() + FPanels.back()->height() + 1;
  // The container stays at least one pixel high, even with no panels.
  container_->resize(ClientWidth(), std::max(bottom, 1));
}

}  // namespace norvo
