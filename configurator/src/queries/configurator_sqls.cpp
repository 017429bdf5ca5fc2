/*
 * Opens the store and inventory queries on a TNorvoConnection. The stores query opens on a
 * TOpenThread while the calling thread sleeps in 10 ms steps and processes pending events. Finish
 * then joins the thread and rethrows any query error, and ReadStores copies every row. The
 * inventory query picks its text by build version and a probed local UPC flag, binds subsidiary
 * and store, and opens on the calling thread. Both fill the RPro version globals when empty, and
 * both log and rethrow exceptions.
 */
#include "queries/configurator_sqls.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "ui/visual_utils.h"
#include "foundation/log_routines.h"
#include "connector/connector_common.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "retailpro/connector_sqls.h"

namespace norvo {
namespace {

// Opens a query on its own thread; the owner waits for Busy() to turn false, then calls Finish.
class TOpenThread {
 public:
  // thread_ is the last member declared, so busy_ and error_ are constructed before the lambda
  // starts running.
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
          // busy_ turns false only after error_ is set, so an owner that sees Busy() false also
          // sees the error.
          busy_.store(false);
        }) {}
  // Joining here keeps a pending thread from terminating the program when an exception leaves the
  // owner before Finish.
  ~TOpenThread() {
    if (thread_.joinable()) thread_.join();
  }
  bool Busy() const { return busy_.load(); }
  // Joins the thread and raises the query's error, if any.
  void Finish() {
    // Call this only once: a second join on the same thread throws std::system_error.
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
    // worker refers to *query; query is declared first, so it is destroyed after the worker is
    // joined.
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

std::vector<TStoreInfo> ReadStores(TNorvoConnection* AConnection) {
  std::unique_ptr<TNorvoDataset> query = OpenQueryOnStores(AConnection);
  std::vector<TStoreInfo> stores;
  while (!query->Eof()) {
    // The initializer follows TStoreInfo's member order: SbsNo, SbsName, StoreNo, StoreCode,
    // StoreName.
    stores.push_back({query->FieldByName("sbs_no").AsString(), query->FieldByName("sbs_name").AsString(),
                      query->FieldByName("store_no").AsString(), query->FieldByName("store_code").AsString(),
                      query->FieldByName("store_name").AsString()});
    query->Next();
  }
  return stores;
}

std::string InventorySQL(const std::string& ABuildVersion, bool ALocalUPC) {
  // Both A and B name invn_sbs.local_upc; a schema without it gets C whatever its version.
  if (!ALocalUPC) {
    // C is B with two substrings replaced; the replacement only works while B contains these exact
    // texts.
    return ReplaceAll(ReplaceAll(kSQLInventoryB, "invsbs.local_upc as local_upc", "inv.upc as local_upc"),
                      "order by invsbs.vend_code asc, invsbs.local_upc asc", "order by invsbs.vend_code asc, inv.upc asc");
  }
  // This is a prefix test on three characters: "9.3.1" gets A, "9.4" gets B, and an empty version
  // gets B.
  if (ABuildVersion.compare(0, 3, "9.3") == 0) return kSQLInventoryA;
  return kSQLInventoryB;
}

namespace {
// The session whose schema was probed for the local UPC column (its address and its connection
// string: a later session may be given the same address).
const TNorvoConnection* ProbedSession = nullptr;
std::string ProbedConnection;
}  // namespace

std::unique_ptr<TNorvoDataset> OpenQueryOnInventory(TNorvoConnection* AConnection, int ASbsNo, int AStoreNo,
                                                    TDateTime ASince) {
  const std::string area = "OpenQueryOnInventory";
  auto info = [&area](const std::string& AText) { LogMsg(9, AText, LogTagInfo, area); };
  LogMsg(9, "BEGIN", LogTagEnter, area);
  try {
    LogValue(9, "ASbsNo", std::to_string(ASbsNo), 20, LogTagInfo, area);
    LogValue(9, "AStoreNo", std::to_string(AStoreNo), 20, LogTagInfo, area);
    LogValue(9, "ASince", FormatDateTime("mm/dd/yyyy hh:nn:ss", ASince), 20, LogTagInfo, area);
    info("Instantiating Oracle dataset");
    auto query = std::make_unique<TNorvoDataset>(AConnection);
    if (RProSchemaVersion.empty()) {
      info("Retrieving RPro version");
      GetRProVersion(AConnection, RProSchemaVersion, RProBuildVersion);
    }
    // The probe runs again when either the session address or its connection string differs;
    // LocalUPC is then read as the probe left it.
    if (ProbedSession != AConnection || ProbedConnection != AConnection->ConnectionString()) {
      DoesLocalUPCExist(AConnection);
      ProbedSession = AConnection;
      ProbedConnection = AConnection->ConnectionString();
    }
    query->SetSQL(InventorySQL(RProBuildVersion, LocalUPC));
    // All three placeholders receive the same subsidiary number.
    for (const char* name : {"sbs_no1", "sbs_no2", "sbs_no3"}) query->ParamByName(name).SetInteger(ASbsNo);
    query->ParamByName("store_no").SetInteger(AStoreNo);
    if (DebugMode) info("SQL: [" + query->SQLText() + "]");
    info("opening result set");
    query->Open();
    info("result set open.");
    LogMsg(9, "END", LogTagExit, area);
    return query;
  } catch (const std::exception& e) {
    LogExc(e, area, "");
    throw;
  }
}

}  // namespace norvo
