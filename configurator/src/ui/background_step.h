#pragma once
// Network and database steps of the configurator run on a thread of their own while the window
// keeps painting and a wait box tells what is being waited for, with a Cancel button that ends
// the step.
//
//   const bool finished = RunInBackground(this, "Testing FTP connection... please wait...\nhost:21",
//                                         [&](TBackgroundProgress& AProgress) { ftp.Connect(); });
//
// The step must not touch widgets; it tells the box a new text through its progress object.
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace norvo {

class TBackgroundProgress {
 public:
  struct TShared;
  explicit TBackgroundProgress(std::shared_ptr<TShared> AShared) : FShared(std::move(AShared)) {}
  // Replaces the wait box's text; from any thread.
  void SetText(const QString& AText);
  // True once the user asked to cancel.
  bool Cancelled() const;

 private:
  std::shared_ptr<TShared> FShared;
};

// Runs AWork on a thread of its own while a window-modal wait box (object name "PleaseWait")
// shows AText and a Cancel button; the window paints and the box takes input meanwhile. Cancel
// (or closing the box) raises the process's stop request and cuts its transfers at once, which
// every transfer, wait and query of the connector watches, waits until the work has returned, and clears the request. An
// exception of the work is raised again here, unless the user cancelled. Returns false when the
// user cancelled.
bool RunInBackground(QWidget* AParent, const QString& AText, const std::function<void(TBackgroundProgress&)>& AWork);

}  // namespace norvo
