#include "ui/background_step.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>

#include "foundation/mutex.h"
#include "foundation/stop_request.h"
#include "foundation/thread_annotations.h"

namespace norvo {

struct TBackgroundProgress::TShared {
  TMutex Lock;
  QString Text GUARDED_BY(Lock);
  bool TextChanged GUARDED_BY(Lock) = false;
  std::atomic<bool> Done{false};
  std::atomic<bool> Cancelled{false};
  std::exception_ptr Error;  // written by the work's thread before Done
};

void TBackgroundProgress::SetText(const QString& AText) {
  TMutexLock hold(FShared->Lock);
  FShared->Text = AText;
  FShared->TextChanged = true;
}

bool TBackgroundProgress::Cancelled() const { return FShared->Cancelled.load(); }

namespace {

// The wait box: the text, a busy bar and Cancel. Escape and closing the box cancel too.
class TWaitBox : public QDialog {
 public:
  TWaitBox(QWidget* AParent, const QString& AText) : QDialog(AParent) {
    setObjectName("PleaseWait");
    setWindowTitle(QApplication::applicationName());
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(380);
    auto* layout = new QVBoxLayout(this);
    Text = new QLabel(AText);
    Text->setObjectName("lblWaitText");
    Text->setWordWrap(true);
    layout->addWidget(Text);
    auto* bar = new QProgressBar;
    bar->setRange(0, 0);
    layout->addWidget(bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Cancel = new QPushButton("Cancel");
    Cancel->setObjectName("btnCancelWait");
    buttons->addWidget(Cancel);
    layout->addLayout(buttons);
    connect(Cancel, &QPushButton::clicked, this, [this] { reject(); });
  }
  // Replaces the text; the box grows when the new text takes more lines, so none is cut off.
  void SetText(const QString& AText) {
    Text->setText(AText);
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width()) : sizeHint().height();
    if (needed > height()) resize(width(), needed);
  }
  void reject() override {
    // The box stays until the work has returned; it only says that it is ending.
    if (OnCancel) OnCancel();
  }

  QLabel* Text;
  QPushButton* Cancel;
  std::function<void()> OnCancel;
};

}  // namespace

bool RunInBackground(QWidget* AParent, const QString& AText, const std::function<void(TBackgroundProgress&)>& AWork) {
  auto shared = std::make_shared<TBackgroundProgress::TShared>();
  TBackgroundProgress progress(shared);
  TWaitBox box(AParent, AText);
  QEventLoop loop;
  box.OnCancel = [&] {
    if (shared->Cancelled.exchange(true)) return;
    box.SetText(box.Text->text() + "\n\nCancelling...");
    box.Cancel->setEnabled(false);
    CutTransfers();
  };
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    {
      TMutexLock hold(shared->Lock);
      if (shared->TextChanged && !shared->Cancelled.load()) box.SetText(shared->Text);
      shared->TextChanged = false;
    }
    if (shared->Done.load()) loop.quit();
  });
  std::thread worker([shared, &progress, &AWork] {
    try {
      AWork(progress);
    } catch (...) {
      shared->Error = std::current_exception();
    }
    shared->Done.store(true);
  });
  box.show();
  poll.start();
  loop.exec();
  poll.stop();
  worker.join();
  box.hide();
  const bool cancelled = shared->Cancelled.load();
  if (cancelled) ResetStopRequest();
  if (shared->Error && !cancelled) std::rethrow_exception(shared->Error);
  return !cancelled;
}

}  // namespace norvo
