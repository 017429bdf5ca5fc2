// The feed editor's endpoint tests, "Push Last", and the test of the support service.
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "connector/batch_file_name.h"
#include "connector/delivery.h"
#include "connector/ftp_client.h"
#include "connector/norvo_http.h"
#include "connector/sftp_client.h"
#include "connector/support_settings.h"
#include "forms/feed_endpoint_page.h"
#include "forms/feed_stores_page.h"
#include "forms/main_window.h"
#include "forms/sample_sale.h"
#include "ui/visual_utils.h"
#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/paths_and_flags.h"
#include "foundation/secret_mask.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

std::string Trimmed(const QLineEdit* AEdit) { return Trim(StdStr(AEdit->text())); }

std::string ExceptionText(const std::exception& AError) {
  if (auto* e = dynamic_cast<const Exception*>(&AError)) return e->Message();
  return AError.what();
}

std::string ExceptionClass(const std::exception& AError) {
  if (auto* e = dynamic_cast<const Exception*>(&AError)) return e->ClassName();
  return "Exception";
}

}  // namespace

std::unique_ptr<TFeedConfig> TfrmNorvoConfig::ShownEndpoint() const {
  auto feed = std::make_unique<TFeedConfig>();
  if (CurrentFeed) feed->Assign(*CurrentFeed);
  endpointPage_->ApplyTo(*feed);
  feed->ZipFileBeforeTransmit = cbZipFiles->isChecked();
  if (cbFormat->currentIndex() >= etCSV && cbFormat->currentIndex() <= etXSLT)
    feed->Format = static_cast<TExportFormatType>(cbFormat->currentIndex());
  return feed;
}

// ---- the endpoint tests ----

void TfrmNorvoConfig::btnTestFTPClick() {
  const std::unique_ptr<TFeedConfig> shown = ShownEndpoint();
  if (shown->SFTP)
    TestSFTP(*shown);
  else
    TestPlainFTP(*shown);
}

void TfrmNorvoConfig::TestPlainFTP(const TFeedConfig& AShown) {
  try {
    TFTPClient ftp;
    ftp.Host = AShown.FTPHost;
    ftp.Username = AShown.FTPUsername;
    ftp.Password = AShown.FTPPassword;
    {
      TPleaseWait wait(this, "Testing FTP connection... please wait...");
      ftp.Connect();
    }
    if (!ftp.Connected()) {
      ShowMessage(this, "Failed -- no error");
      return;
    }
    if (!AShown.FTPDirectory.empty()) ftp.ChangeDir(AShown.FTPDirectory);
    ftp.Disconnect();
    ShowMessage(this, "Success");
  } catch (const std::exception& e) {
    ShowError(this, "Failed: " + QStr(MaskSecrets(ExceptionText(e))));
  }
}

void TfrmNorvoConfig::TestSFTP(const TFeedConfig& AShown) {
  TSFTP sftp(AShown.FTPHost, 22);
  std::unique_ptr<TPleaseWait> wait = std::make_unique<TPleaseWait>(this, "Testing SFTP connection... please wait...");
  if (!sftp.Connect(AShown.FTPUsername, AShown.FTPPassword)) {
    wait.reset();
    ShowError(this, "Connection failed -- check host name and credentials\n" + QStr(sftp.LastErrorMessage()));
    return;
  }
  if (!sftp.Connected()) {
    wait.reset();
    ShowError(this, "Connect succeeded but then dropped");
    return;
  }
  // The test file is written to a folder of its own and removed with it.
  QTemporaryDir folder;
  const std::string local = StdStr(folder.path()) + "/test.txt";
  bool ok = folder.isValid();
  if (ok) {
    std::ofstream out(local, std::ios::binary | std::ios::trunc);
    out << "This is a test file\r\n";
    ok = static_cast<bool>(out.flush());
  }
  // Where the delivery puts a file: "/" + directory + "/" + name.
  const std::string remote = AShown.FTPDirectory.empty() ? "/test.txt" : "/" + AShown.FTPDirectory + "/test.txt";
  const bool put = ok && sftp.Put(local, remote);
  sftp.Disconnect();
  wait.reset();
  if (!put) {
    ShowError(this, "Put failed\n" + QStr(ok ? sftp.LastErrorMessage() : "The local test file could not be written."));
    return;
  }
  ShowMessage(this, "Success");
}

void TfrmNorvoConfig::btnTestHttpClick() {
  const std::unique_ptr<TFeedConfig> shown = ShownEndpoint();
  if (shown->RESTEndpoint.empty()) {
    ShowMessage(this, "Enter the URL of the HTTP endpoint first.");
    return;
  }
  if (!Confirm(this, "The test posts a sample sale document to " + QStr(MaskSecrets(shown->RESTEndpoint)) +
                         ".\n\nIf that is a live endpoint, the sample may be taken for a real sale. Post it?")) {
    return;
  }
  std::string result;
  int code = -1;
  {
    TPleaseWait wait(this, "Testing HTTP endpoint... please wait...");
    TNorvoHTTP http;
    const TDateTime now = Now();
    std::istringstream stream(Utf8ToAnsi(SampleSaleDocument(FormatDateTime("yyyy-mm-dd", now),
                                                            FormatDateTime("hh:nn:ss", now))));
    result = shown->VRGUpload ? http.UploadFileToVRG(shown->RESTEndpoint, "TestFile.txt", &stream)
                              : http.UploadFile(shown->RESTEndpoint, "TestFile.txt", &stream);
    code = http.ResponseCode();
  }
  // The answer may repeat the password of the URL's user part.
  const QString answer = QStr(MaskSecrets(result, UrlPassword(shown->RESTEndpoint)));
  const QString text = "Status: " + QString::number(code) + " - " + answer;
  if (code >= 200 && code < 300)
    ShowMessage(this, text);
  else
    ShowError(this, text);
}

