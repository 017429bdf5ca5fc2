#include "connector/delivery.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <istream>
#include <memory>

#include "connector/config_model.h"
#include "connector/ftp_client.h"
#include "connector/norvo_http.h"
#include "connector/sftp_client.h"
#include "foundation/descriptor_stream.h"
#include "foundation/log_routines.h"
#include "foundation/no_follow.h"
#include "foundation/secret_mask.h"
#include "foundation/stop_request.h"
#include "foundation/string_utils.h"
#include "foundation/transfer_watch.h"

namespace norvo {

namespace {

constexpr const char* kArea = "DeliverFile";

std::string FileNameOnly(const std::string& APath) {
  const auto pos = APath.find_last_of('/');
  return pos == std::string::npos ? APath : APath.substr(pos + 1);
}

std::string FailureMessage(TDeliveryKind AKind, const std::string& AWhere, const std::string& AFile,
                           const std::string& AWhat, const std::string& AReason) {
  std::string text = AWhat + " [" + DeliveryKindName(AKind) + " " + AWhere + ", file " + AFile + "]";
  return AReason.empty() ? text : text + ": " + AReason;
}

// The short pause before a disconnect; ends at once on the stop request.
void PauseBeforeDisconnect() { WaitForStop(std::chrono::milliseconds(250)); }

// Raises the failures of one delivery, with the endpoint and the file filled in and the
// endpoint's password kept out of every text.
class TDeliveryFailure {
 public:
  TDeliveryFailure(const TDeliveryEndpoint& AEndpoint, const std::string& ALocalPath)
      : FKind(AEndpoint.Kind), FWhere(MaskSecrets(AEndpoint.Address)), FFile(FileNameOnly(ALocalPath)) {}

  // What failed is our own text and so is the reason: the passwords standing in it are masked.
  [[noreturn]] void Raise(const std::string& AWhat, const std::string& AReason) const {
    throw EDeliveryFailed(FKind, FWhere, FFile, AWhat, MaskSecrets(AReason));
  }
  // The reason is the peer's answer or the transport library's error: a password is masked
  // where one stands (a URL's user part, a password label, the login command); the rest stays
  // as the transport wrote it, host names and ports included.
  [[noreturn]] void RaiseWithAnswer(const std::string& AWhat, const std::string& AAnswer) const {
    throw EDeliveryFailed(FKind, FWhere, FFile, AWhat, MaskSecrets(AAnswer));
  }
  const std::string& File() const { return FFile; }

