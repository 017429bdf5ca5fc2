#pragma once

// The embedded Retail Pro 9 demo database: every table and column the connector reads, in SQLite,
// filled with deterministic synthetic data. The tests, the demo and the benchmarks build it with
// CreateDemoDatabase (or the program norvo-demo-db); the same options always give the same rows.
//
// Declared column types follow Oracle (NUMBER(p,s), VARCHAR2(n), DATE), so that the SQLite driver
// hands each column out with the field type the export rules need. Dates are stored as texts
// "yyyy-mm-dd hh:nn:ss".
//
// Reference rows (subsidiaries, stores, the controller, the version table, lookup tables) are fixed.
// With SeedRows, a set of rows that each expose a behaviour is added (constants below).

#include <cstdint>
#include <map>
#include <string>

#include "retailpro/oracle_sql_functions.h"

namespace norvo {

struct TDemoDatabaseOptions {
  // Inventory items (rows of "inventory"; each has an invn_sbs row in subsidiary 1, every fifth one
  // in subsidiary 2 as well).
  std::int64_t Items = 60;
  // Customers and invoices; -1 derives them from Items (a tenth and a fifth, at least 20 each).
  std::int64_t Customers = -1;
  std::int64_t Invoices = -1;
  // Adds the seed rows below.
  bool SeedRows = true;
  // False builds an older schema whose invn_sbs has no local_upc column.
  bool LocalUPC = true;
  std::uint64_t Seed = 20240131;
};

// Rows written per table.
using TDemoDatabaseCounts = std::map<std::string, std::int64_t>;

// Creates the database file (replacing one that exists) and returns the rows written per table.
// Raises EDatabaseError when the file cannot be written.
TDemoDatabaseCounts CreateDemoDatabase(const std::string& path, const TDemoDatabaseOptions& options = {});

// The SQL that creates the tables (without data), for the options' schema variant.
std::string DemoDatabaseSchemaSQL(const TDemoDatabaseOptions& options = {});

// ---- fixed reference data ----
// Subsidiaries 1 ("Main Subsidiary") and 2 ("Second Subsidiary"); active stores 1.1, 1.2, 2.1, 2.2
// and an inactive store 1.3; the local controller is subsidiary 1, store 1.
inline constexpr int kDemoLocalSbsNo = 1;
inline constexpr int kDemoLocalStoreNo = 1;
// version: component 0 and 1.
inline constexpr const char* kDemoSchemaComponent = "RPRO9 SCHEMA";
inline constexpr const char* kDemoBuildVersion = "9.30.3.345";   // component 0
inline constexpr const char* kDemoClientVersion = "9.20.1.200";  // component 1

// Generic identifiers: item_sid = kDemoItemSidBase + i (i from 1), cust_sid = kDemoCustSidBase + i,
// invc_sid = kDemoInvcSidBase + i.
inline constexpr std::int64_t kDemoItemSidBase = 1000000000000000000;
inline constexpr std::int64_t kDemoCustSidBase = 2000000000000000000;
inline constexpr std::int64_t kDemoInvcSidBase = 3000000000000000000;
// The sid sequence of cms_common.GetSid() starts above them: its first identifier is one more.
inline constexpr std::int64_t kDemoSidSequenceStart = 4000000000000000000;
// Employees 1 to 20, "Employee <n>"; employee kDemoSeedEmployeeId is "Pat O'Clerk".
inline constexpr int kDemoEmployees = 20;
inline constexpr int kDemoSeedEmployeeId = 7;

// ---- seed rows ----
// The last-run time the modified dates of the seed rows are placed around.
inline constexpr TOraDate kDemoLastRun{2024, 1, 31, 8, 0, 0};
// Items of subsidiary 1 (all active):
// invn_sbs_qty rows for stores 1 and 2, two invn_sbs_price rows at price level 1 (two seasons).
inline constexpr std::int64_t kSeedItemMultiRow = 900000000000000001;
// modified_date one second before, at, one second after the last-run time, and later the same day.
inline constexpr std::int64_t kSeedItemBeforeLastRun = 900000000000000002;
inline constexpr std::int64_t kSeedItemAtLastRun = 900000000000000003;
inline constexpr std::int64_t kSeedItemAfterLastRun = 900000000000000004;
inline constexpr std::int64_t kSeedItemSameDayLater = 900000000000000005;
// Null decimals (cost, price, qty...) and null texts (alu, descriptions...).
inline constexpr std::int64_t kSeedItemNulls = 900000000000000006;
// cost 12.3456, description1 = kSeedMarkupText, description2 = kSeedDateLikeText.
inline constexpr std::int64_t kSeedItemMarkup = 900000000000000007;
inline constexpr const char* kSeedMarkupText = "Tom & Jerry <b>\"big\"</b> C:\\temp\r\nsecond line";
inline constexpr const char* kSeedDateLikeText = "01/02/03";
// Customers of subsidiary 1, store 1: one without address number 1 (addresses 2 and 3 only), one
// with addresses 1, 2 and 3, one whose first name is kSeedMarkupText.
inline constexpr std::int64_t kSeedCustNoAddress1 = 900000000000000101;
inline constexpr std::int64_t kSeedCustManyAddresses = 900000000000000102;
inline constexpr std::int64_t kSeedCustMarkup = 900000000000000103;
// Invoices at store 1 of each subsidiary, clerk and modifier kDemoSeedEmployeeId, modified after
// the last-run time.
inline constexpr std::int64_t kSeedInvoiceSbs1Store1 = 900000000000000201;
inline constexpr std::int64_t kSeedInvoiceSbs2Store1 = 900000000000000202;

}  // namespace norvo
