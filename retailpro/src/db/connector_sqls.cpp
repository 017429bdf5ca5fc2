/*
 * Keeps one process-wide connection shared by reference count: GetSession opens it on first use
 * under SessionLock and counts each take, both in total and per thread, and ReleaseSession counts
 * down and deletes it when the total returns to zero. Each GetSession has to be paired with a
 * ReleaseSession on the same thread; a release without a matching take on that thread is logged
 * and changes nothing. The remaining functions each run one fixed query on a given connection
 * through ReadFirstRow and copy fields of its first row into their outputs or into LocalUPC.
 */
#include "retailpro/connector_sqls.h"

#include <map>
#include <memory>
#include <thread>

#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "retailpro/database_settings.h"
#include "retailpro/oracle_session.h"

namespace norvo {

// Guards SharedSession, SessionRefCount and the per-thread holdings; GetSession and ReleaseSession
// change them only while holding it.
TMutex SessionLock;
// Set only after a newly built connection has opened; deleted and reset to null when the reference
// count returns to zero.
TNorvoConnection* SharedSession = nullptr;
// Always equals the sum of the per-thread counts in Holdings(), because both are raised and
// lowered together.
int SessionRefCount = 0;
// Read only when a new session is opened, so a change takes effect once the count has dropped to
// zero and the next GetSession opens a fresh connection.
std::string DBHost;
std::string RProSchemaVersion;
std::string RProBuildVersion;
bool LocalUPC = false;

namespace {

// Sessions taken and not yet given back, per thread.
std::map<std::thread::id, int>& Holdings() REQUIRES(SessionLock) {
  // A function-local static, created on first use; it is only reached with SessionLock held.
  static std::map<std::thread::id, int> holdings;
  return holdings;
}

void Info(int level, const std::string& msg, const char* area) { LogMsg(level, msg, LogTagInfo, area); }

// Runs a query of one row on the connection, hands the dataset to read, closes and frees it.
template <typename Reader>
void ReadFirstRow(TNorvoConnection* connection, const char* sql, Reader read) {
  // If Open or the reader throws, the exception propagates and the unique_ptr still frees the
  // dataset, whose destructor closes it.
  auto query = std::make_unique<TNorvoDataset>(connection);
  query->AddSQL(sql);
  query->Open();
  read(*query);
  try {
    query->Close();
  } catch (...) {
    // The rows are read; a failed close takes nothing from them.
  }
}

}  // namespace

TNorvoConnection* GetSession() {
  static const char* const kArea = "GetSession";
  LogMsg(9, "BEGIN", LogTagEnter, kArea);
  TNorvoConnection* result = nullptr;
  {
    TMutexLock lock(SessionLock);
    // An existing session is handed out as is; the connection settings are not read again.
    if (SharedSession) {
      Info(9, "Session already exists, exiting", kArea);
    } else {
      Info(9, "Instantiating session", kArea);
      // Held in a unique_ptr so that a failed Open deletes the connection on the rethrow;
      // SharedSession stays null and the next call tries again.
      auto session = std::make_unique<TNorvoConnection>();
      try {
        Info(9, "Connecting session", kArea);
        session->SetConnectionString(SessionConnectionString(DBHost, kArea));
        session->SetLoginPrompt(false);
        session->SetConnectionTimeout(ConnectTimeoutSetting());
        session->SetCommandTimeout(CommandTimeoutSetting());
        session->Open();
        Info(9, "Session connected", kArea);
      } catch (const std::exception& e) {
        LogExc(e, kArea);
        throw;
      }
      // Ownership passes to SharedSession only after Open has succeeded.
      SharedSession = session.release();
    }
    Info(9, "Incrementing session reference counter", kArea);
    ++SessionRefCount;
    // The per-thread count lets ReleaseSession tell a real release from one by a thread that never
    // took a session.
    ++Holdings()[std::this_thread::get_id()];
    result = SharedSession;
  }
  LogMsg(9, "END", LogTagExit, kArea);
  return result;
}

void ReleaseSession() {
  static const char* const kArea = "ReleaseSession";
  LogMsg(9, "BEGIN", LogTagEnter, kArea);
  try {
    TMutexLock lock(SessionLock);
    Info(9, "Decrementing session reference counter", kArea);
    auto& holdings = Holdings();
    const auto it = holdings.find(std::this_thread::get_id());
    if (it == holdings.end() || it->second <= 0 || SessionRefCount <= 0) {
      // Nothing to give back here: counting down would free a session that others still use.
      LogMsg(1, "ReleaseSession without a matching GetSession on this thread; the session reference counter stays at " +
                    std::to_string(SessionRefCount),
             LogTagWarning, kArea);
    } else {
      // The entry is erased at zero so threads that have given back everything leave nothing in
      // the map.
      if (--it->second == 0) holdings.erase(it);
      --SessionRefCount;
      if (SessionRefCount == 0) {
        Info(9, "Session reference counter is zero, freeing session...", kArea);
        TNorvoConnection* session = SharedSession;
        SharedSession = nullptr;
        // Deleted while the lock is still held, so no GetSession can hand out this pointer in the
        // meantime.
        delete session;
      } else {
        Info(9, "Session reference counter not zero, exiting...", kArea);
      }
    }
  } catch (const std::exception& e) {
    LogExc(e, kArea);
    throw;
  }
  LogMsg(9, "END", LogTagExit, kArea);
}

void GetRProVersion(TNorvoConnection* AConnection, std::string& ASchemaVersion, std::string& ABuildVersion) {
  static const char* const kArea = "GetRProVersion";
  LogMsg(9, "BEGIN", LogTagEnter, kArea);
  try {
    // The schema version comes from the component_type column, the build version from the version
    // column.
    ReadFirstRow(AConnection, kSQLGetRProVersion, [&](TNorvoDataset& q) {
      ASchemaVersion = q.FieldByName("component_type").AsString();
      ABuildVersion = q.FieldByName("version").AsString();
    });
    LogMsg(2, "Schema version = " + ASchemaVersion, LogTagInfo, "");
    LogMsg(2, "Build version  = " + ABuildVersion, LogTagInfo, "");
  } catch (const std::exception& e) {
    LogExc(e, kArea);
    throw;
  }
  LogMsg(9, "END", LogTagExit, kArea);
}

TDateTime GetDatabaseNow(TNorvoConnection* AConnection) {
  TDateTime now = 0;
  ReadFirstRow(AConnection, kSQLDatabaseNow, [&](TNorvoDataset& q) { now = q.Fields(0).AsDateTime(); });
  // A null value or an empty result both read as 0 through AsDateTime, so either one ends up as
  // this error.
  if (now <= 0) throw EDatabaseError("The database did not tell its date and time");
  return now;
}

void GetSbsAndStoreNo(TNorvoConnection* AConnection, int& ASbsNo, int& AStoreNo) {
  static const char* const kArea = "GetSbsAndStoreNo";
  LogMsg(9, "BEGIN", LogTagEnter, kArea);
  try {
    ReadFirstRow(AConnection, kSQLGetSbsAndStoreNo, [&](TNorvoDataset& q) {
      // without a local controller row the fields are null, and "" is no integer
      ASbsNo = StrToInt(q.FieldByName("sbsno").AsString());
      AStoreNo = StrToInt(q.FieldByName("storeno").AsString());
    });
  } catch (const std::exception& e) {
    LogExc(e, kArea);
    throw;
  }
  LogMsg(9, "END", LogTagExit, kArea);
}

bool DoesLocalUPCExist(TNorvoConnection* AConnection) {
  static const char* const kArea = "DoesLocalUPCExist";
  LogMsg(9, "BEGIN", LogTagEnter, kArea);
  // Reset first, so that any failure below leaves the flag false.
  LocalUPC = false;
  try {
    // The reader does nothing: the test is only whether the query opens, so any exception,
    // whatever its cause, counts as no local UPC.
    ReadFirstRow(AConnection, kSQLDoesLocalUPCExist, [](TNorvoDataset&) {});
    LocalUPC = true;
  } catch (...) {
    // an older schema without the column
  }
  LogMsg(9, "END", LogTagExit, kArea);
  return LocalUPC;
}

}  // namespace norvo
