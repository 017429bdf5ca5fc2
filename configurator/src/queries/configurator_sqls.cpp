#include "queries/configurator_sqls.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "forms/visual_utils.h"
#include "foundation/log_routines.h"
#include "retailpro/connector_sqls.h"

namespace norvo {
namespace {

// Opens a query on its own thread; the owner waits for Busy() to turn false, then calls Finish.
class TOpenThread {
 public:
  explicit TOpenThread(TNorvoDataset& AQry)
      : thread_([this, &AQry] {
          try {
            AQry.Open();
          } catch (const std::exception& e) {
            LogExc(e, "TOpenThread.Execute", "");
            error_ = std::current_exception();
          } catch (...) {
            error_ = std::current_exception();
          }
          busy_.store(false);
        }) {}
  ~TOpenThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool Busy() const { return busy_.load(); }
  // Joins the thread and raises the query's error, if any.
  void Finish() {
    thread_.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::atomic<bool> busy_{true};
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<TNorvoDataset> OpenQueryOnStores(TNorvoConnection* AConnection) {
  const std::string area = "OpenQueryOnStores";
  LogMsg(9, "BEGIN", LogTagEnter, area);
  try {
    auto query = std::make_unique<TNorvoDataset>(AConnection);
    if (RProSchemaVersion.empty()) GetRProVersion(AConnection, RProSchemaVersion, RProBuildVersion);
    query->SetSQL(kSQLStores);
    TOpenThread worker(*query);
    while (worker.Busy()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ProcessPendingEvents();
    }
    worker.Finish();
    LogMsg(9, "END", LogTagExit, area);
    return query;
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    throw;
  }
}

}  // namespace norvo