 private:
  TDeliveryKind FKind;
  std::string FWhere;
  std::string FFile;
};

// The batch file, opened once and read through its descriptor: a link put in its place in the
// shared folder is refused, never followed to a file of the system.
int OpenBatchFile(const std::string& ALocalPath, const TDeliveryFailure& AFailure) {
  const int fd = OpenRegularFile(AT_FDCWD, ALocalPath, O_RDONLY);
  if (fd < 0) {
    const std::string reason = OpenFailureReason(ALocalPath, errno);
    AFailure.Raise("Cannot open file \"" + ALocalPath + "\"", reason);
  }
  return fd;
}

// The local file a delivery sends: the one the caller opened (Content), else the one under Path,
// opened at the step that reads it.
struct TLocalFile {
  const std::string& Path;
  std::istream* Content;
};

// The content of the local file to read: the caller's, or the file opened now into AOwn.
std::istream& ContentOf(const TLocalFile& AFile, std::unique_ptr<TDescriptorStream>& AOwn,
                        const TDeliveryFailure& AFailure) {
  if (AFile.Content != nullptr) {
    AFile.Content->clear();
    AFile.Content->seekg(0);
    return *AFile.Content;
  }
  AOwn = std::make_unique<TDescriptorStream>(OpenBatchFile(AFile.Path, AFailure));
  return *AOwn;
}

void Step(const TDeliveryEvents& AEvents, const std::string& AStep) {
  if (AEvents.OnStep) AEvents.OnStep(AStep);
}

// The SFTP client's error; a step ended by the cut of the transfers (its socket shut down) says so.
std::string SftpError(const TSFTP& ASftp) {
  const std::string& error = ASftp.LastErrorMessage();
  if (!TransfersCut() || error.find(TransferCutReason) != std::string::npos) return error;
  return std::string(TransferCutReason) + " (" + error + ")";
}

void DeliverBySFTP(const TDeliveryEndpoint& AEndpoint, const TLocalFile& AFile, const TDeliveryEvents& AEvents,
                   const TDeliveryFailure& AFailure) {
  TSFTP sftp(AEndpoint.Address, 22);
  Step(AEvents, "connecting to SFTP server");
  if (!sftp.Connect(AEndpoint.Username, AEndpoint.Password)) {
    AFailure.RaiseWithAnswer("Unable to connect to SFTP host", SftpError(sftp));
  }
  if (!sftp.Connected()) AFailure.RaiseWithAnswer("SFTP connection failed", SftpError(sftp));
  std::string remoteName = "/" + AFailure.File();
  if (!AEndpoint.Directory.empty()) {
    Step(AEvents, "changing directory");
    // Its answer does not matter: Put names the full remote path and reports a missing folder.
    sftp.ChDir(AEndpoint.Directory);
    remoteName = "/" + AEndpoint.Directory + "/" + AFailure.File();
  }
  Step(AEvents, "calling SFTP Put");
  const bool put = AFile.Content != nullptr ? sftp.Put(*AFile.Content, AFile.Path, remoteName)
                                             : sftp.Put(AFile.Path, remoteName);
  if (!put) {
    AFailure.RaiseWithAnswer("SFTP upload of " + AFailure.File() + " failed", SftpError(sftp));
  }
  if (AEvents.OnDelivered) AEvents.OnDelivered("");
  Step(AEvents, "disconnecting from SFTP server");
  PauseBeforeDisconnect();
  sftp.Disconnect();
}

void DeliverByFTP(const TDeliveryEndpoint& AEndpoint, const TLocalFile& AFile, const TDeliveryEvents& AEvents,
                  const TDeliveryFailure& AFailure) {
  TFTPClient ftp;
  Step(AEvents, "creating stream");
  std::unique_ptr<TDescriptorStream> opened;
  std::istream& stream = ContentOf(AFile, opened, AFailure);
  Step(AEvents, "connecting to FTP server");
  ftp.Host = AEndpoint.Address;
  ftp.Username = AEndpoint.Username;
  ftp.Password = AEndpoint.Password;
  try {
    ftp.Connect();
  } catch (const std::exception& e) {
    AFailure.RaiseWithAnswer("Unable to connect to FTP host", ExceptionClassName(e) + ": " + ExceptionMessage(e));
  }
  if (!ftp.Connected()) AFailure.Raise("The FTP client is not connected after connecting", "");
  Step(AEvents, "rewinding stream");
  stream.clear();
  stream.seekg(0);
  Step(AEvents, "calling FTP Put");
  // The feed's directory stays unused: plain FTP stores in the login folder, where peers collect the files.
  try {
    ftp.Put(stream, AFailure.File(), false);
  } catch (const std::exception& e) {
    AFailure.RaiseWithAnswer("FTP upload of " + AFailure.File() + " failed", ExceptionClassName(e) + ": " + ExceptionMessage(e));
  }
  if (AEvents.OnDelivered) AEvents.OnDelivered("");
  Step(AEvents, "disconnecting from FTP server");
  PauseBeforeDisconnect();
  ftp.Disconnect();
}

// How much of a partner's answer (an error page, say) goes into a log line.
constexpr std::size_t kAnswerExcerptBytes = 2000;

// A partner's answer as log lines and messages carry it: a password masked, then one line of at
// most kAnswerExcerptBytes bytes, the cut said.
std::string AnswerExcerpt(const std::string& AAnswer) {
  return OneLineExcerpt(MaskSecrets(AAnswer), kAnswerExcerptBytes);
}

void DeliverByHTTP(const TDeliveryEndpoint& AEndpoint, const TLocalFile& AFile, const TDeliveryEvents& AEvents,
                   const TDeliveryFailure& AFailure) {
  TNorvoHTTP http;
  Step(AEvents, "creating stream");
  std::unique_ptr<TDescriptorStream> opened;
  std::istream& stream = ContentOf(AFile, opened, AFailure);
  std::string result;
  if (AEndpoint.Kind == TDeliveryKind::VRG) {
    Step(AEvents, "Uploading to VRG endpoint");
    result = http.UploadFileToVRG(AEndpoint.Address, AFailure.File(), &stream);
  } else {
    Step(AEvents, "Uploading to REST endpoint");
    result = http.UploadFile(AEndpoint.Address, AFailure.File(), &stream);
  }
  const int code = http.ResponseCode();
  if (!http.UploadTaken()) {
    const std::string& page = http.LastErrorBody();
    AFailure.RaiseWithAnswer((http.AnsweredEarly() ? "The HTTP endpoint answered before it had all of "
                                                   : "The HTTP endpoint did not accept ") +
                                 AFailure.File() +
                                 (code > 0 ? " (HTTP status " + std::to_string(code) + ")" : " (no answer)"),
                             AnswerExcerpt(result) + (page.empty() ? "" : " -- " + AnswerExcerpt(page)));
  }
  if (code == 303) {
    // A 303 counts as delivered; where it pointed is the one sign that tells a result page from a
    // log-in page, which looks the same to any client.
    const std::string& location = http.SeeOtherLocation();
    const std::string where = location.empty() ? std::string("without a Location") : "to " + location;
    LogMsg(0,
           AFailure.File() + ": the HTTP endpoint " + MaskSecrets(AEndpoint.Address) + " answered 303 See Other, " +
               where + "; counted as delivered",
           LogTagInfo, kArea);
  }
  if (AEvents.OnDelivered) AEvents.OnDelivered(AnswerExcerpt(result));
}

}  // namespace

EDeliveryFailed::EDeliveryFailed(TDeliveryKind AKind, std::string AWhere, std::string AFile, std::string AWhat,
                                 std::string AReason)
    : Exception(FailureMessage(AKind, AWhere, AFile, AWhat, AReason)),
      Kind(AKind),
      Where(std::move(AWhere)),
      File(std::move(AFile)),
      What(std::move(AWhat)),
      Reason(std::move(AReason)) {}

namespace {

void Deliver(const TDeliveryEndpoint& AEndpoint, const TLocalFile& AFile, const TDeliveryEvents& AEvents) {
  const TDeliveryFailure failure(AEndpoint, AFile.Path);
  if (Trim(AEndpoint.Address).empty()) failure.Raise("No endpoint address", "");
  try {
    switch (AEndpoint.Kind) {
      case TDeliveryKind::SFTP:
        DeliverBySFTP(AEndpoint, AFile, AEvents, failure);
        break;
      case TDeliveryKind::FTP:
        DeliverByFTP(AEndpoint, AFile, AEvents, failure);
        break;
      case TDeliveryKind::HTTP:
      case TDeliveryKind::VRG:
        DeliverByHTTP(AEndpoint, AFile, AEvents, failure);
        break;
    }
  } catch (const EDeliveryFailed&) {
    throw;
  } catch (const std::exception& e) {
    failure.Raise("Delivery of " + failure.File() + " failed", ExceptionClassName(e) + ": " + ExceptionMessage(e));
  }
}

}  // namespace

void DeliverFile(const TDeliveryEndpoint& AEndpoint, const std::string& ALocalPath, const TDeliveryEvents& AEvents) {
  Deliver(AEndpoint, TLocalFile{ALocalPath, nullptr}, AEvents);
}

void DeliverFile(const TDeliveryEndpoint& AEndpoint, std::istream& AContent, const std::string& ALocalPath,
                 const TDeliveryEvents& AEvents) {
  Deliver(AEndpoint, TLocalFile{ALocalPath, &AContent}, AEvents);
}

}  // namespace norvo
