#pragma once
// Checks of what the user typed into the configurator's pages, each refusing with a message that
// says what is wrong and putting the focus on the control (its page shown first).
#include <QString>

#include <string>

class QLineEdit;
class QWidget;

namespace norvo {

class TControlGrid;

// Brings the pages that hold the control to the front, outermost first.
void ShowControlPage(QWidget* AControl);

// The pages that hold the control, outermost first: "Feeds > Schedule".
QString PageName(QWidget* AControl);

// Refuses what the control holds: shows its page, tells the user, and leaves the focus on it.
void RefuseEntry(QWidget* AParent, QWidget* AControl, const QString& AText);

// Validates and normalises a time edit; false after the user was told.
bool ValidateTimeEntry(QWidget* AParent, QLineEdit* AEdit);

// Refuses text the configuration file cannot hold (a control character other than a tab or a line
// break, U+FFFE, U+FFFF, half of a surrogate pair); false after the user was told. Every other
// character is written: one the ANSI code page lacks makes the file UTF-8.
bool CheckStorableEntry(QWidget* AParent, QWidget* AControl, const QString& AText);

// Refuses a value the service could not use: the rule's sentence, then on a line of its own what
// to do, where "%1" in AMend stands for the control's page ("Feeds > Endpoint").
void RefuseUnusableValue(QWidget* AParent, QWidget* AControl, const std::string& AProblem, const QString& AMend);

// Refuses an alias the user typed on an attribute row whose order is 0 (a row without an order
// is not exported, so its alias would be lost), naming the row; false after the user was told.
bool CheckAttributeOrders(QWidget* AParent, TControlGrid& AGrid);

// Refuses an FTP server the service could not use (a host name or address with an optional
// port); false after the user was told.
bool CheckFTPServerEntry(QWidget* AParent, QLineEdit* AEdit);

}  // namespace norvo
