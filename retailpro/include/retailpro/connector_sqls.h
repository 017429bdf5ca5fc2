#pragma once

// The one database session that the connector's scheduler, its feed processors and the
// configurator share, reference-counted, and the fixed queries the connector runs at start-up.
//
// Every user takes the session with GetSession and gives it back with ReleaseSession; the first
// taker creates and connects it, the last giver frees it. The count is kept per thread: a release
// on a thread that holds no session is logged and changes nothing, so it can neither drive the
// count below zero nor free a session another holder still uses.

#include <string>

#include "foundation/mutex.h"
#include "retailpro/norvo_connection.h"

namespace norvo {

// Guards SharedSession and SessionRefCount.
extern TMutex SessionLock;
// The shared session; nullptr when none. The configurator reads it directly.
extern TNorvoConnection* SharedSession GUARDED_BY(SessionLock);
// Number of GetSession calls not yet matched by ReleaseSession (never below zero).
extern int SessionRefCount GUARDED_BY(SessionLock);
// The values below are process-wide; only the thread that works with the shared session (the
// service thread, or the configurator's GUI thread) reads or writes them, and never while
// another thread may: they are not guarded.
//
// Database host of the shared session; empty selects the tnsnames route. The configurator's
// "Reconnect" sets it.
extern std::string DBHost;
// The Retail Pro version texts: read by the service's start-up database check and by the
// configurator's inventory query.
extern std::string RProSchemaVersion;
extern std::string RProBuildVersion;
// True when the probe of DoesLocalUPCExist succeeded.
extern bool LocalUPC;

// Creates and connects the session when there is none, counts one more user, returns it.
// Raises (after logging) when the session cannot be created or connected; nothing is left behind.
TNorvoConnection* GetSession();
// Counts one user less; the last one frees the session.
void ReleaseSession();

// The first row of the Retail Pro version table: component_type and version.
void GetRProVersion(TNorvoConnection* AConnection, std::string& ASchemaVersion, std::string& ABuildVersion);
// The local controller's subsidiary and store; raises when there is no local controller row.
void GetSbsAndStoreNo(TNorvoConnection* AConnection, int& ASbsNo, int& AStoreNo);
// Whether invn_sbs has a local_upc column; sets LocalUPC. Never raises.
bool DoesLocalUPCExist(TNorvoConnection* AConnection);

// The database's own clock (its local date and time, whole seconds). The database stamps the rows'
// modified dates, so a read's start is measured on this clock, not the program's.
TDateTime GetDatabaseNow(TNorvoConnection* AConnection);

// The fixed SQL texts.
inline constexpr const char* kSQLGetRProVersion =
    "select v.component_type, v.version from version v where v.component_id in ( 0, 1 ) order by v.component_id";
inline constexpr const char* kSQLGetSbsAndStoreNo =
    "select sbs_no as sbsno, store_no as storeno from controller where is_local=1";
inline constexpr const char* kSQLDoesLocalUPCExist = "select local_upc from invn_sbs where rownum=1";
inline constexpr const char* kSQLDatabaseNow = "select sysdate as now from dual";

}  // namespace norvo
