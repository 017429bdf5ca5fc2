// The feed editor's endpoint tests, "Push Last", and the test of the support service. Every
// network step runs in the background behind a wait box with Cancel; the window keeps painting.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTemporaryDir>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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
#include "forms/entry_checks.h"
#include "forms/feed_endpoint_page.h"
#include "forms/feed_stores_page.h"
#include "forms/main_window.h"
#include "forms/sample_sale.h"
#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/descriptor_stream.h"
#include "foundation/log_routines.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "foundation/secret_mask.h"
#include "foundation/stop_request.h"
#include "foundation/string_utils.h"
#include "foundation/tls_policy.h"
#include "ui/background_step.h"
#include "ui/visual_utils.h"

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

// The start of a server's answer, for a message.
std::string AnswerStart(const std::string& AAnswer) {
  const std::string text = Trim(AAnswer);
  return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

// What an HTTP endpoint answered, from a refused delivery's reason: the body it sent when it
// sent one (after the status line), else the reason as it stands.
std::string ServerAnswer(const std::string& AReason) {
  const std::string refused = "EHTTPProtocolException: ";
  const std::size_t body = AReason.find(" -- ");
  if (AReason.rfind(refused, 0) == 0 && body != std::string::npos) return AnswerStart(AReason.substr(body + 4));
  return AnswerStart(AReason);
}

// Sets a label's text from any thread (the label changes on its own thread). Each text is painted
// as it comes, so one that the next follows at once is still shown.
void PostStatus(QLabel* ALabel, const QString& AText) {
  QMetaObject::invokeMethod(
      ALabel,
      [ALabel, AText] {
        ALabel->setText(AText);
        ALabel->repaint();
      },
      Qt::QueuedConnection);
}

// An upload module from the program's pool (or one of its own without a pool), given back in every case.
class TPooledHTTP {
 public:
  TPooledHTTP() : FModule(HTTPPool ? HTTPPool->Alloc() : nullptr) {
    if (!FModule) {
      FOwn = std::make_unique<TNorvoHTTP>();
      FModule = FOwn.get();
    }
  }
  ~TPooledHTTP() {
    if (!FOwn && HTTPPool) HTTPPool->Dealloc(FModule);
  }
  TNorvoHTTP* operator->() { return FModule; }

 private:
  TNorvoHTTP* FModule;
  std::unique_ptr<TNorvoHTTP> FOwn;
};

// The heading of a failed SFTP connection: what happened, from the client's reason.
QString SFTPConnectFailureHeading(const std::string& AReason) {
  if (AReason.rfind("Host key verification failed", 0) == 0)
    return "The SFTP server's host key has changed -- the connection was refused";
  if (AReason.find("host key") != std::string::npos) return "The SFTP server's host key could not be checked";
  return "Connection failed -- check host name and credentials";
}

// What lets an HTTPS partner whose certificate does not verify through, after a failure that says so.
QString UnverifiedCertificateHint(const std::string& AFailure, const std::string& AURL) {
  if (AFailure.find("SSL certificate problem") == std::string::npos &&
      AFailure.find("certificate subject name") == std::string::npos)
    return QString();
  const QUrl url(QStr(AURL));
  const QString endpoint = url.host() + ":" + QString::number(url.port(443));
  return "\nThe endpoint's certificate could not be verified against the certificates this computer trusts. A "
         "partner without a trusted certificate is reached only when the setting " +
         QString(TLSNoVerifySetting) + " names it (\"" + endpoint + "\"; entries separated by \";\"): it is a value "
         "of the registry key " + QString(SettingsKey) + ", in the file \"" +
         QStr(RegistryRoot() + "/SOFTWARE/BrevikSoftware/NorvoV9/Settings/values.ini") +
         "\". The service and this test then connect without verification, each time with a warning in the log.";
}

const QString kCancelled = "cancelled.";

// Up to three file names and how many more, for a status line.
QString NameList(const std::vector<std::string>& ANames) {
  QStringList names;
  for (std::size_t i = 0; i < ANames.size() && i < 3; ++i) names << QStr(ANames[i]);
  if (ANames.size() > 3) names << "and " + QString::number(ANames.size() - 3) + " more";
  return names.join(", ");
}

// The wait boxes' own texts stand alone on their first line; what is being reached, and the step
// under way, follow on lines of their own.
const QString kTestingFTP = "Testing FTP connection... please wait...";
const QString kTestingSFTP = "Testing SFTP connection... please wait...";
const QString kTestingHTTP = "Testing HTTP endpoint... please wait...";
const QString kPushing = "Pushing last batch file(s), please wait...";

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
  if (Trimmed(edtFTPHost).empty()) {
    RefuseEntry(this, edtFTPHost,
                "\"FTP server\" on the Endpoint page is empty: there is no server to test.\nEnter the host name or IP "
                "address of the FTP or SFTP server (\"host:port\" for another port than the usual one), then test "
                "again.");
    return;
  }
  if (!CheckFTPServerEntry(this, edtFTPHost)) return;
  const std::unique_ptr<TFeedConfig> shown = ShownEndpoint();
  if (shown->SFTP)
    TestSFTP(*shown);
  else
    TestPlainFTP(*shown);
}

