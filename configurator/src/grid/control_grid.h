#pragma once
// A scrolling stack of small row panels, used instead of a grid where every row holds its own
// controls (attribute rows, store rows). Rows stand one under the other with a gap of 2 pixels,
// follow the grid's width, and the row whose control has the focus is highlighted.
#include <QFrame>
#include <QScrollArea>

#include <vector>

namespace norvo {

class TControlPanel : public QFrame {
 public:
  explicit TControlPanel(QWidget* AParent = nullptr);
  // The grid's client width changed: the row takes it.
  virtual void GridWasResized(int AGridClientWidth);
};

class TControlGrid : public QScrollArea {
 public:
  explicit TControlGrid(QWidget* AParent = nullptr);
  ~TControlGrid() override;

  // Takes over the row and places it under the last one; returns it.
  TControlPanel* AddPanel(TControlPanel* P);
  void RemovePanel(TControlPanel* P);
  void Remove(int x);
  void Clear();
  TControlPanel* GetPanel(int x) const;

  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  TControlPanel* CurrentPanel() const { return FCurrentPanel; }
  int Selected() const { return FSelected; }
  bool ResizePanels() const { return FResizePanels; }
  void SetResizePanels(bool AValue) { FResizePanels = AValue; }
  bool UniformPanelDimensions() const { return FUniformPanelDimensions; }
  void SetUniformPanelDimensions(bool AValue) { FUniformPanelDimensions = AValue; }

  // The widget the rows stand on.
  QWidget* Container() const { return container_; }
  // Highlights the row that holds AWidget (or is it).
  void SelectPanel(QWidget* AWidget);

 protected:
  void resizeEvent(QResizeEvent* AEvent) override;

 private:
  void GridResize();
  void UpdateContainerHeight();
  int ClientWidth() const;

  std::vector<TControlPanel*> FPanels;
  TControlPanel* FCurrentPanel = nullptr;
  bool FResizePanels = true;
  bool FUniformPanelDimensions = true;
  int FSelected = -1;
  QWidget* container_;
};

}  // namespace norvo
