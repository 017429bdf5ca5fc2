#include "grid/open_cell.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>

namespace norvo {

void CommitOpenCell(QWidget* AWindow) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !AWindow->isAncestorOf(focus)) return;
  for (QWidget* editor = focus; editor && editor != AWindow; editor = editor->parentWidget()) {
    // A cell editor stands on its view's viewport.
    QWidget* viewport = editor->parentWidget();
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    if (!view || view->viewport() != viewport) continue;
    const QModelIndex cell = view->currentIndex();
    if (!cell.isValid() || view->indexWidget(cell) != editor) return;
    // The delegate's own signals: the view takes the text into the model and drops the editor.
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(cell);
    emit delegate->commitData(editor);
    emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    return;
  }
}

}  // namespace norvo
