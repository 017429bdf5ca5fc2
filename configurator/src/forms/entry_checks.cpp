/*
 * Checks values typed into the configurator's pages and refuses bad ones. Every refusal goes
 * through RefuseEntry, which shows the pages holding the control, focuses it and shows an error.
 * PageName builds the "outer > inner" page path that the messages quote. The bool checks return
 * true when the entry passes, and false only after the user has been told. ValidateTimeEntry also
 * writes the normalised time back into its edit.
 */
#include "forms/entry_checks.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QStringList>
#include <QTabWidget>

#include <string>

#include "connector/feed_value_checks.h"
#include "forms/time_entry.h"
#include "grid/feed_attribute_panel.h"
#include "foundation/string_utils.h"
#include "ui/visual_utils.h"

namespace norvo {

void ShowControlPage(QWidget* AControl) {
  // A tab page's parent is the tab widget's stack, whose parent is the tab widget.
  for (QWidget* w = AControl; w; w = w->parentWidget()) {
    // A widget counts as a tab page when its grandparent is a QTabWidget; the walk tests every
    // ancestor, so each nested tab on the way out is selected.
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
      tabs->setCurrentWidget(w);
  }
  // A page that was hidden has its size and the places of its controls only once its layouts
  // have settled; then a page that scrolls brings the control into view.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // Every enclosing scroll area is scrolled, not only the nearest, since nested areas each clip
  // the control.
  for (QWidget* w = AControl->parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(AControl);
}

QString PageName(QWidget* AControl) {
  QStringList names;
  for (QWidget* w = AControl; w; w = w->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr)) {
      // indexOf is -1 for a widget whose grandparent is a tab widget but which is no page of it;
      // prepending during the outward walk puts the outermost page first.
      const int index = tabs->indexOf(w);
      if (index >= 0) names.prepend(tabs->tabText(index));
    }
  }
  return names.join(" > ");
}

void RefuseEntry(QWidget* AParent, QWidget* AControl, const QString& AText) {
  ShowControlPage(AControl);
  AControl->setFocus();
  ShowError(AParent, AText);
  // Focus is set again after the modal error box closes, since the box takes the focus while it is
  // shown.
  AControl->setFocus();
}

bool ValidateTimeEntry(QWidget* AParent, QLineEdit* AEdit) {
  std::string text = StdStr(AEdit->text());
  if (ValidateTimeText(text)) {
    // The edit is rewritten only when the check changed the text, so an accepted entry typed in
    // normal form keeps its cursor and undo history.
    if (AEdit->text() != QStr(text)) AEdit->setText(QStr(text));
    return true;
  }
  const QString page = PageName(AEdit);
  RefuseEntry(AParent, AEdit,
              "Invalid date time entered: \"" + QStr(text) + "\"\nEnter the time" +
                  (page.isEmpty() ? QString() : " on the " + page + " page") +
                  " as HH:MM am/pm (for example 9:30 PM) or as 24-hour HH:MM (21:30), or leave it empty.");
  return false;
}

namespace {

// The first character of AText that no XML file can hold, as "U+0001"; empty when there is none.
QString UnstorableCharacter(const QString& AText) {
  for (qsizetype i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i].unicode();
    // A well-formed surrogate pair is skipped as one character; a lone high or low surrogate falls
    // through to isSurrogate and is refused.
    if (QChar::isHighSurrogate(c) && i + 1 < AText.size() && QChar::isLowSurrogate(AText[i + 1].unicode())) {
      ++i;
      continue;
    }
    // Tab, line feed and carriage return are the only characters below 0x20 let through; c = 0x1
    // gives "U+0001", c = 0xFFFE gives "U+FFFE".
    if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c))
      return "U+" + QString::number(c, 16).toUpper().rightJustified(4, '0');
  }
  return QString();
}

}  // namespace

bool CheckStorableEntry(QWidget* AParent, QWidget* AControl, const QString& AText) {
  const QString character = UnstorableCharacter(AText);
  if (character.isEmpty()) return true;
  const QString message = "The text \"" + AText + "\" holds a character that the configuration file cannot store (" +
                          character + ", which no XML file can carry). Please remove it.";
  // Without a control, only the error box is shown and no focus moves.
  if (AControl)
    RefuseEntry(AParent, AControl, message);
  else
    ShowError(AParent, message);
  return false;
}

void RefuseUnusableValue(QWidget* AParent, QWidget* AControl, const std::string& AProblem, const QString& AMend) {
  const QString page = PageName(AControl);
  // When the control sits on no tab page, "%1" becomes "feed's", as in "on the feed's page".
  RefuseEntry(AParent, AControl, QStr(AProblem) + "\n" + AMend.arg(page.isEmpty() ? QString("feed's") : page));
}

bool CheckAttributeOrders(QWidget* AParent, TControlGrid& AGrid) {
  TFeedAttributePanel* row = AliasWithoutOrderRow(AGrid);
  // A null row means no row needs refusing; otherwise only that one row is named.
  if (!row) return true;
  const QString name = row->lbl->text();
  const QString page = PageName(row->spin);
  // A spin box on no tab page is located by its window's title instead.
  const QString where = page.isEmpty() ? "in the \"" + row->spin->window()->windowTitle() + "\" window"
                                       : "on the " + page + " page";
  RefuseEntry(AParent, row->spin,
              "The attribute \"" + name + "\" has the column name \"" + row->edit->text().trimmed() +
                  "\" but the order 0 (not configured): a row without an order is not exported, and its column "
                  "name would be lost.\nEnter an order for \"" + name + "\" " + where +
                  " (1 for the first column), or empty its column name.");
  return false;
}

bool CheckFTPServerEntry(QWidget* AParent, QLineEdit* AEdit) {
  const std::string problem = FTPServerProblem(Trim(StdStr(AEdit->text())));
  // The host is trimmed before the check; an empty problem text means the service can use the
  // value.
  if (problem.empty()) return true;
  RefuseUnusableValue(AParent, AEdit, problem,
                      "Enter the server's name or address on the %1 page, or leave it empty to send no files by FTP "
                      "or SFTP.");
  return false;
}

}  // namespace norvo
