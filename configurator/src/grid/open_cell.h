#pragma once
// The cell being edited in a grid: what is typed into it belongs to the grid only once the cell is
// left. A step that takes the grids' values, or leaves them, takes that cell first.
class QWidget;

namespace norvo {

// Takes the text of the cell editor that has the focus in an item view under AWindow into its
// cell, as leaving the cell does, and closes the editor. Nothing happens when no cell is edited.
void CommitOpenCell(QWidget* AWindow);

}  // namespace norvo