void TfrmNorvoConfig::TestPlainFTP(const TFeedConfig& AShown) {
  bool connected = false;
  try {
    const bool finished =
        RunInBackground(this, kTestingFTP + "\n" + QStr(AShown.FTPHost),
                        [&](TBackgroundProgress& AProgress) {
                          TFTPClient ftp;
                          ftp.Host = AShown.FTPHost;
                          ftp.Username = AShown.FTPUsername;
                          ftp.Password = AShown.FTPPassword;
                          ftp.Connect();
                          connected = ftp.Connected();
                          if (!connected) return;
                          if (!AShown.FTPDirectory.empty()) {
                            AProgress.SetText(kTestingFTP + "\n" + QStr(AShown.FTPHost) + "\nChanging to the folder \"" +
                                              QStr(AShown.FTPDirectory) + "\"...");
                            ftp.ChangeDir(AShown.FTPDirectory);
                          }
                          ftp.Disconnect();
                        });
    if (!finished) {
      lblStatus->setText("FTP test " + kCancelled);
      return;
    }
  } catch (const std::exception& e) {
    ShowError(this, "Failed: " + QStr(MaskSecrets(ExceptionText(e))) +
                        "\nCheck the server name, user name, password and directory on the Endpoint page, then test "
                        "again.");
    return;
  }
  ShowMessage(this, connected ? "Success" : "Failed -- no error");
}

