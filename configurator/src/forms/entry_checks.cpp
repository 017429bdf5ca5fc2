#include "forms/entry_checks.h"

#include <QLineEdit>
#include <QTabWidget>

#include <string>

#include "forms/time_entry.h"
#include "foundation/ansi_codepage.h"
#include "ui/visual_utils.h"

namespace norvo {

void ShowControlPage(QWidget* AControl) {
  // A tab page's parent is the tab widget's stack, whose parent is the tab widget.
  for (QWidget* w = AControl; w; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
      tabs->setCurrentWidget(w);
  }
}

bool ValidateTimeEntry(QWidget* AParent, QLineEdit* AEdit) {
  std::string text = StdStr(AEdit->text());
  if (ValidateTimeText(text)) {
    if (AEdit->text() != QStr(text)) AEdit->setText(QStr(text));
    return true;
  }
  ShowError(AParent, "Invalid date time entered: \"" + QStr(text) + "\"");
  ShowControlPage(AEdit);
  AEdit->setFocus();
  return false;
}

bool CheckAnsiEntry(QWidget* AParent, QWidget* AControl, const QString& AText) {
  const std::string text = StdStr(AText);
  if (AnsiToUtf8(Utf8ToAnsi(text)) == text) return true;
  ShowError(AParent, "The text \"" + AText + "\" holds characters that the configuration file cannot store (" +
                         QStr(AnsiCodePage()) + "). Please change it.");
  if (AControl) {
    ShowControlPage(AControl->parentWidget());
    AControl->setFocus();
  }
  return false;
}

}  // namespace norvo
