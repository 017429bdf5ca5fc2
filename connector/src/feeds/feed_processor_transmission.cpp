// Delivery of batch files: FTP or SFTP first, then the HTTP endpoint, each through DeliverFile.
// A delivery that did not happen raises, so its store entry fails and the feed keeps its
// last-run time.
#include "connector/delivery.h"
#include "feeds/feed_processor.h"
#include "notify/feed_notifier.h"
#include "notify/support_notifier.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"

namespace norvo {

void TFeedProcessor::TransmitFTP(const std::string& AFilename, TFeedConfig& AFeedConfig, TSupportNotifier* ANotifier) {
  const std::string area = "TransmitFTP";
  std::string step;
  LogMsg(9, "BEGIN", LogTagEnter, area);
  try {
    // No lock is taken: the line is the system's own log text, kept for the readers of its logs.
    LogMsg(9, "Entering critical section", LogTagInfo, area);
    if (AFeedConfig.FTPHost.empty()) {
      LogMsg(3, "FTP host is blank; skipping.", LogTagInfo, area);
      LogMsg(9, "END", LogTagExit, area);
      return;
    }
    const TDeliveryEndpoint endpoint = FileServerEndpoint(AFeedConfig);
    TDeliveryEvents events;
    events.OnStep = [&](const std::string& AStep) {
      step = AStep;
      LogMsg(9, step, LogTagInfo, area);
    };
    if (endpoint.Kind == TDeliveryKind::SFTP) {
      events.OnDelivered = [&](const std::string&) {
        if (AFeedConfig.NotifyOnFTPSuccess && ANotifier != nullptr) {
          ANotifier->Info(FClientID, 5, "SFTP transmission successful", area);
        }
      };
    }
    try {
      DeliverFile(endpoint, AFilename, events);
    } catch (EDeliveryFailed& e) {
      // A problem with the SFTP server is logged and notified when the feed asks for it; the run
      // then reports its failure as any failed run does.
      if (e.Kind == TDeliveryKind::SFTP) {
        LogMsg(1, e.What, LogTagError, area);
        if (AFeedConfig.NotifyOnFTPProblems && ANotifier != nullptr) ANotifier->Error(FClientID, e.What, area);
        e.Notified = true;
      }
      throw;
    }
  } catch (const std::exception& e) {
    const auto* delivery = dynamic_cast<const EDeliveryFailed*>(&e);
    if ((delivery == nullptr || !delivery->Notified) && ANotifier != nullptr) {
      try {
        ANotifier->Error(InstallationClientID(), ExceptionMessage(e), area);
      } catch (...) {
        // The delivery's own failure is the one to raise; the notifier logs its own.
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
    const TDeliveryEndpoint endpoint = HTTPEndpoint(AFeedConfig);
    if (endpoint.Address.empty()) {
      LogMsg(2, "No REST endpoint defined; skipping...", LogTagInfo, area);
      LogMsg(9, "END", LogTagExit, area);
      return;
    }
    TDeliveryEvents events;
    events.OnStep = [&](const std::string& AStep) {
      step = AStep;
      LogMsg(9, step, LogTagInfo, area);
    };
    events.OnDelivered = [&](const std::string& AResponse) { DoStatus(step + " result: " + AResponse, 0); };
    try {
      DeliverFile(endpoint, AFilename, events);
    } catch (const EDeliveryFailed& e) {
      // A refused upload reports what the endpoint answered, as an accepted one does.
      if (step != "creating stream") DoStatus(step + " result: " + e.Reason, 0);
      throw;
    }
  } catch (const std::exception& e) {
    LogExc(e, area + " while " + step, "");
    throw;
  }
  LogMsg(9, "END", LogTagExit, area);
}

}  // namespace norvo
