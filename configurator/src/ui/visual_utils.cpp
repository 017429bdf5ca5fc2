#include "ui/visual_utils.h"

#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QThread>

#include "foundation/log_routines.h"

namespace norvo {

bool Confirm(QWidget* AParent, const QString& AText) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), AText, QMessageBox::Yes | QMessageBox::No,
                  AParent);
  box.setObjectName("Confirm");
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

TKeepEdits AskKeepEdits(QWidget* AParent, const QString& AText) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), AText,
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, AParent);
  box.setObjectName("AskKeepEdits");
  box.setDefaultButton(QMessageBox::Yes);
  box.setEscapeButton(QMessageBox::Cancel);
  switch (box.exec()) {
    case QMessageBox::Yes: return TKeepEdits::Apply;
    case QMessageBox::No: return TKeepEdits::Drop;
    default: return TKeepEdits::Stay;
  }
}

void ShowMessage(QWidget* AParent, const QString& AText) {
  QMessageBox box(QMessageBox::Information, QApplication::applicationName(), AText, QMessageBox::Ok, AParent);
  box.setObjectName("ShowMessage");
  box.exec();
}

void ShowError(QWidget* AParent, const QString& AText) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), AText, QMessageBox::Ok, AParent);
  box.setObjectName("ShowError");
  box.exec();
}

TPleaseWait::TPleaseWait(QWidget* AParent, const QString& AText)
    : box_(std::make_unique<QProgressDialog>(AText, QString(), 0, 0, AParent)) {
  box_->setObjectName("PleaseWait");
  box_->setWindowTitle(QApplication::applicationName());
  box_->setWindowModality(Qt::WindowModal);
  box_->setMinimumDuration(0);
  box_->setCancelButton(nullptr);
  box_->setMinimumWidth(320);
  box_->show();
  ProcessPendingEvents();
}

TPleaseWait::~TPleaseWait() {
  box_->hide();
  ProcessPendingEvents();
}

void ProcessPendingEvents() {
  // Only the window's thread has window events; a step in the background has none to run.
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) return;
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ReportHandlerError(QWidget* AParent, const std::string& AArea, const std::exception* AError) {
  const std::string message = AError ? AError->what() : "Unknown error";
  try {
    if (AError)
      LogExc(*AError, AArea, "");
    else
      LogMsg(0, message, LogTagError, AArea);
    ShowError(AParent, QStr(message));
  } catch (...) {
    // Nothing more can be done for the user here.
  }
}

QString ElapsedSecondsText(long long AMilliseconds) {
  if (AMilliseconds < 0) AMilliseconds = 0;
  return QString("%1.%2").arg(AMilliseconds / 1000, 2, 10, QChar('0')).arg(AMilliseconds % 1000, 3, 10, QChar('0'));
}

QString QStr(const std::string& AUtf8) { return QString::fromStdString(AUtf8); }
std::string StdStr(const QString& AText) { return AText.toStdString(); }

}  // namespace norvo
