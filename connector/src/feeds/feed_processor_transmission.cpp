// Delivery of batch files: FTP or SFTP first, then the HTTP endpoint. A delivery that did not
// happen raises, so its store entry fails and the feed keeps its last-run time.
#include <chrono>
#include <fstream>

#include "notify/feed_notifier.h"
#include "feeds/feed_processor.h"
#include "connector/ftp_client.h"
#include "connector/norvo_http.h"
#include "connector/sftp_client.h"
#include "connector/stop_request.h"
#include "notify/support_notifier.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

std::string FileNameOnly(const std::string& APath) {
  const auto pos = APath.find_last_of('/');
  return pos == std::string::npos ? APath : APath.substr(pos + 1);
}

// The short pause before a disconnect; ends at once on the stop request.
void PauseBeforeDisconnect() { WaitForStop(std::chrono::milliseconds(250)); }

}  // namespace

void TFeedProcessor::TransmitFTP(const std::string& AFilename, TFeedConfig& AFeedConfig, TSupportNotifier* ANotifier) {
  const std::string area = "TransmitFTP";
  std::string step;
  LogMsg(9, "BEGIN", LogTagEnter, area);
  try {
    LogMsg(9, "Entering critical section", LogTagInfo, area);
    if (AFeedConfig.FTPHost.empty()) {
      LogMsg(3, "FTP host is blank; skipping.", LogTagInfo, area);
      LogMsg(9, "END", LogTagExit, area);
      return;
    }
    // A problem with the SFTP server: logged, notified when the feed asks for it, and raised
    // (the run then reports its failure as any failed run does).
    auto sftpProblem = [&](const std::string& AMessage, const std::string& ADetail) {
      LogMsg(1, AMessage, LogTagError, area);
      if (AFeedConfig.NotifyOnFTPProblems && ANotifier != nullptr) ANotifier->Error(FClientID, AMessage, area);
      throw EDeliveryFailed(ADetail.empty() ? AMessage : AMessage + ": " + ADetail, true);
    };
    if (AFeedConfig.SFTP) {
      TSFTP sftp(AFeedConfig.FTPHost, 22);
      step = "connecting to SFTP server";
      LogMsg(9, step, LogTagInfo, area);
      if (!sftp.Connect(AFeedConfig.FTPUsername, AFeedConfig.FTPPassword)) {
        sftpProblem("Unable to connect to SFTP host", sftp.LastErrorMessage());
      } else if (!sftp.Connected()) {
        sftpProblem("SFTP connection failed", sftp.LastErrorMessage());
      }
      std::string remoteName = "/" + FileNameOnly(AFilename);
      if (!AFeedConfig.FTPDirectory.empty()) {
        step = "changing directory";
        LogMsg(9, step, LogTagInfo, area);
        sftp.ChDir(AFeedConfig.FTPDirectory);
        remoteName = "/" + AFeedConfig.FTPDirectory + "/" + FileNameOnly(AFilename);
      }
      step = "calling SFTP Put";
      LogMsg(9, step, LogTagInfo, area);
      const bool put = sftp.Put(AFilename, remoteName);
      if (!put) {
        const std::string detail = sftp.LastErrorMessage();
        try {
          sftp.Disconnect();
        } catch (...) {
        }
        sftpProblem("SFTP upload of " + FileNameOnly(AFilename) + " failed", detail);
      }
      if (AFeedConfig.NotifyOnFTPSuccess && ANotifier != nullptr) {
        ANotifier->Info(FClientID, 5, "SFTP transmission successful", area);
      }
      step = "disconnecting from SFTP server";
      LogMsg(9, step, LogTagInfo, area);
      PauseBeforeDisconnect();
      try {
        sftp.Disconnect();
      } catch (...) {
      }
    } else {
      TFTPClient ftp;
      step = "creating stream";
      LogMsg(9, step, LogTagInfo, area);
      std::ifstream stream(AFilename, std::ios::binary);
      if (!stream) throw EInOutError("Cannot open file \"" + AFilename + "\"");
      step = "connecting to FTP server";
      LogMsg(9, step, LogTagInfo, area);
      ftp.Host = AFeedConfig.FTPHost;
      ftp.Username = AFeedConfig.FTPUsername;
      ftp.Password = AFeedConfig.FTPPassword;
      ftp.Connect();
      if (!ftp.Connected()) {
        throw EDeliveryFailed("The FTP client is not connected to " + AFeedConfig.FTPHost + " after connecting", false);
      }
      step = "rewinding stream";
      LogMsg(9, step, LogTagInfo, area);
      stream.clear();
      stream.seekg(0);
      step = "calling FTP Put";
      LogMsg(9, step, LogTagInfo, area);
      ftp.Put(stream, FileNameOnly(AFilename), false);
      step = "disconnecting from FTP server";
      LogMsg(9, step, LogTagInfo, area);
      PauseBeforeDisconnect();
      try {
        ftp.Disconnect();
      } catch (...) {
      }
    }
  } catch (const std::exception& e) {
    const auto* delivery = dynamic_cast<const EDeliveryFailed*>(&e);
    if ((delivery == nullptr || !delivery->Notified) && ANotifier != nullptr) {
      try {
        ANotifier->Error(InstallationClientID(), ExceptionMessage(e), area);
      } catch (...) {
      }
    }
    LogExc(e, area + " while " + step, "");
    throw;
  }
  LogMsg(9, "END", LogTagExit, area);
}

void TFeedProcessor::TransmitREST(const std::string& AFilename, TFeedConfig& AFeedConfig,
                                  TSupportNotifier* /*ANotifier*/) {
  const std::string area = "TransmitREST";
  std::string step;
  LogMsg(9, "BEGIN", LogTagEnter, area);
  try {
    if (Trim(AFeedConfig.RESTEndpoint).empty()) {
      LogMsg(2, "No REST endpoint defined; skipping...", LogTagInfo, area);
      LogMsg(9, "END", LogTagExit, area);
      return;
    }
    TNorvoHTTP http;
    const std::string fileName = FileNameOnly(AFilename);
    step = "creating stream";
    LogMsg(9, step, LogTagInfo, area);
    std::ifstream stream(AFilename, std::ios::binary);
    if (!stream) throw EInOutError("Cannot open file \"" + AFilename + "\"");
    std::string result;
    if (AFeedConfig.VRGUpload) {
      step = "Uploading to VRG endpoint";
      LogMsg(9, step, LogTagInfo, area);
      result = http.UploadFileToVRG(AFeedConfig.RESTEndpoint, fileName, &stream);
    } else {
      step = "Uploading to REST endpoint";
      LogMsg(9, step, LogTagInfo, area);
      result = http.UploadFile(AFeedConfig.RESTEndpoint, fileName, &stream);
    }
    DoStatus(step + " result: " + result, 0);
    const int code = http.ResponseCode();
    if (code < 200 || code > 299) {
      throw EDeliveryFailed("The HTTP endpoint did not accept " + fileName +
                                (code > 0 ? " (HTTP status " + std::to_string(code) + ")" : " (no answer)") + ": " +
                                result,
                            false);
    }
  } catch (const std::exception& e) {
    LogExc(e, area + " while " + step, "");
    throw;
  }
  LogMsg(9, "END", LogTagExit, area);
}

}  // namespace norvo