void TfrmNorvoConfig::btnTestBrevikServicesClick() {
  lblTestBrevikServices->clear();
  btnTestBrevikServices->setEnabled(false);
  std::string host = SupportServiceHost();
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  QNetworkRequest request(QUrl(QStr("http://" + host + ":" + std::to_string(SupportServicePort()) + "/areyouthere")));
  request.setTransferTimeout(AvailabilityTimeoutMs);
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  availabilityReply_ = network_->get(request);
  QNetworkReply* reply = availabilityReply_;
  // The transfer limit covers a peer that answers nothing; this covers everything else.
  QTimer::singleShot(AvailabilityTimeoutMs + 1000, reply, [reply] { reply->abort(); });
  connect(reply, &QNetworkReply::finished, this, [this, reply, elapsed] {
    Guarded(this, "btnTestBrevikServicesClick", [this, reply, elapsed] {
      reply->deleteLater();
      availabilityReply_ = nullptr;
      btnTestBrevikServices->setEnabled(true);
      reply->readAll();  // the body is not used
      if (reply->error() != QNetworkReply::NoError) {
        const bool timedOut =
            reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
        ShowError(this, timedOut ? "The support service did not answer within " +
                                       QString::number(AvailabilityTimeoutMs / 1000.0, 'f', 1) + " seconds."
                                 : reply->errorString());
        return;
      }
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
      lblTestBrevikServices->setText(QString::number(status) + " " + reason + "  (" +
                                     ElapsedSecondsText(elapsed->elapsed()) + " secs)");
    });
  });
}

// ---- Push Last ----

void TfrmNorvoConfig::btnPushLastClick() {
  LogEnter(1, "btnPushLastClick", "");
  if (!CurrentFeed) {
    ShowMessage(this, "Select a feed first.");
  } else if (!Trimmed(edtFTPHost).empty()) {
    SendLast(*ShownEndpoint(), false);
  } else if (!Trimmed(edtRESTEndpoint).empty()) {
    SendLast(*ShownEndpoint(), true);
  } else {
    ShowMessage(this, "No end points have been set up yet.");
  }
  LogExit(1, "btnPushLastClick", "");
}

void TfrmNorvoConfig::SendLast(const TFeedConfig& AShown, bool AViaHTTP) {
  const std::string area = AViaHTTP ? "SendLastViaHTTP" : "SendLastViaFTP";
  LogEnter(1, area, "");
  LogMsg(1, AViaHTTP ? "Transmitting last set of batches via HTTP" : "Transmitting last set of batches", LogTagInfo,
         area);
  // Read once: what the user does meanwhile changes nothing of this push.
  const std::vector<std::string> clientIDs = storesPage_->ClientIDs();
  const TDeliveryEndpoint endpoint = AViaHTTP ? HTTPEndpoint(AShown) : FileServerEndpoint(AShown);
  const std::string ending = AShown.ZipFileBeforeTransmit ? ".zip" : BatchFileExtension(AShown.Format);
  const std::string batchFolder = PathCombine(AppDir, "Batch");
  int sent = 0, failed = 0;
  {
    TPleaseWait wait(this, "Pushing last batch file(s), please wait...");
    for (const std::string& id : clientIDs) {
      LogMsg(1, "     Client ID: " + id, LogTagInfo, area);
      const std::vector<std::string> files =
          FindLastRunFiles(batchFolder, AShown.FileNameSpec, id, AShown.Description, ending);
      if (files.empty()) LogMsg(1, "     No file found for that client ID", LogTagInfo, area);
      for (const std::string& file : files) {
        if (UploadLastFile(endpoint, file, area)) {
          lblStatus->setText("Transmission was successful");
          ++sent;
        } else {
          ++failed;
        }
        ProcessPendingEvents();
      }
    }
  }
  const QString ids = QString::number(clientIDs.size());
  if (failed > 0)
    lblStatus->setText(ids + " client IDs processed, " + QString::number(sent) + " files transmitted successfully, " +
                       QString::number(failed) + " failed.");
  else if (sent > 0)
    lblStatus->setText(ids + " client IDs processed, " + QString::number(sent) + " files transmitted successfully.");
  else
    lblStatus->setText(ids + " client IDs processed, but no files were found to transmit.");
  LogExit(1, area, "");
}

bool TfrmNorvoConfig::UploadLastFile(const TDeliveryEndpoint& AEndpoint, const std::string& APath,
                                     const std::string& AArea) {
  std::string step;
  TDeliveryEvents events;
  events.OnStep = [&step](const std::string& AStep) {
    step = AStep;
    ProcessPendingEvents();
  };
  const std::string name = std::filesystem::path(APath).filename().string();
  events.OnDelivered = [&](const std::string& AResponse) {
    LogMsg(1, name + " transmitted" + (AResponse.empty() ? std::string() : ": " + AResponse), LogTagInfo, AArea);
  };
  try {
    DeliverFile(AEndpoint, APath, events);
    return true;
  } catch (const std::exception& e) {
    LogExc(e, AArea, "");
    const bool web = AEndpoint.Kind == TDeliveryKind::HTTP || AEndpoint.Kind == TDeliveryKind::VRG;
    const QString text = web ? QStr(ExceptionClass(e)) + "\n" + QStr(ExceptionText(e))
                             : "Failed: " + QStr(ExceptionText(e)) + (step.empty() ? "" : " while " + QStr(step));
    lblStatus->setText(QStr(ExceptionClass(e)) + ": " + QStr(ExceptionText(e)));
    ShowError(this, text);
    return false;
  }
}

}  // namespace norvo