void TfrmNorvoConfig::TestSFTP(const TFeedConfig& AShown) {
  enum class TOutcome { Connected, ConnectFailed, Dropped, NoLocalFile, PutFailed, Put };
  TOutcome outcome = TOutcome::Connected;
  std::string error;
  const bool finished = RunInBackground(
      this, kTestingSFTP + "\n" + QStr(AShown.FTPHost),
      [&](TBackgroundProgress& AProgress) {
        TSFTP sftp(AShown.FTPHost, 22);
        if (!sftp.Connect(AShown.FTPUsername, AShown.FTPPassword)) {
          outcome = TOutcome::ConnectFailed;
          error = sftp.LastErrorMessage();
          return;
        }
        if (!sftp.Connected()) {
          outcome = TOutcome::Dropped;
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
        const std::string remote =
            AShown.FTPDirectory.empty() ? "/test.txt" : "/" + AShown.FTPDirectory + "/test.txt";
        AProgress.SetText(kTestingSFTP + "\n" + QStr(AShown.FTPHost) + "\nUploading a test file to " + QStr(remote) +
                          "...");
        const bool put = ok && sftp.Put(local, remote);
        if (!put) error = ok ? sftp.LastErrorMessage() : "The local test file could not be written.";
        sftp.Disconnect();
        outcome = !ok ? TOutcome::NoLocalFile : put ? TOutcome::Put : TOutcome::PutFailed;
      });
  if (!finished) {
    lblStatus->setText("SFTP test " + kCancelled);
    return;
  }
  switch (outcome) {
    case TOutcome::ConnectFailed:
      ShowError(this, SFTPConnectFailureHeading(error) + "\n" + QStr(MaskSecrets(error)));
      break;
    case TOutcome::Dropped: ShowError(this, "Connect succeeded but then dropped"); break;
    case TOutcome::NoLocalFile:
    case TOutcome::PutFailed:
      ShowError(this, "Put failed\n" + QStr(MaskSecrets(error)) +
                          "\nCheck that the directory on the Endpoint page exists on the server and that the user may "
                          "write there.");
      break;
    default: ShowMessage(this, "Success"); break;
  }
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
  bool taken = false;
  const TDateTime now = Now();
  const std::string document =
      Utf8ToAnsi(SampleSaleDocument(FormatDateTime("yyyy-mm-dd", now), FormatDateTime("hh:nn:ss", now)));
  const bool finished = RunInBackground(this, kTestingHTTP + "\n" + QStr(MaskSecrets(shown->RESTEndpoint)),
                                        [&](TBackgroundProgress&) {
                                          TPooledHTTP http;
                                          std::istringstream stream(document);
                                          result = shown->VRGUpload
                                                       ? http->UploadFileToVRG(shown->RESTEndpoint, "TestFile.txt", &stream)
                                                       : http->UploadFile(shown->RESTEndpoint, "TestFile.txt", &stream);
                                          code = http->ResponseCode();
                                          taken = http->UploadTaken();
                                        });
  if (!finished) {
    lblStatus->setText("HTTP test cancelled; the endpoint may still have received the sample.");
    return;
  }
  // The answer may repeat the URL with its user part, or a password label.
  const QString answer = QStr(MaskSecrets(result));
  const QString text = "Status: " + QString::number(code) + " - " + answer;
  if (taken)
    ShowMessage(this, text);
  else
    ShowError(this, text + UnverifiedCertificateHint(result, shown->RESTEndpoint));
}

void TfrmNorvoConfig::btnTestBrevikServicesClick() {
  lblTestBrevikServices->clear();
  btnTestBrevikServices->setEnabled(false);
  std::string host = SupportServiceHost();
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  const std::string where = host + ":" + std::to_string(SupportServicePort());
  QNetworkRequest request(QUrl(QStr("http://" + where + "/areyouthere")));
  request.setTransferTimeout(AvailabilityTimeoutMs);
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  availabilityReply_ = network_->get(request);
  QNetworkReply* reply = availabilityReply_;
  // The transfer limit covers a peer that answers nothing; this covers everything else.
  QTimer::singleShot(AvailabilityTimeoutMs + 1000, reply, [reply] { reply->abort(); });
  connect(reply, &QNetworkReply::finished, this, [this, reply, elapsed, where] {
    Guarded(this, "btnTestBrevikServicesClick", [this, reply, elapsed, where] {
      reply->deleteLater();
      availabilityReply_ = nullptr;
      btnTestBrevikServices->setEnabled(true);
      reply->readAll();  // the body is not used
      if (reply->error() != QNetworkReply::NoError) {
        const bool timedOut =
            reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
        ShowError(this, timedOut ? "The support service did not answer within " +
                                       QString::number(AvailabilityTimeoutMs / 1000.0, 'f', 1) + " seconds."
                                 : "The support service at " + QStr(where) + " could not be reached: " +
                                       reply->errorString() +
                                       "\nCheck this computer's network connection and firewall, then test again.");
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
    if (CheckFTPServerEntry(this, edtFTPHost)) SendLast(*ShownEndpoint(), false);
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
  // The files the service wrote: its "Batch" folder is beside the configuration this window edits
  // (an installed service's ServiceDirectory, else the program folder). Other users of the
  // service's group may write there: the folder is opened once as the service opens it (a link
  // in its place only when root or this user made it), listed through that descriptor, and each
  // file sent is the regular file opened under its name there, never what a link points to.
  const std::string batchFolder = PathCombine(configFolder_, "Batch");
  const QString where = QStr(MaskSecrets(endpoint.Address));
  std::vector<TUploadOutcome> outcomes;
  std::vector<std::string> emptySent;  // files of 0 bytes that were sent
  std::vector<std::string> linksLeft;  // links under a batch file's name, neither followed nor sent
  bool linkRefused = false;            // the folder is a link another user made
  int folderError = 0;                 // why the folder could not be opened
  bool finished = true;
  try {
    finished = RunInBackground(this, kPushing + "\nTo " + where, [&](TBackgroundProgress& AProgress) {
      TFileHandle folder(OpenFolderFollowingOwnLink(batchFolder, linkRefused));
      if (!folder.Valid()) folderError = errno;
      for (const std::string& id : clientIDs) {
        LogMsg(1, "     Client ID: " + id, LogTagInfo, area);
        TLastRunFiles found;
        if (folder.Valid()) found = FindLastRunFiles(folder.Get(), AShown.FileNameSpec, id, AShown.Description, ending);
        for (const std::string& link : found.Links) {
          if (std::find(linksLeft.begin(), linksLeft.end(), link) == linksLeft.end()) linksLeft.push_back(link);
        }
        if (found.Names.empty()) LogMsg(1, "     No file found for that client ID", LogTagInfo, area);
        for (const std::string& name : found.Names) {
          if (AProgress.Cancelled()) return;
          AProgress.SetText(kPushing + "\nSending " + QStr(name) + " to " + where + "...");
          const std::string path = PathCombine(batchFolder, name);
          TFileHandle file(OpenRegularFile(folder.Get(), name, O_RDONLY));
          if (!file.Valid()) {
            // Gone, or swapped for a link, since the folder was listed.
            const std::string reason = OpenFailureReason(path, errno);
            LogMsg(0, "Cannot open file " + Quoted(path) + ": " + reason, LogTagError, area);
            outcomes.push_back({false, "Cannot open file " + QStr(Quoted(path)) + ": " + QStr(reason) +
                                           "\nIt was not sent; push again to send the newest set as it is now."});
            continue;
          }
          struct stat st {};
          const bool empty = ::fstat(file.Get(), &st) == 0 && st.st_size == 0;
          TDescriptorStream content(file.Release());
          TUploadOutcome outcome = UploadLastFile(endpoint, content, path, area);
          // A file the user's Cancel broke off is no failure to report.
          if (!outcome.Sent && AProgress.Cancelled()) return;
          if (outcome.Sent && empty) emptySent.push_back(name);
          outcomes.push_back(std::move(outcome));
        }
      }
    });
  } catch (const std::exception& e) {
    QCoreApplication::sendPostedEvents(lblStatus, QEvent::MetaCall);
    // A failure outside the single uploads ends the push.
    LogExc(e, area, "");
    const QString text = QStr(ExceptionClass(e)) + "\r" + QStr(ExceptionText(e));
    ShowError(this, AViaHTTP ? text : "FTP test failed with exception " + text);
    lblStatus->setText(QStr(ExceptionClass(e)) + ": " + QStr(ExceptionText(e)));
    LogExit(1, area, "");
    return;
  }
  // The texts the push posted to the status label come before its summary.
  QCoreApplication::sendPostedEvents(lblStatus, QEvent::MetaCall);
  int sent = 0, failed = 0;
  for (const TUploadOutcome& outcome : outcomes) {
    if (outcome.Sent) {
      ++sent;
    } else {
      ++failed;
      ShowError(this, outcome.Message);
    }
  }
  const QString ids = QString::number(clientIDs.size());
  QString summary;
  if (failed > 0)
    summary = ids + " client IDs processed, " + QString::number(sent) + " files transmitted successfully, " +
              QString::number(failed) + " failed.";
  else if (sent > 0)
    summary = ids + " client IDs processed, " + QString::number(sent) + " files transmitted successfully.";
  else
    summary = ids + " client IDs processed, but no files were found to transmit.";
  if (!finished)
    summary = "Push Last cancelled after " + QString::number(sent) + " files transmitted successfully" +
              (failed > 0 ? " and " + QString::number(failed) + " failed" : QString()) + "; nothing more was sent.";
  // A set that holds nothing is never reported as a plain success.
  QString emptyNote;
  if (!emptySent.empty()) {
    emptyNote = QString::number(emptySent.size()) + (emptySent.size() == 1 ? " file was" : " files were") +
                " empty (0 bytes) and sent as found in " + QStr(batchFolder) + ": " + NameList(emptySent) + ".";
    summary += "\n" + emptyNote;
  }
  if (!linksLeft.empty()) {
    summary += "\n" + QString::number(linksLeft.size()) +
               (linksLeft.size() == 1 ? " link under a batch file's name was" : " links under batch files' names were") +
               " neither followed nor sent (the service writes none there): " + NameList(linksLeft) + ".";
  }
  if (linkRefused) {
    LogMsg(0, "The batch folder " + Quoted(batchFolder) + " is a symbolic link that another user made; nothing was sent",
           LogTagWarning, area);
    summary = "Nothing was sent: the batch folder " + QStr(batchFolder) +
              " is a symbolic link that another user made, and it is not followed.\nA link in place of the batch "
              "folder is followed only when root or the user running the configurator made it: remove the link, or "
              "have root make it, then push again.";
  } else if (finished && sent == 0 && failed == 0) {
    summary += "\nNo batch file of this feed for " + QString(clientIDs.size() == 1 ? "this client ID" : "these client IDs") +
               " is in " + QStr(batchFolder) +
               (folderError != 0 ? ", which cannot be read (" + QStr(std::strerror(folderError)) +
                                       "): check that the service has run the feed and that this user may read its folder."
                                 : ", where the service writes them when the feed runs.");
  }
  lblStatus->setText(summary);
  // One "Success" for the whole push, once every file reached the FTP server.
  if (finished && endpoint.Kind == TDeliveryKind::FTP && sent > 0 && failed == 0)
    ShowMessage(this, emptyNote.isEmpty() ? QString("Success") : "Success\n" + emptyNote);
  LogExit(1, area, "");
}

TfrmNorvoConfig::TUploadOutcome TfrmNorvoConfig::UploadLastFile(const TDeliveryEndpoint& AEndpoint, std::istream& AContent,
                                                                const std::string& APath, const std::string& AArea) {
  // Runs in the background: the status label is set through the window's event queue.
  std::string step;
  TDeliveryEvents events;
  const bool ftp = AEndpoint.Kind == TDeliveryKind::FTP;
  events.OnStep = [&step, ftp, this](const std::string& AStep) {
    step = AStep;
    // The plain FTP push reports its connection as the FTP client's handlers do.
    if (ftp && AStep == "rewinding stream") PostStatus(lblStatus, "FTP connected, transmitting...");
  };
  const std::string name = std::filesystem::path(APath).filename().string();
  events.OnDelivered = [&](const std::string& AResponse) {
    LogMsg(1, name + " transmitted" + (AResponse.empty() ? std::string() : ": " + AResponse), LogTagInfo, AArea);
  };
  TUploadOutcome outcome;
  try {
    DeliverFile(AEndpoint, AContent, APath, events);
    if (ftp) PostStatus(lblStatus, "FTP disconnected");
    PostStatus(lblStatus, "Transmission was successful");
    outcome.Sent = true;
    return outcome;
  } catch (const EDeliveryFailed& e) {
    LogExc(e, AArea, "");
    switch (e.Kind) {
      case TDeliveryKind::HTTP:
      case TDeliveryKind::VRG:
        outcome.Message = QStr(e.What) + "\nEndpoint: " + QStr(e.Where) +
                          (e.Reason.empty() ? QString() : "\nServer answer: " + QStr(ServerAnswer(e.Reason))) +
                          "\nCheck the URL on the Endpoint page and the endpoint's own log, then push again.";
        break;
      case TDeliveryKind::SFTP:
        if (e.What == "Unable to connect to SFTP host")
          outcome.Message = SFTPConnectFailureHeading(e.Reason) + "\n" + QStr(e.Reason);
        else if (e.What == "SFTP connection failed")
          outcome.Message = "Connect succeeded but then dropped\n" + QStr(e.Reason);
        else
          outcome.Message = QStr(APath) + " failed to upload to " + QStr(e.Where) + "\n" + QStr(e.What) +
                            (e.Reason.empty() ? QString() : ": " + QStr(e.Reason));
        break;
      case TDeliveryKind::FTP:
        outcome.Message = "Failed: " + QStr(ExceptionText(e)) + (step.empty() ? "" : " while " + QStr(step));
        break;
    }
    PostStatus(lblStatus, QStr(ExceptionClass(e)) + ": " + QStr(ExceptionText(e)));
    return outcome;
  } catch (const std::exception& e) {
    LogExc(e, AArea, "");
    const std::string text = MaskSecrets(ExceptionText(e));
    outcome.Message = "Failed: " + QStr(text) + (step.empty() ? "" : " while " + QStr(step));
    PostStatus(lblStatus, QStr(ExceptionClass(e)) + ": " + QStr(text));
    return outcome;
  }
}

}  // namespace norvo
