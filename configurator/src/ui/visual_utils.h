#pragma once
// The configurator's questions, messages and "please wait" boxes.
#include <QString>

#include <exception>
#include <memory>
#include <string>

class QWidget;
class QProgressDialog;

namespace norvo {

// A yes/no question; true for "Yes". "No" is the default: Enter and Escape answer it.
bool Confirm(QWidget* AParent, const QString& AText);
// What the user chose when asked whether edits not yet applied are kept.
enum class TKeepEdits { Apply, Drop, Stay };
// A question with Yes, No and Cancel over edits not yet applied: "Yes" (the default, Enter) applies
// them, "No" drops them, "Cancel" (Escape, closing the box) goes on with nothing: the user stays
// where they were, the edits as they are.
TKeepEdits AskKeepEdits(QWidget* AParent, const QString& AText);
// An information message with an OK button.
void ShowMessage(QWidget* AParent, const QString& AText);
// An error message with an OK button.
void ShowError(QWidget* AParent, const QString& AText);

// A modal box without buttons that shows a text while a long step runs on the window's thread;
// pending paint and timer events run, user input waits. Closed when the object goes.
class TPleaseWait {
 public:
  TPleaseWait(QWidget* AParent, const QString& AText);
  ~TPleaseWait();
  TPleaseWait(const TPleaseWait&) = delete;
  TPleaseWait& operator=(const TPleaseWait&) = delete;

 private:
  std::unique_ptr<QProgressDialog> box_;
};

// Lets pending window events run, without user input; nothing on another thread.
void ProcessPendingEvents();

// Runs an event handler: an exception is logged with the area and shown to the user; it never
// leaves the handler (it would end the program).
template <typename Fn>
void Guarded(QWidget* AParent, const std::string& AArea, Fn&& AHandler);

void ReportHandlerError(QWidget* AParent, const std::string& AArea, const std::exception* AError);

template <typename Fn>
void Guarded(QWidget* AParent, const std::string& AArea, Fn&& AHandler) {
  try {
    AHandler();
  } catch (const std::exception& e) {
    ReportHandlerError(AParent, AArea, &e);
  } catch (...) {
    ReportHandlerError(AParent, AArea, nullptr);
  }
}

// Elapsed time as whole seconds and milliseconds: "61.200" for 61.2 s, "00.012" for 12 ms.
QString ElapsedSecondsText(long long AMilliseconds);

QString QStr(const std::string& AUtf8);
std::string StdStr(const QString& AText);

}  // namespace norvo
