/*
 * Builds a demo SQLite database shaped like an Oracle retail schema and fills it with rows derived
 * from a seed, so the same options give the same data. kDemoTables lists each table's columns with
 * Oracle types. ParseColumns turns each list into typed columns, used both for the schema's create
 * statements and by TInserter. TInserter prepares one insert per table and binds either generic
 * values computed by Mix from a row key or chosen values by column name. CreateDemoDatabase writes
 * into a temporary file, inserts reference data, items, customers, invoices and orders in one
 * transaction, adds indexes, recounts rows and renames the file into place.
 */
#include "retailpro/demo_database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "retailpro/database_driver.h"
#include "retailpro/oracle_sql_functions.h"

namespace norvo {

namespace {

// One table of the demo schema. Columns is split by ParseColumns; commas inside parentheses, as in
// "NUMBER(16,4)", do not split it.
struct TDemoTable {
  const char* Name;
  const char* Columns;  // "name TYPE, name TYPE, ..."
};

// Every table and column the connector reads (and the configurator's preview); Oracle's types.
const TDemoTable kDemoTables[] = {
    {"version",
     "component_id NUMBER(5), component_type VARCHAR2(30), version VARCHAR2(30)"
    },
    {"controller",
     "is_local NUMBER(1), sbs_no NUMBER(5), store_no NUMBER(5)"
    },
    {"subsidiary",
     "item_sid_src NUMBER(5), master NUMBER(1), sbs_name VARCHAR2(60), sbs_no NUMBER(5), "
     "style_def VARCHAR2(60)"
    },
    {"store",
     "active NUMBER(1), sbs_no NUMBER(5), store_code VARCHAR2(5), store_name VARCHAR2(60), "
     "store_no NUMBER(5)"
    },
    {"inventory",
     "item_sid NUMBER(19), upc NUMBER(18), use_qty_decimals NUMBER(5)"
    },
    {"invn_sbs",
     "active NUMBER(1), alu VARCHAR2(20), attr VARCHAR2(8), catalog_id NUMBER(5), cms NUMBER(1), "
     "comm_code NUMBER(5), cost NUMBER(16,4), created_date DATE, currency_id NUMBER(5), "
     "dcs_code VARCHAR2(9), description1 VARCHAR2(60), description2 VARCHAR2(60), "
     "description3 VARCHAR2(60), description4 VARCHAR2(60), dim_unit VARCHAR2(10), "
     "discont_date DATE, eci_flag NUMBER(1), ext_flag NUMBER(1), fc_cost NUMBER(16,4), "
     "flag NUMBER(5), fst_price NUMBER(16,4), fst_rcvd_date DATE, height NUMBER(16,4), "
     "item_no NUMBER(10), item_note VARCHAR2(60), item_sid NUMBER(19), item_state NUMBER(5), "
     "keyitem_group_id NUMBER(5), kit_type NUMBER(5), length NUMBER(16,4), "
     "local_upc VARCHAR2(20), lst_rcvd_cost NUMBER(16,4), lst_rcvd_date DATE, lst_sold_date DATE, "
     "markdown_price NUMBER(16,4), marked_date DATE, max_disc_perc1 NUMBER(16,4), "
     "max_disc_perc2 NUMBER(16,4), min_ord_qty NUMBER(16,4), modified_date DATE, "
     "oversized_item NUMBER(1), print_tag NUMBER(1), prod_cost NUMBER(16,4), "
     "qty_per_case NUMBER(16,4), range_id NUMBER(5), regional NUMBER(1), sbs_no NUMBER(5), "
     "scale_no NUMBER(5), sched_no NUMBER(5), sellable_date DATE, ship_method VARCHAR2(10), "
     "ship_weight1 NUMBER(16,4), ship_weight2 NUMBER(16,4), siz VARCHAR2(8), spif NUMBER(16,4), "
     "style_sid NUMBER(19), tag_id NUMBER(5), tax_code NUMBER(5), text1 VARCHAR2(60), "
     "text10 VARCHAR2(60), text2 VARCHAR2(60), text3 VARCHAR2(60), text4 VARCHAR2(60), "
     "text5 VARCHAR2(60), text6 VARCHAR2(60), text7 VARCHAR2(60), text8 VARCHAR2(60), "
     "text9 VARCHAR2(60), trade_disc_perc NUMBER(16,4), udf1_date DATE, udf2_value VARCHAR2(60), "
     "unorderable NUMBER(1), vend_code VARCHAR2(6), vend_lead_time NUMBER(5), "
     "vend_list_cost NUMBER(16,4), weight_unit VARCHAR2(10), width NUMBER(16,4)"
    },
    {"invn_sbs_qty",
     "item_sid NUMBER(19), max_qty NUMBER(16,4), min_qty NUMBER(16,4), minmax_begin_date DATE, "
     "minmax_end_date DATE, new_max_qty NUMBER(16,4), new_min_qty NUMBER(16,4), "
     "onorder_qty NUMBER(16,4), qty NUMBER(16,4), rcvd_qty NUMBER(16,4), sbs_no NUMBER(5), "
     "sold_qty NUMBER(16,4), store_no NUMBER(5), transfer_in_qty NUMBER(16,4), "
     "transfer_out_qty NUMBER(16,4)"
    },
    {"invn_sbs_price",
     "item_sid NUMBER(19), price NUMBER(16,4), price_lvl NUMBER(5), sbs_no NUMBER(5), "
     "season_sid NUMBER(19)"
    },
    {"invn_sbs_suppl_udf_v",
     "aux3_value VARCHAR2(60), aux3_value_id NUMBER(10), aux4_value VARCHAR2(60), "
     "aux4_value_id NUMBER(10), aux5_value VARCHAR2(60), aux5_value_id NUMBER(10), "
     "aux6_value VARCHAR2(60), aux6_value_id NUMBER(10), aux7_value VARCHAR2(60), "
     "aux7_value_id NUMBER(10), aux8_value VARCHAR2(60), aux8_value_id NUMBER(10), "
     "item_sid NUMBER(19), sbs_no NUMBER(5), udf3_value VARCHAR2(60), udf3_value_id NUMBER(10), "
     "udf4_value VARCHAR2(60), udf4_value_id NUMBER(10), udf5_value VARCHAR2(60), "
     "udf5_value_id NUMBER(10), udf6_value VARCHAR2(60), udf6_value_id NUMBER(10)"
    },
    {"invn_style",
     "style_code VARCHAR2(20), style_sid NUMBER(19)"
    },
    {"dcs",
     "c_name VARCHAR2(60), d_long_name VARCHAR2(60), d_name VARCHAR2(60), dcs_code VARCHAR2(9), "
     "s_name VARCHAR2(60)"
    },
    {"vendor",
     "vend_code VARCHAR2(6), vend_name VARCHAR2(60)"
    },
    {"currency",
     "currency_id NUMBER(5), currency_name VARCHAR2(60)"
    },
    {"scale",
     "sbs_no NUMBER(5), scale_name VARCHAR2(60), scale_no NUMBER(5)"
    },
    {"scale_attr",
     "attr VARCHAR2(8), ord NUMBER(5), scale_id NUMBER(5)"
    },
    {"scale_size",
     "ord NUMBER(5), scale_id NUMBER(5), siz VARCHAR2(8)"
    },
    {"tax_code",
     "sbs_no NUMBER(5), tax_code NUMBER(5), tax_name VARCHAR2(60)"
    },
    {"customer",
     "accept_checks NUMBER(1), active NUMBER(1), allow_email NUMBER(1), allow_phone NUMBER(1), "
     "allow_post NUMBER(1), ar_flag NUMBER(1), archived NUMBER(1), begin_date DATE, "
     "check_limit NUMBER(16,4), company_id NUMBER(5), controller NUMBER(5), created_date DATE, "
     "createdby_id NUMBER(10), credit_limit NUMBER(16,4), credit_used NUMBER(16,4), "
     "cust_class VARCHAR2(8), cust_id NUMBER(10), cust_sid NUMBER(19), cust_type NUMBER(5), "
     "disc_perc_upper_limit NUMBER(16,4), email_addr VARCHAR2(60), end_date DATE, "
     "first_name VARCHAR2(60), full_name_search VARCHAR2(60), household_code VARCHAR2(60), "
     "info1 VARCHAR2(60), info2 VARCHAR2(60), last_name VARCHAR2(60), mark1 VARCHAR2(60), "
     "mark2 VARCHAR2(60), max_disc_perc NUMBER(16,4), modified_date DATE, "
     "modifiedby_id NUMBER(10), notes VARCHAR2(2000), orig_controller NUMBER(5), "
     "price_lvl NUMBER(5), primary_clerk NUMBER(10), region_id NUMBER(5), sbs_no NUMBER(5), "
     "sec_lvl NUMBER(5), sector_id NUMBER(5), shipping_priority NUMBER(5), station NUMBER(5), "
     "status NUMBER(5), store_no NUMBER(5), tax_area2_id NUMBER(5), tax_area_id NUMBER(5), "
     "term_type NUMBER(5), udf1_date DATE, udf2_date DATE"
    },
    {"cust_address",
     "addr_no NUMBER(5), addr_type_id NUMBER(5), address1 VARCHAR2(60), address2 VARCHAR2(60), "
     "address3 VARCHAR2(60), address4 VARCHAR2(60), address5 VARCHAR2(60), address6 VARCHAR2(60), "
     "country_id NUMBER(5), cust_sid NUMBER(19), phone1 VARCHAR2(60), phone2 VARCHAR2(60), "
     "zip VARCHAR2(60)"
    },
    {"country",
     "country_code VARCHAR2(60), country_id NUMBER(5), country_name VARCHAR2(60)"
    },
    {"cust_company",
     "company_id NUMBER(5), company_name VARCHAR2(60)"
    },
    {"cust_class",
     "cust_class VARCHAR2(8)"
    },
    {"price_level",
     "price_lvl NUMBER(5), price_lvl_name VARCHAR2(60)"
    },
    {"tax_area",
     "tax_area_id NUMBER(5), tax_area_name VARCHAR2(60)"
    },
    {"region",
     "region_id NUMBER(5), region_name VARCHAR2(60)"
    },
    {"rgn_sector",
     "sector_id NUMBER(5), sector_name VARCHAR2(60)"
    },
    {"employee",
     "empl_id NUMBER(10), empl_name VARCHAR2(60)"
    },
    {"invoice",
     "activity_perc NUMBER(16,4), activity_perc2 NUMBER(16,4), activity_perc3 NUMBER(16,4), "
     "activity_perc4 NUMBER(16,4), activity_perc5 NUMBER(16,4), addr_no NUMBER(5), "
     "al_extract_date DATE, al_post_date DATE, audited NUMBER(1), cashier_id NUMBER(10), "
     "clerk_id NUMBER(10), clerk_id2 NUMBER(10), clerk_id3 NUMBER(10), clerk_id4 NUMBER(10), "
     "clerk_id5 NUMBER(10), cms_post_date DATE, controller NUMBER(5), created_date DATE, "
     "createdby_id NUMBER(10), cust_fld VARCHAR2(60), cust_po_no VARCHAR2(60), "
     "cust_sid NUMBER(19), detax NUMBER(1), disc_amt NUMBER(16,4), disc_perc NUMBER(16,4), "
     "disc_perc_spread NUMBER(16,4), disc_reason_id NUMBER(5), doc_reason_id NUMBER(5), "
     "drawer_no NUMBER(5), elapsed_time DATE, fiscal_doc_id VARCHAR2(40), held NUMBER(1), "
     "hisec_type NUMBER(5), invc_no NUMBER(10), invc_sid NUMBER(19), invc_type NUMBER(5), "
     "modified_date DATE, modifiedby_id NUMBER(10), orig_controller NUMBER(5), "
     "orig_station NUMBER(5), orig_store_no NUMBER(5), over_tax_perc NUMBER(16,4), "
     "over_tax_perc2 NUMBER(16,4), post_date DATE, proc_status NUMBER(5), "
     "ref_invc_sid NUMBER(19), rounding_offset NUMBER(16,4), sbs_no NUMBER(5), "
     "ship_perc NUMBER(16,4), shipto_addr_no NUMBER(5), shipto_cust_sid NUMBER(19), "
     "so_no NUMBER(10), so_sid NUMBER(19), sobloc_id NUMBER(5), st_customer_lookup VARCHAR2(60), "
     "station NUMBER(5), status NUMBER(5), store_no NUMBER(5), subloc_code VARCHAR2(60), "
     "tax_area2_id NUMBER(5), tax_area_id NUMBER(5), tax_reb_amt NUMBER(16,4), "
     "tax_reb_perc NUMBER(16,4), till_name VARCHAR2(60), tracking_no VARCHAR2(60), "
     "trans_disc_amt NUMBER(16,4), use_vat NUMBER(1), vat_options NUMBER(5), "
     "workstation NUMBER(5), ws_seq_no NUMBER(5)"
    },
    {"invc_tender",
     "amt NUMBER(16,4), auth VARCHAR2(60), avs_code VARCHAR2(60), balance_remaining NUMBER(16,4), "
     "base_given NUMBER(16,4), base_taken NUMBER(16,4), cardholder_name VARCHAR2(60), "
     "charge_disc_days NUMBER(5), charge_disc_perc NUMBER(16,4), charge_net_days NUMBER(5), "
     "crd_exp_month NUMBER(5), crd_exp_year NUMBER(5), crd_present NUMBER(1), crd_type NUMBER(5), "
     "currency_name VARCHAR2(60), doc_no NUMBER(10), eftdata0 VARCHAR2(60), "
     "eftdata1 VARCHAR2(60), eftdata2 VARCHAR2(60), eftdata3 VARCHAR2(60), eftdata4 VARCHAR2(60), "
     "eftdata5 VARCHAR2(60), eftdata6 VARCHAR2(60), eftdata7 VARCHAR2(60), eftdata8 VARCHAR2(60), "
     "eftdata9 VARCHAR2(60), gft_crd_balance NUMBER(16,4), give_rate NUMBER(16,4), "
     "given NUMBER(16,4), invc_sid NUMBER(19), signature_map CLOB, take_rate NUMBER(16,4), "
     "taken NUMBER(16,4), transaction_id VARCHAR2(60)"
    },
    {"so",
     "active NUMBER(1), cancel_date DATE, sbs_no NUMBER(5), so_sid NUMBER(19), so_type NUMBER(5), "
     "status NUMBER(5), store_no NUMBER(5)"
    },
    {"so_item",
     "item_sid NUMBER(19), ord_qty NUMBER(16,4), sent_qty NUMBER(16,4), so_sid NUMBER(19)"
    },
    {"tord",
     "active NUMBER(1), held NUMBER(1), sbs_no NUMBER(5), store_no NUMBER(5), to_sid NUMBER(19)"
    },
    {"tord_item",
     "item_pos NUMBER(5), item_sid NUMBER(19), to_sid NUMBER(19)"
    },
    {"tord_qty",
     "item_pos NUMBER(5), ord_qty NUMBER(16,4), sent_qty NUMBER(16,4), store_no NUMBER(5), "
     "to_sid NUMBER(19)"
    },
    {"invc_item",
     "disc_reason_id NUMBER(5), invc_sid NUMBER(19), item_sid NUMBER(19), "
     "shipto_cust_sid NUMBER(19), so_sid NUMBER(19)"
    },
    {"disc_reason",
     "disc_reason_id NUMBER(5), sbs_no NUMBER(5)"
    },
    {"cust_suppl",
     "cust_sid NUMBER(19), udf_id NUMBER(5)"
    },
    {"udf",
     "sbs_no NUMBER(5), udf_id NUMBER(5), udf_type NUMBER(5)"
    },
};

// The one column the seed rows of older schemas lack.
constexpr const char* kLocalUPCColumn = "local_upc";

// Deterministic 64-bit mixing: equal inputs give equal outputs, so each generated value depends
// only on the seed and the row or column it is for.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Chosen by ParseColumns from the declared type; decides how Generic fills a column.
enum class TColKind { Flag, Integer, BigInteger, Decimal, Date, Text };

struct TCol {
  std::string Name;
  std::string Type;
  TColKind Kind = TColKind::Text;
  int Length = 0;
};

std::vector<TCol> ParseColumns(const TDemoTable& t, const TDemoDatabaseOptions& o) {
  std::vector<TCol> cols;
  std::string_view rest = t.Columns;
  while (!rest.empty()) {
    // split at ", " outside parentheses
    size_t depth = 0, i = 0;
    for (; i < rest.size(); ++i) {
      if (rest[i] == '(') ++depth;
      if (rest[i] == ')') --depth;
      if (rest[i] == ',' && depth == 0) break;
    }
    std::string_view item = rest.substr(0, i);
    // After the last item no comma is found, rest becomes empty and the loop ends.
    rest = i < rest.size() ? rest.substr(i + 1) : std::string_view();
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    // The name is the text before the first blank and the type is the rest; "cost NUMBER(16,4)"
    // gives name "cost" and type "NUMBER(16,4)".
    const size_t blank = item.find(' ');
    TCol c;
    c.Name = std::string(item.substr(0, blank));
    c.Type = std::string(item.substr(blank + 1));
    // Skipping the column here drops it from the table and from every insert, so a schema without
    // local_upc is built consistently.
    if (!o.LocalUPC && std::strcmp(t.Name, "invn_sbs") == 0 && c.Name == kLocalUPCColumn) continue;
    int size = 0, precision = 0, scale = 0;
    const TFieldType ft = FieldTypeOfDeclaredType(c.Type, &size, &precision, &scale);
    // A date type gives Date. An integer type gives Flag at precision 1 and Integer otherwise. A
    // BCD type gives Decimal when it has a scale and BigInteger when it has none. Anything else is
    // Text.
    if (ft == ftDateTime)
      c.Kind = TColKind::Date;
    else if (ft == ftInteger)
      c.Kind = precision == 1 ? TColKind::Flag : TColKind::Integer;
    else if (ft == ftBCD || ft == ftFMTBcd)
      c.Kind = scale > 0 ? TColKind::Decimal : TColKind::BigInteger;
    else
      c.Kind = TColKind::Text;
    // Length is the declared size, or 4000 when the type reports none. Generic uses it to pick a
    // code or a phrase and to cut the text to fit.
    c.Length = size > 0 ? size : 4000;
    cols.push_back(c);
  }
  return cols;
}

// Runs one or more statements. The error names the SQL text that failed, and SQLite's own message
// from sqlite3_exec is preferred when there is one.
void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw EDatabaseError("Demo database: " + message + " in [" + sql + "]");
  }
}

// Runs an update of the seed rows that sets the markup text (?1) and the date-like text (?2) on the
// row whose key is ?3.
void SetSeedTexts(sqlite3* db, const char* sql, int64_t key) {
  // If preparing fails, rc is not SQLITE_DONE, so the same throw below reports it. The bound texts
  // are constants, so they are bound without copying.
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(st, 1, kSeedMarkupText, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, kSeedDateLikeText, -1, SQLITE_STATIC);
    sqlite3_bind_int64(st, 3, key);
    rc = sqlite3_step(st);
  }
  // The message is read before finalizing, which could change it.
  const std::string message = sqlite3_errmsg(db);
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) throw EDatabaseError("Demo database: " + message + " in [" + sql + "]");
}

// Pools of generic values, built once per database.
struct TPools {
  std::vector<std::string> Modified;  // 2023-01-01 .. 2024-06-30
  std::vector<std::string> Created;   // 2021-01-01 .. 2022-12-31
  std::vector<std::string> Phrases;
  std::vector<std::string> Codes;     // up to 6 characters

  // Builds 4096 dates for each range, and 1024 phrases and codes. Indexes into these pools come
  // from Mix values, so a pick depends only on the seed and the key.
  explicit TPools(uint64_t seed) {
    const double mod0 = OraDateToDays({2023, 1, 1, 0, 0, 0}), mod1 = OraDateToDays({2024, 6, 30, 23, 59, 59});
    const double cre0 = OraDateToDays({2021, 1, 1, 0, 0, 0}), cre1 = OraDateToDays({2022, 12, 31, 0, 0, 0});
    for (uint64_t i = 0; i < 4096; ++i) {
      // Multiplying the index by 7919 spreads neighbouring indexes before mixing. One hash serves
      // both dates: Modified takes it whole and Created takes it shifted right by 20.
      const uint64_t h = Mix(seed ^ (i * 7919));
      // The range length in whole seconds. h modulo it picks a second inside the range, which is
      // added back to the start as a fraction of a day.
      const int64_t secsMod = static_cast<int64_t>(h % static_cast<uint64_t>((mod1 - mod0) * 86400));
      const int64_t secsCre = static_cast<int64_t>((h >> 20) % static_cast<uint64_t>((cre1 - cre0) * 86400));
      Modified.push_back(StoredDateText(DaysToOraDate(mod0 + secsMod / 86400.0)));
      Created.push_back(StoredDateText(DaysToOraDate(cre0 + secsCre / 86400.0)));
    }
    static const char* const kAdjectives[] = {"Blue", "Classic", "Soft", "Large", "Organic", "Striped",
                                              "Vintage", "Slim", "Warm", "Bright", "Compact", "Deluxe"};
    static const char* const kNouns[] = {"Shirt", "Mug", "Lamp", "Jacket", "Notebook", "Scarf", "Kettle",
                                         "Sneaker", "Backpack", "Candle", "Blanket", "Watch", "Bottle"};
    for (uint64_t i = 0; i < 1024; ++i) {
      // A phrase is an adjective from h % 12, a noun from (h >> 8) % 13 and a number below 1000,
      // in the form "Warm Lamp 417".
      const uint64_t h = Mix(seed + 17 + i);
      Phrases.push_back(std::string(kAdjectives[h % 12]) + " " + kNouns[(h >> 8) % 13] + " " +
                        std::to_string(h % 1000));
      // Two capital letters from two slices of h, then four zero-padded digits: six characters in
      // all.
      char code[16];
      std::snprintf(code, sizeof code, "%c%c%04u", 'A' + static_cast<char>(h % 26),
                    'A' + static_cast<char>((h >> 5) % 26), static_cast<unsigned>((h >> 10) % 10000));
      Codes.push_back(code);
    }
  }
};

// Inserts rows into one table through one prepared statement. Callers bind values with Generic or
// by column, then call Insert. Bindings survive between rows, so a column not bound again keeps
// the previous row's value.
class TInserter {
 public:
  TInserter(sqlite3* db, const TDemoTable& t, const TDemoDatabaseOptions& o, const TPools& pools,
            TDemoDatabaseCounts& counts)
      : db_(db), name_(t.Name), cols_(ParseColumns(t, o)), pools_(pools), counts_(counts) {
    // One placeholder per parsed column, in column order, so a column's parameter index is its
    // position plus one. Col and Generic rely on this.
    std::string sql = "insert into " + name_ + " (";
    std::string marks;
    for (size_t i = 0; i < cols_.size(); ++i) {
      sql += (i ? ", " : "") + cols_[i].Name;
      marks += i ? ", ?" : "?";
    }
    sql += ") values (" + marks + ")";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
      throw EDatabaseError("Demo database: " + std::string(sqlite3_errmsg(db_)));
    // Creates the table's entry with zero rows, so every table that got an inserter is listed and
    // later recounted, even if it received no rows.
    counts_[name_] += 0;
  }
  ~TInserter() { sqlite3_finalize(stmt_); }
  TInserter(const TInserter&) = delete;
  TInserter& operator=(const TInserter&) = delete;

  // Parameter index of a column, 0 when the table has no such column (binding to 0 is ignored).
  int Col(const char* name) const {
    // the names are literals: remembered by address
    for (const auto& [literal, index] : known_)
      if (literal == name) return index;
    // The first column with the name wins. An unknown name gives 0, and that is cached too, so
    // repeated lookups of an absent column stay cheap.
    int index = 0;
    for (size_t i = 0; i < cols_.size() && !index; ++i)
      if (cols_[i].Name == name) index = static_cast<int>(i) + 1;
    // A name with the same text but a different address gets its own cache entry; both hold the
    // same index.
    known_.emplace_back(name, index);
    return index;
  }

  // Generic values for every column, derived from the row key.
  void Generic(uint64_t key) {
    // Every column gets a value, so named binds after Generic override only the columns that
    // matter. Each column's hash is Mix(key * 131 + i), so a row's values differ from column to
    // column and from key to key.
    for (size_t i = 0; i < cols_.size(); ++i) {
      const uint64_t h = Mix(key * 131 + i);
      const int p = static_cast<int>(i) + 1;
      switch (cols_[i].Kind) {
        case TColKind::Flag:
          // The low bit gives 0 or 1.
          sqlite3_bind_int(stmt_, p, static_cast<int>(h & 1));
          break;
        case TColKind::Integer:
          // Values 0 to 99.
          sqlite3_bind_int(stmt_, p, static_cast<int>(h % 100));
          break;
        case TColKind::BigInteger:
          // Values 0 to 999,999,999.
          sqlite3_bind_int64(stmt_, p, static_cast<int64_t>(h % 1000000000));
          break;
        case TColKind::Decimal:
          // Hundredths from 0.00 to 999.99; h % 100000 = 12345 binds 123.45.
          sqlite3_bind_double(stmt_, p, static_cast<double>(h % 100000) / 100.0);
          break;
        case TColKind::Date:
          // About one date in five is null (h % 5 == 0); the rest come from the Modified pool.
          if (h % 5 == 0)
            sqlite3_bind_null(stmt_, p);
          else
            BindStatic(p, pools_.Modified[(h >> 8) % pools_.Modified.size()]);
          break;
        case TColKind::Text:
          // About half of the texts are null (h % 10 below 5). Columns of length 8 or less get a
          // code, longer ones a phrase. The text is cut to Length, so a 5-character column gets
          // "AB123" from "AB1234".
          if (h % 10 < 5) {
            sqlite3_bind_null(stmt_, p);
          } else {
            const std::string& s = cols_[i].Length <= 8 ? pools_.Codes[(h >> 8) % pools_.Codes.size()]
                                                        : pools_.Phrases[(h >> 8) % pools_.Phrases.size()];
            BindStatic(p, std::string_view(s).substr(0, static_cast<size_t>(cols_[i].Length)));
          }
          break;
      }
    }
  }

  // Index 0 means the table lacks the column, and the call does nothing. This lets callers bind
  // local_upc whether or not the schema has it.
  void Int(int p, int64_t v) {
    if (p) sqlite3_bind_int64(stmt_, p, v);
  }
  void Real(int p, double v) {
    if (p) sqlite3_bind_double(stmt_, p, v);
  }
  // Copies the text, since the argument may be a temporary that dies before the step.
  void Text(int p, std::string_view v) {
    if (p) BindText(p, v);
  }
  // For pool texts only: bound without a copy.
  void Static(int p, std::string_view v) {
    if (p) BindStatic(p, v);
  }
  void Null(int p) {
    if (p) sqlite3_bind_null(stmt_, p);
  }
  // Dates are stored as text in StoredDateText's form.
  void Date(int p, const TOraDate& d) { Text(p, StoredDateText(d)); }
  // By name, for the small tables.
  void Int(const char* c, int64_t v) { Int(Col(c), v); }
  void Real(const char* c, double v) { Real(Col(c), v); }
  void Text(const char* c, std::string_view v) { Text(Col(c), v); }
  void Null(const char* c) { Null(Col(c)); }
  void Date(const char* c, const TOraDate& d) { Date(Col(c), d); }

  // sqlite3_reset keeps the bindings, so the next row starts with this row's values; the
  // cancel_date of every sales order depends on this. The per-table count goes up by one.
  void Insert() {
    if (sqlite3_step(stmt_) != SQLITE_DONE) throw EDatabaseError("Demo database: " + std::string(sqlite3_errmsg(db_)));
    sqlite3_reset(stmt_);
    ++counts_[name_];
  }

  const std::vector<TCol>& Columns() const { return cols_; }

 private:
  // A text of the pools, which outlive the statement.
  void BindStatic(int p, std::string_view v) {
    // SQLITE_STATIC makes SQLite read the caller's memory at step time, so the text must live
    // until Insert has run.
    sqlite3_bind_text(stmt_, p, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
  }
  void BindText(int p, std::string_view v) {
    sqlite3_bind_text(stmt_, p, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }

  sqlite3* db_;
  std::string name_;
  std::vector<TCol> cols_;
  // Pool texts are bound without copying, so the pools must outlive this inserter.
  const TPools& pools_;
  TDemoDatabaseCounts& counts_;
  sqlite3_stmt* stmt_ = nullptr;
  // Caches column lookups by the name's address, since callers pass string literals.
  mutable std::vector<std::pair<const char*, int>> known_;
};

// An unknown table name throws, so a misspelt name fails at once.
const TDemoTable& Table(const char* name) {
  for (const TDemoTable& t : kDemoTables)
    if (std::strcmp(t.Name, name) == 0) return t;
  throw EDatabaseError(std::string("Demo database: no table ") + name);
}

const char* const kAttrs[] = {"RED", "BLUE", "GREEN"};
const char* const kSizes[] = {"S", "M", "L", "XL"};
const char* const kFirstNames[] = {"Ann", "Bob", "Carla", "Dmitri", "Elena", "Farid", "Grace", "Hiro",
                                   "Ines", "Jonas", "Kemal", "Lucia", "Mateo", "Nora", "Owen", "Priya"};
const char* const kLastNames[] = {"Smith", "Garcia", "Nguyen", "Okafor", "Larsen", "Rossi", "Kim",
                                  "Dubois", "Novak", "Silva", "Brown", "Cohen", "Haddad", "Ito"};

// Department 1–4, class 1–3 and subclass 1–2, each padded to three digits. These match the 24
// codes written to dcs; h = 0 gives "001001001".
std::string DcsCode(uint64_t h) {
  char code[16];
  std::snprintf(code, sizeof code, "%03d%03d%03d", static_cast<int>(h % 4) + 1, static_cast<int>((h >> 4) % 3) + 1,
                static_cast<int>((h >> 8) % 2) + 1);
  return code;
}

// V00001 to V00030, the same codes the vendor table gets from VendCode(0) to VendCode(29).
std::string VendCode(uint64_t h) {
  char code[16];
  std::snprintf(code, sizeof code, "V%05d", static_cast<int>(h % 30) + 1);
  return code;
}

// The width is a minimum: ("ALU", 42, 7) gives "ALU0000042", and larger numbers grow wider.
std::string Padded(const char* prefix, int64_t n, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%0*lld", prefix, width, static_cast<long long>(n));
  return buf;
}

// Writes the small fixed tables. Each block's inserter finalizes its statement at the end of the
// block.
void WriteReferenceData(sqlite3* db, const TDemoDatabaseOptions& o, const TPools& pools, TDemoDatabaseCounts& counts) {
  {
    TInserter w(db, Table("version"), o, pools, counts);
    w.Int("component_id", 0);
    w.Text("component_type", kDemoSchemaComponent);
    w.Text("version", kDemoBuildVersion);
    w.Insert();
    w.Int("component_id", 1);
    w.Text("component_type", "RPRO9 CLIENT");
    w.Text("version", kDemoClientVersion);
    w.Insert();
  }
  {
    TInserter w(db, Table("controller"), o, pools, counts);
    // One local controller row with the demo's own subsidiary and store, and one for subsidiary 2,
    // store 1.
    const int rows[][3] = {{1, kDemoLocalSbsNo, kDemoLocalStoreNo}, {0, 2, 1}};
    for (const auto& r : rows) {
      w.Int("is_local", r[0]);
      w.Int("sbs_no", r[1]);
      w.Int("store_no", r[2]);
      w.Insert();
    }
  }
  {
    TInserter w(db, Table("subsidiary"), o, pools, counts);
    w.Int("item_sid_src", 1);
    w.Int("master", 1);
    w.Text("sbs_name", "Main Subsidiary");
    w.Int("sbs_no", 1);
    w.Text("style_def", "Style by description");
    w.Insert();
    w.Int("item_sid_src", 2);
    w.Int("master", 0);
    w.Text("sbs_name", "Second Subsidiary");
    w.Int("sbs_no", 2);
    w.Text("style_def", "Style by ALU");
    w.Insert();
  }
  {
    TInserter w(db, Table("store"), o, pools, counts);
    struct S {
      int Sbs, Store, Active;
      const char *Code, *Name;
    };
    // Store 3 of subsidiary 1 is inactive; the other four are active.
    const S stores[] = {{1, 1, 1, "001", "Main Street"}, {1, 2, 1, "002", "Harbor Mall"},
                        {1, 3, 0, "003", "Closed Outlet"}, {2, 1, 1, "201", "North Plaza"},
                        {2, 2, 1, "202", "Airport"}};
    for (const S& s : stores) {
      w.Int("active", s.Active);
      w.Int("sbs_no", s.Sbs);
      w.Text("store_code", s.Code);
      w.Text("store_name", s.Name);
      w.Int("store_no", s.Store);
      w.Insert();
    }
  }
  {
    TInserter w(db, Table("currency"), o, pools, counts);
    w.Int("currency_id", 1);
    w.Text("currency_name", "US Dollar");
    w.Insert();
    w.Int("currency_id", 2);
    w.Text("currency_name", "Euro");
    w.Insert();
  }
  {
    TInserter w(db, Table("dcs"), o, pools, counts);
    // 4 × 3 × 2 = 24 rows, coded in DcsCode's format so every item's dcs_code finds a row.
    for (int d = 1; d <= 4; ++d)
      for (int c = 1; c <= 3; ++c)
        for (int s = 1; s <= 2; ++s) {
          char code[16];
          std::snprintf(code, sizeof code, "%03d%03d%03d", d, c, s);
          w.Text("dcs_code", code);
          w.Text("d_name", "Dept " + std::to_string(d));
          w.Text("c_name", "Class " + std::to_string(c));
          w.Text("s_name", "Sub " + std::to_string(s));
          w.Text("d_long_name", "Department " + std::to_string(d) + " / Class " + std::to_string(c));
          w.Insert();
        }
  }
  {
    TInserter w(db, Table("vendor"), o, pools, counts);
    for (int v = 1; v <= 30; ++v) {
      w.Text("vend_code", VendCode(static_cast<uint64_t>(v - 1)));
      w.Text("vend_name", "Vendor " + std::to_string(v) + " Supply Co.");
      w.Insert();
    }
  }
  {
    // Each of the three scales gets a row per subsidiary (6), three attributes (9) and four sizes
    // (12), in the order of kAttrs and kSizes, which WriteItem also picks from.
    TInserter sc(db, Table("scale"), o, pools, counts), sa(db, Table("scale_attr"), o, pools, counts),
        ss(db, Table("scale_size"), o, pools, counts);
    for (int scale = 1; scale <= 3; ++scale) {
      for (int sbs = 1; sbs <= 2; ++sbs) {
        sc.Int("sbs_no", sbs);
        sc.Int("scale_no", scale);
        sc.Text("scale_name", "Scale " + std::to_string(scale));
        sc.Insert();
      }
      for (int a = 0; a < 3; ++a) {
        sa.Int("scale_id", scale);
        sa.Text("attr", kAttrs[a]);
        sa.Int("ord", a + 1);
        sa.Insert();
      }
      for (int z = 0; z < 4; ++z) {
        ss.Int("scale_id", scale);
        ss.Text("siz", kSizes[z]);
        ss.Int("ord", z + 1);
        ss.Insert();
      }
    }
  }
  {
    TInserter w(db, Table("tax_code"), o, pools, counts);
    const char* const names[] = {"Taxable", "Exempt", "Reduced"};
    // Tax codes 0 to 2 for each subsidiary, the range WriteItem draws from.
    for (int sbs = 1; sbs <= 2; ++sbs)
      for (int t = 0; t < 3; ++t) {
        w.Int("sbs_no", sbs);
        w.Int("tax_code", t);
        w.Text("tax_name", names[t]);
        w.Insert();
      }
  }
  {
    TInserter w(db, Table("country"), o, pools, counts);
    const char* const rows[][2] = {{"US", "United States"}, {"CA", "Canada"}, {"MX", "Mexico"}};
    for (int i = 0; i < 3; ++i) {
      w.Int("country_id", i + 1);
      w.Text("country_code", rows[i][0]);
      w.Text("country_name", rows[i][1]);
      w.Insert();
    }
  }
  {
    TInserter w(db, Table("cust_company"), o, pools, counts);
    for (int i = 1; i <= 5; ++i) {
      w.Int("company_id", i);
      w.Text("company_name", "Company " + std::to_string(i) + " Ltd.");
      w.Insert();
    }
  }
  {
    TInserter w(db, Table("cust_class"), o, pools, counts);
    // "WHOLESAL" has eight characters, the width of cust_class.
    for (const char* c : {"RETAIL", "WHOLESAL", "VIP"}) {
      w.Text("cust_class", c);
      w.Insert();
    }
  }
  {
    TInserter w(db, Table("price_level"), o, pools, counts);
    const char* const names[] = {"Regular", "Wholesale", "Employee"};
    for (int i = 0; i < 3; ++i) {
      w.Int("price_lvl", i + 1);
      w.Text("price_lvl_name", names[i]);
      w.Insert();
    }
  }
  {
    TInserter w(db, Table("tax_area"), o, pools, counts);
    const char* const names[] = {"State", "County", "City"};
    for (int i = 0; i < 3; ++i) {
      w.Int("tax_area_id", i + 1);
      w.Text("tax_area_name", names[i]);
      w.Insert();
    }
  }
  {
    TInserter r(db, Table("region"), o, pools, counts), s(db, Table("rgn_sector"), o, pools, counts);
    const char* const regions[] = {"East", "West", "South"};
    for (int i = 0; i < 3; ++i) {
      r.Int("region_id", i + 1);
      r.Text("region_name", regions[i]);
      r.Insert();
    }
    for (int i = 1; i <= 4; ++i) {
      s.Int("sector_id", i);
      s.Text("sector_name", "Sector " + std::to_string(i));
      s.Insert();
    }
  }
  {
    TInserter w(db, Table("employee"), o, pools, counts);
    for (int i = 1; i <= kDemoEmployees; ++i) {
      w.Int("empl_id", i);
      // The seed employee's name contains an apostrophe; the others are "Employee n".
      w.Text("empl_name", i == kDemoSeedEmployeeId ? std::string("Pat O'Clerk") : "Employee " + std::to_string(i));
      w.Insert();
    }
  }
  {
    TInserter d(db, Table("disc_reason"), o, pools, counts), u(db, Table("udf"), o, pools, counts);
    // udf_type follows i % 2: 1, 0, 1.
    for (int i = 1; i <= 3; ++i) {
      d.Int("disc_reason_id", i);
      d.Int("sbs_no", 1);
      d.Insert();
      u.Int("udf_id", i);
      u.Int("sbs_no", 1);
      u.Int("udf_type", i % 2);
      u.Insert();
    }
  }
}

// One inventory item with its subsidiary, quantity, price and supplement rows.
struct TItemWriters {
  // The six inserters one item writes to, prepared once for all items. Column indexes are looked
  // up once here, so the loop over items does no name searches.
  TInserter Inventory, Sbs, Qty, Price, Udf, Style;
  // column indexes of the hot loop
  int InvSid, InvUpc, InvQtyDec;
  int SSid, SSbs, SActive, SAlu, SAttr, SSiz, SScale, SDcs, SVend, SCurr, STax, SStyle, SDesc1, SCost, SPrice,
      SCreated, SModified, SLocalUpc, SItemNo;
  int QSid, QSbs, QStore, QQty;
  int PSid, PSbs, PLvl, PPrice, PSeason;
  int USid, USbs;
  int YSid, YCode;

  TItemWriters(sqlite3* db, const TDemoDatabaseOptions& o, const TPools& p, TDemoDatabaseCounts& c)
      : Inventory(db, Table("inventory"), o, p, c),
        Sbs(db, Table("invn_sbs"), o, p, c),
        Qty(db, Table("invn_sbs_qty"), o, p, c),
        Price(db, Table("invn_sbs_price"), o, p, c),
        Udf(db, Table("invn_sbs_suppl_udf_v"), o, p, c),
        Style(db, Table("invn_style"), o, p, c) {
    InvSid = Inventory.Col("item_sid");
    InvUpc = Inventory.Col("upc");
    InvQtyDec = Inventory.Col("use_qty_decimals");
    SSid = Sbs.Col("item_sid");
    SSbs = Sbs.Col("sbs_no");
    SActive = Sbs.Col("active");
    SAlu = Sbs.Col("alu");
    SAttr = Sbs.Col("attr");
    SSiz = Sbs.Col("siz");
    SScale = Sbs.Col("scale_no");
    SDcs = Sbs.Col("dcs_code");
    SVend = Sbs.Col("vend_code");
    SCurr = Sbs.Col("currency_id");
    STax = Sbs.Col("tax_code");
    SStyle = Sbs.Col("style_sid");
    SDesc1 = Sbs.Col("description1");
    SCost = Sbs.Col("cost");
    SPrice = Sbs.Col("fst_price");
    SCreated = Sbs.Col("created_date");
    SModified = Sbs.Col("modified_date");
    // 0 when the schema leaves out local_upc, and Text then ignores it.
    SLocalUpc = Sbs.Col(kLocalUPCColumn);
    SItemNo = Sbs.Col("item_no");
    QSid = Qty.Col("item_sid");
    QSbs = Qty.Col("sbs_no");
    QStore = Qty.Col("store_no");
    QQty = Qty.Col("qty");
    PSid = Price.Col("item_sid");
    PSbs = Price.Col("sbs_no");
    PLvl = Price.Col("price_lvl");
    PPrice = Price.Col("price");
    PSeason = Price.Col("season_sid");
    USid = Udf.Col("item_sid");
    USbs = Udf.Col("sbs_no");
    YSid = Style.Col("style_sid");
    YCode = Style.Col("style_code");
  }
};

// Writes item n with identifier sid: one inventory row, then for each subsidiary an invn_sbs row,
// its quantity and price rows and sometimes a supplement row, plus a style row for the first item
// of each group of four.
void WriteItem(TItemWriters& w, const TPools& pools, uint64_t seed, int64_t n, int64_t sid, bool alsoSbs2) {
  // h drives the attribute, size, scale, department, vendor, tax, description, dates and price. It
  // does not depend on the subsidiary, so both subsidiary rows of an item share these values.
  const uint64_t h = Mix(seed ^ static_cast<uint64_t>(n));
  w.Inventory.Int(w.InvSid, sid);
  // UPC is 400000000000 + n, unique per item.
  w.Inventory.Int(w.InvUpc, 400000000000 + n);
  w.Inventory.Int(w.InvQtyDec, 0);
  w.Inventory.Insert();
  // A price from 1.00 to 200.99; h % 20000 = 4999 gives (4999 + 100) / 100 = 50.99.
  const double price = static_cast<double>(h % 20000 + 100) / 100.0;
  for (int sbs = 1; sbs <= (alsoSbs2 ? 2 : 1); ++sbs) {
    // n * 4 + sbs differs per item and subsidiary, so the generic columns differ between the two
    // subsidiary rows.
    const uint64_t key = seed * 1000003 + static_cast<uint64_t>(n) * 4 + static_cast<uint64_t>(sbs);
    w.Sbs.Generic(key);
    w.Sbs.Int(w.SSid, sid);
    w.Sbs.Int(w.SSbs, sbs);
    // Every tenth item is inactive.
    w.Sbs.Int(w.SActive, n % 10 == 0 ? 0 : 1);
    w.Sbs.Text(w.SAlu, Padded("ALU", n, 7));
    w.Sbs.Text(w.SAttr, kAttrs[h % 3]);
    w.Sbs.Text(w.SSiz, kSizes[(h >> 3) % 4]);
    w.Sbs.Int(w.SScale, static_cast<int64_t>((h >> 6) % 3) + 1);
    w.Sbs.Text(w.SDcs, DcsCode(h >> 9));
    w.Sbs.Text(w.SVend, VendCode(h >> 15));
    w.Sbs.Int(w.SCurr, 1);
    w.Sbs.Int(w.STax, static_cast<int64_t>((h >> 21) % 3));
    // Items are grouped four to a style: n 1–4 get base + 1 and n 5–8 get base + 2. This matches
    // the style rows written below.
    w.Sbs.Int(w.SStyle, 4000000000000000000 + (n - 1) / 4 + 1);
    w.Sbs.Static(w.SDesc1, pools.Phrases[(h >> 24) % pools.Phrases.size()]);
    // Cost is 60% of price, truncated to cents: 50.99 × 60 = 3059.4, which gives 30.59.
    w.Sbs.Real(w.SCost, static_cast<double>(static_cast<int64_t>(price * 60)) / 100.0);
    w.Sbs.Real(w.SPrice, price);
    w.Sbs.Static(w.SCreated, pools.Created[(h >> 32) % pools.Created.size()]);
    w.Sbs.Static(w.SModified, pools.Modified[(h >> 44) % pools.Modified.size()]);
    w.Sbs.Text(w.SLocalUpc, Padded("LU", n, 10));
    w.Sbs.Int(w.SItemNo, n);
    w.Sbs.Insert();

    // Every third item has quantities in stores 1 and 2; the others only in store 1.
    const int stores = n % 3 == 0 ? 2 : 1;
    for (int store = 1; store <= stores; ++store) {
      w.Qty.Generic(key * 8 + static_cast<uint64_t>(store));
      w.Qty.Int(w.QSid, sid);
      w.Qty.Int(w.QSbs, sbs);
      w.Qty.Int(w.QStore, store);
      // A different seven-bit shift per store gives each store its own quantity from 0 to 499.
      w.Qty.Real(w.QQty, static_cast<double>((h >> (store * 7)) % 500));
      w.Qty.Insert();
    }
    // Even items get a second price level at 80%, truncated: 50.99 × 80 = 4079.2, which gives
    // 40.79.
    const int levels = n % 2 == 0 ? 2 : 1;
    for (int lvl = 1; lvl <= levels; ++lvl) {
      w.Price.Int(w.PSid, sid);
      w.Price.Int(w.PSbs, sbs);
      w.Price.Int(w.PLvl, lvl);
      w.Price.Real(w.PPrice, lvl == 1 ? price : static_cast<double>(static_cast<int64_t>(price * 80)) / 100.0);
      w.Price.Int(w.PSeason, 1);
      w.Price.Insert();
    }
    // Every fourth item gets a supplement row per subsidiary.
    if (n % 4 == 0) {
      w.Udf.Generic(key * 16);
      w.Udf.Int(w.USid, sid);
      w.Udf.Int(w.USbs, sbs);
      w.Udf.Insert();
    }
  }
  // A style row is written on the first item of each group (n = 1, 5, 9 …), so a partial last
  // group still gets its style.
  if ((n - 1) % 4 == 0) {
    w.Style.Int(w.YSid, 4000000000000000000 + (n - 1) / 4 + 1);
    w.Style.Text(w.YCode, Padded("STY", (n - 1) / 4 + 1, 6));
    w.Style.Insert();
  }
}

// Adds fixed items for the tests: modification times around kDemoLastRun, an item with several
// quantity and price rows, one full of nulls and one with markup text. Each is first written like
// a regular item, then changed with SQL.
void WriteSeedItems(sqlite3* db, TItemWriters& w, const TPools& pools, const TDemoDatabaseOptions& o) {
  struct Seed {
    int64_t Sid;
    TOraDate Modified;
  };
  const TOraDate lr = kDemoLastRun;
  // Most seeds fall on kDemoLastRun's day at fixed times; the others are on fixed days.
  const Seed seeds[] = {{kSeedItemMultiRow, {2024, 2, 10, 9, 0, 0}},
                        {kSeedItemBeforeLastRun, {lr.Year, lr.Month, lr.Day, 7, 59, 59}},
                        {kSeedItemAtLastRun, lr},
                        {kSeedItemAfterLastRun, {lr.Year, lr.Month, lr.Day, 8, 0, 1}},
                        {kSeedItemSameDayLater, {lr.Year, lr.Month, lr.Day, 17, 30, 0}},
                        {kSeedItemNulls, {2024, 2, 11, 10, 0, 0}},
                        {kSeedItemMarkup, {2024, 2, 12, 11, 0, 0}}};
  int64_t n = 0;
  for (const Seed& s : seeds) {
    ++n;
    // the regular item writer, then the seed's own values over it
    WriteItem(w, pools, o.Seed + 77, 1000000 + n * 12 + 1, s.Sid, false);
    // Forces the seed active, sets its modification time and makes its alu "SEEDn" over the
    // generated values.
    Exec(db, "update invn_sbs set active = 1, modified_date = '" + StoredDateText(s.Modified) +
                 "', alu = 'SEED" + std::to_string(n) + "' where item_sid = " + std::to_string(s.Sid));
  }
  const std::string multi = std::to_string(kSeedItemMultiRow);
  // The multi-row item's generated quantity and price rows are replaced by two store quantities
  // and two level-1 prices with different seasons, so a join on it gives several rows.
  Exec(db, "delete from invn_sbs_qty where item_sid = " + multi);
  Exec(db, "delete from invn_sbs_price where item_sid = " + multi);
  Exec(db, "insert into invn_sbs_qty (item_sid, sbs_no, store_no, qty, min_qty, max_qty) values (" + multi +
               ", 1, 1, 10, 1, 20), (" + multi + ", 1, 2, 4, 1, 8)");
  Exec(db, "insert into invn_sbs_price (item_sid, sbs_no, price_lvl, price, season_sid) values (" + multi +
               ", 1, 1, 19.99, 1), (" + multi + ", 1, 1, 14.99, 2)");
  // nulls: every decimal and text column of invn_sbs except the keys, and the quantity and price
  std::string sets;
  // Builds "col = null, …" for each decimal and text column of invn_sbs except the listed ones.
  // Date and integer columns keep their generated values.
  for (const TCol& c : w.Sbs.Columns()) {
    if (c.Name == "item_sid" || c.Name == "sbs_no" || c.Name == "active" || c.Name == "modified_date") continue;
    if (c.Kind == TColKind::Decimal || c.Kind == TColKind::Text) sets += (sets.empty() ? "" : ", ") + c.Name + " = null";
  }
  const std::string nulls = std::to_string(kSeedItemNulls);
  Exec(db, "update invn_sbs set " + sets + " where item_sid = " + nulls);
  Exec(db, "update invn_sbs_qty set qty = null, max_qty = null, min_qty = null where item_sid = " + nulls);
  Exec(db, "update invn_sbs_price set price = null where item_sid = " + nulls);
  // markup and a date-like text
  SetSeedTexts(db, "update invn_sbs set cost = 12.3456, description1 = ?, description2 = ? where item_sid = ?",
               kSeedItemMarkup);
}

// Writes one customer and one address row per entry of addresses, which become addr_no. Generic
// fills every column first and the named fields override it.
void WriteCustomer(TInserter& c, TInserter& a, const TPools& pools, uint64_t seed, int64_t n, int64_t sid, int sbs,
                   int store, const std::vector<int>& addresses) {
  // h chooses names, class and reference ids, separately from the Generic key, so both are stable
  // per customer.
  const uint64_t h = Mix(seed * 31 + static_cast<uint64_t>(n));
  c.Generic(seed * 7 + static_cast<uint64_t>(n));
  c.Int("cust_sid", sid);
  c.Int("cust_id", n);
  c.Int("sbs_no", sbs);
  c.Int("store_no", store);
  // Every twelfth customer is inactive.
  c.Int("active", n % 12 == 0 ? 0 : 1);
  const char* first = kFirstNames[h % 16];
  const char* last = kLastNames[(h >> 4) % 14];
  c.Text("first_name", first);
  c.Text("last_name", last);
  c.Text("full_name_search", std::string(first) + " " + last);
  c.Text("email_addr", std::string(first) + "." + last + std::to_string(n) + "@example.com");
  // About one customer in three is VIP; the rest are RETAIL.
  c.Text("cust_class", (h >> 8) % 3 == 0 ? "VIP" : "RETAIL");
  c.Int("company_id", static_cast<int64_t>((h >> 10) % 5) + 1);
  c.Int("price_lvl", static_cast<int64_t>((h >> 13) % 3) + 1);
  c.Int("tax_area_id", static_cast<int64_t>((h >> 15) % 3) + 1);
  c.Int("tax_area2_id", static_cast<int64_t>((h >> 17) % 3) + 1);
  c.Int("region_id", static_cast<int64_t>((h >> 19) % 3) + 1);
  c.Int("sector_id", static_cast<int64_t>((h >> 21) % 4) + 1);
  // Creator and modifier ids stay in 1 to kDemoEmployees, all ids in the employee table.
  c.Int("createdby_id", static_cast<int64_t>((h >> 23) % kDemoEmployees) + 1);
  c.Int("modifiedby_id", static_cast<int64_t>((h >> 28) % kDemoEmployees) + 1);
  c.Text("created_date", pools.Created[(h >> 32) % pools.Created.size()]);
  c.Text("modified_date", pools.Modified[(h >> 44) % pools.Modified.size()]);
  c.Insert();
  // Each address takes its country from the customer's h, so all of a customer's addresses share a
  // country.
  for (int addr : addresses) {
    a.Generic(seed * 11 + static_cast<uint64_t>(n) * 8 + static_cast<uint64_t>(addr));
    a.Int("cust_sid", sid);
    a.Int("addr_no", addr);
    a.Int("country_id", static_cast<int64_t>((h >> 50) % 3) + 1);
    a.Text("address1", std::to_string(n % 900 + 1) + " " + kLastNames[(h >> 40) % 14] + " Street");
    // A five-digit zip from h, zero-padded: h % 100000 = 42 gives "00042".
    a.Text("zip", Padded("", static_cast<int64_t>(h % 100000), 5));
    a.Insert();
  }
}

// Writes one invoice over generic values. The ship-to customer and the second to fifth clerks are
// set null explicitly, so Generic's values for them are cleared.
void WriteInvoice(TInserter& w, const TPools& pools, uint64_t seed, int64_t n, int64_t sid, int sbs, int store,
                  int64_t custSid) {
  const uint64_t h = Mix(seed * 37 + static_cast<uint64_t>(n));
  w.Generic(seed * 13 + static_cast<uint64_t>(n));
  w.Int("invc_sid", sid);
  w.Int("invc_no", n);
  w.Int("sbs_no", sbs);
  w.Int("store_no", store);
  w.Int("cust_sid", custSid);
  w.Null("shipto_cust_sid");
  w.Int("invc_type", static_cast<int64_t>(h % 3));
  w.Int("held", 0);
  w.Int("clerk_id", static_cast<int64_t>((h >> 4) % kDemoEmployees) + 1);
  w.Null("clerk_id2");
  w.Null("clerk_id3");
  w.Null("clerk_id4");
  w.Null("clerk_id5");
  w.Int("cashier_id", static_cast<int64_t>((h >> 9) % kDemoEmployees) + 1);
  w.Int("createdby_id", static_cast<int64_t>((h >> 14) % kDemoEmployees) + 1);
  w.Int("modifiedby_id", static_cast<int64_t>((h >> 19) % kDemoEmployees) + 1);
  w.Text("created_date", pools.Created[(h >> 32) % pools.Created.size()]);
  w.Text("modified_date", pools.Modified[(h >> 44) % pools.Modified.size()]);
  w.Insert();
}

void WriteOrders(sqlite3* db, const TDemoDatabaseOptions& o, const TPools& pools, TDemoDatabaseCounts& counts,
                 int64_t items) {
  // A few open sales orders and transfer orders of store 1 that commit the first items.
  TInserter so(db, Table("so"), o, pools, counts), soi(db, Table("so_item"), o, pools, counts),
      to(db, Table("tord"), o, pools, counts), toi(db, Table("tord_item"), o, pools, counts),
      toq(db, Table("tord_qty"), o, pools, counts);
  // At most five sales orders, one per first item, and fewer when there are fewer items.
  const int64_t n = std::min<int64_t>(items, 5);
  for (int64_t i = 1; i <= n; ++i) {
    // Sales orders use identifiers from 5 × 10^18 + 1 and transfer orders from 6 × 10^18 + 1,
    // apart from the other identifier ranges.
    const int64_t soSid = 5000000000000000000 + i;
    so.Int("so_sid", soSid);
    so.Int("so_type", i % 3);
    // The fifth order has status 1, the others 0.
    so.Int("status", i == 5 ? 1 : 0);  // bit 1 set: closed
    so.Int("active", 1);
    so.Int("sbs_no", 1);
    so.Int("store_no", 1);
    so.Date("cancel_date", {2099, 12, 31, 0, 0, 0});
    so.Insert();
    soi.Int("so_sid", soSid);
    soi.Int("item_sid", kDemoItemSidBase + i);
    soi.Real("ord_qty", 5);
    // Each line orders 5 and has sent i % 3: 1, 2, 0, 1, 2.
    soi.Real("sent_qty", static_cast<double>(i % 3));
    soi.Insert();
  }
  // Up to three transfer orders, each with one line at item_pos 1 ordering 3 and sending 1 to
  // store 2.
  for (int64_t i = 1; i <= std::min<int64_t>(items, 3); ++i) {
    const int64_t toSid = 6000000000000000000 + i;
    to.Int("to_sid", toSid);
    to.Int("store_no", 1);
    to.Int("held", 0);
    to.Int("active", 1);
    to.Int("sbs_no", 1);
    to.Insert();
    toi.Int("to_sid", toSid);
    toi.Int("item_pos", 1);
    toi.Int("item_sid", kDemoItemSidBase + i);
    toi.Insert();
    toq.Int("to_sid", toSid);
    toq.Int("item_pos", 1);
    toq.Int("store_no", 2);
    toq.Real("ord_qty", 3);
    toq.Real("sent_qty", 1);
    toq.Insert();
  }
}

// Runs after the rows are in, so each index is built once instead of being updated by every
// insert.
void CreateIndexes(sqlite3* db) {
  const char* const indexes[] = {
      "create unique index inventory_sid on inventory (item_sid)",
      "create index invn_sbs_sid on invn_sbs (item_sid, sbs_no)",
      "create index invn_sbs_qty_sid on invn_sbs_qty (item_sid, sbs_no)",
      "create index invn_sbs_price_sid on invn_sbs_price (item_sid, sbs_no)",
      "create index invn_sbs_udf_sid on invn_sbs_suppl_udf_v (item_sid, sbs_no)",
      "create index invn_style_sid on invn_style (style_sid)",
      "create index dcs_code on dcs (dcs_code)",
      "create index vendor_code on vendor (vend_code)",
      "create unique index customer_sid on customer (cust_sid)",
      "create index cust_address_sid on cust_address (cust_sid, addr_no)",
      "create unique index invoice_sid on invoice (invc_sid)",
      "create index invoice_store on invoice (store_no)",
      "create unique index employee_id on employee (empl_id)",
      "create index so_item_item on so_item (item_sid)",
      "create index tord_item_item on tord_item (item_sid)",
  };
  for (const char* sql : indexes) Exec(db, sql);
}

}  // namespace

// One create statement per line for every table in kDemoTables, with ParseColumns' columns, so
// LocalUPC decides whether invn_sbs has local_upc.
std::string DemoDatabaseSchemaSQL(const TDemoDatabaseOptions& options) {
  std::string sql;
  for (const TDemoTable& t : kDemoTables) {
    sql += "create table " + std::string(t.Name) + " (";
    const auto cols = ParseColumns(t, options);
    for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + cols[i].Name + " " + cols[i].Type;
    sql += ");\n";
  }
  return sql;
}

TDemoDatabaseCounts CreateDemoDatabase(const std::string& path, const TDemoDatabaseOptions& options) {
  const TDemoDatabaseOptions& o = options;
  // Negative item counts become 0. A negative customer or invoice count means derive it: 1000
  // items give max(20, 100) = 100 customers and max(20, 200) = 200 invoices; 50 items give 20 of
  // each.
  const int64_t items = std::max<int64_t>(o.Items, 0);
  const int64_t customers = o.Customers >= 0 ? o.Customers : std::max<int64_t>(20, items / 10);
  const int64_t invoices = o.Invoices >= 0 ? o.Invoices : std::max<int64_t>(20, items / 5);

  // Written beside the target and renamed into place, so a reader never sees half a database.
  const std::string temp = path + ".tmp";
  std::error_code ec;
  // A temporary file left by an earlier run is removed; failure to remove it is ignored.
  std::filesystem::remove(temp, ec);
  sqlite3* db = nullptr;
  // Opened without SQLite's mutexes; only this function uses the connection.
  if (sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    // db stays null only when SQLite could not allocate the connection.
    const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw EDatabaseError("Cannot create the demo database \"" + path + "\": " + message);
  }
  TDemoDatabaseCounts counts;
  try {
    // No journal, no syncing, an exclusive lock, a 64 MiB cache (negative sizes are in KiB) and
    // temp data in memory. A failed build is deleted, so a crash losing data costs nothing.
    Exec(db, "pragma journal_mode = off");
    Exec(db, "pragma synchronous = off");
    Exec(db, "pragma locking_mode = exclusive");
    Exec(db, "pragma cache_size = -65536");
    Exec(db, "pragma temp_store = memory");
    Exec(db, DemoDatabaseSchemaSQL(o));
    // Oracle's one-row table, for statements written "select ... from dual"
    Exec(db, "create table dual (dummy VARCHAR2(1)); insert into dual values ('X')");
    // the identifiers cms_common.GetSid() hands out, above every identifier of the demo rows
    Exec(db, std::string("create table ") + kSidSequenceTable + " (last_sid NUMBER(19)); insert into " +
                 kSidSequenceTable + " values (" + std::to_string(kDemoSidSequenceStart) + ")");
    // All rows go into one transaction, committed before the indexes are built.
    Exec(db, "begin");
    // The pools are built before any inserter and outlive them all, as the texts bound without
    // copying need.
    const TPools pools(o.Seed);
    WriteReferenceData(db, o, pools, counts);
    {
      TItemWriters w(db, o, pools, counts);
      // Item n gets identifier kDemoItemSidBase + n, and every fifth item also has rows in
      // subsidiary 2.
      for (int64_t n = 1; n <= items; ++n) WriteItem(w, pools, o.Seed, n, kDemoItemSidBase + n, n % 5 == 0);
      // Seed items reuse the same writers after the regular items.
      if (o.SeedRows) WriteSeedItems(db, w, pools, o);
    }
    {
      TInserter c(db, Table("customer"), o, pools, counts), a(db, Table("cust_address"), o, pools, counts);
      for (int64_t n = 1; n <= customers; ++n) {
        // Every seventh customer belongs to subsidiary 2, store 1. The others alternate stores by
        // parity: n = 1 goes to store 2 and n = 2 to store 1.
        const int sbs = n % 7 == 0 ? 2 : 1;
        const int store = sbs == 2 ? 1 : static_cast<int>(n % 2) + 1;
        std::vector<int> addresses{1};
        // Every third customer has a second address.
        if (n % 3 == 0) addresses.push_back(2);
        WriteCustomer(c, a, pools, o.Seed, n, kDemoCustSidBase + n, sbs, store, addresses);
      }
      if (o.SeedRows) {
        // Seed customers: one with addresses 2 and 3 but no address 1, one with three addresses,
        // and one that gets markup text below.
        WriteCustomer(c, a, pools, o.Seed + 5, 1000001, kSeedCustNoAddress1, 1, 1, {2, 3});
        WriteCustomer(c, a, pools, o.Seed + 5, 1000002, kSeedCustManyAddresses, 1, 1, {1, 2, 3});
        WriteCustomer(c, a, pools, o.Seed + 5, 1000003, kSeedCustMarkup, 1, 1, {1});
      }
    }
    if (o.SeedRows) {
      // Seed customers are forced active with a fixed modification time, whatever Generic and
      // WriteCustomer chose.
      for (int64_t sid : {kSeedCustNoAddress1, kSeedCustManyAddresses, kSeedCustMarkup})
        Exec(db, "update customer set active = 1, modified_date = '2024-02-01 09:30:00' where cust_sid = " +
                     std::to_string(sid));
      SetSeedTexts(db, "update customer set first_name = ?, notes = ? where cust_sid = ?", kSeedCustMarkup);
    }
    {
      TInserter w(db, Table("invoice"), o, pools, counts);
      for (int64_t n = 1; n <= invoices; ++n) {
        // Every fourth invoice belongs to subsidiary 2, store 1; the others alternate stores like
        // customers.
        const int sbs = n % 4 == 0 ? 2 : 1;
        const int store = sbs == 2 ? 1 : static_cast<int>(n % 2) + 1;
        // Customers are cycled with n % customers + 1: with 20 customers, invoice 1 goes to base +
        // 2 and invoice 20 to base + 1. With no customers, cust_sid is 0.
        const int64_t cust = customers > 0 ? kDemoCustSidBase + (n % customers) + 1 : 0;
        WriteInvoice(w, pools, o.Seed, n, kDemoInvcSidBase + n, sbs, store, cust);
      }
      if (o.SeedRows) {
        // Two seed invoices for the customer with three addresses, one in each subsidiary.
        WriteInvoice(w, pools, o.Seed + 9, 1000001, kSeedInvoiceSbs1Store1, 1, 1, kSeedCustManyAddresses);
        WriteInvoice(w, pools, o.Seed + 9, 1000002, kSeedInvoiceSbs2Store1, 2, 1, kSeedCustManyAddresses);
      }
    }
    // Both seed invoices get the seed employee as clerk and modifier and a fixed modification
    // time.
    if (o.SeedRows)
      Exec(db, "update invoice set clerk_id = " + std::to_string(kDemoSeedEmployeeId) +
                   ", modifiedby_id = " + std::to_string(kDemoSeedEmployeeId) +
                   ", modified_date = '2024-02-02 10:00:00' where invc_sid in (" +
                   std::to_string(kSeedInvoiceSbs1Store1) + ", " + std::to_string(kSeedInvoiceSbs2Store1) + ")");
    {
      // the dormant invoice items and tenders: a few rows
      TInserter it(db, Table("invc_item"), o, pools, counts), te(db, Table("invc_tender"), o, pools, counts);
      // At most ten invoice items and tenders, one each for the first invoices. The item index is
      // n clamped to 1..items: with 3 items, n = 7 gives base + 3.
      for (int64_t n = 1; n <= std::min<int64_t>(invoices, 10); ++n) {
        it.Generic(o.Seed * 17 + static_cast<uint64_t>(n));
        it.Int("invc_sid", kDemoInvcSidBase + n);
        it.Int("item_sid", kDemoItemSidBase + std::max<int64_t>(1, std::min(items, n)));
        it.Insert();
        te.Generic(o.Seed * 19 + static_cast<uint64_t>(n));
        te.Int("invc_sid", kDemoInvcSidBase + n);
        te.Insert();
      }
      TInserter cs(db, Table("cust_suppl"), o, pools, counts);
      // At most three supplement rows, for the first customers, with udf ids 1 to 3.
      for (int64_t n = 1; n <= std::min<int64_t>(customers, 3); ++n) {
        cs.Int("cust_sid", kDemoCustSidBase + n);
        cs.Int("udf_id", n);
        cs.Insert();
      }
    }
    WriteOrders(db, o, pools, counts, items);
    Exec(db, "commit");
    CreateIndexes(db);
    // the seed rows change some tables after their inserts: count what is there
    for (auto& [table, rows] : counts) {
      sqlite3_stmt* st = nullptr;
      // If counting fails, the table keeps the number of inserts.
      if (sqlite3_prepare_v2(db, ("select count(*) from " + table).c_str(), -1, &st, nullptr) == SQLITE_OK &&
          sqlite3_step(st) == SQLITE_ROW)
        rows = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
  } catch (...) {
    // Any failure closes the connection, deletes the partial file and passes the exception on, so
    // the target path is never half written.
    sqlite3_close(db);
    std::filesystem::remove(temp, ec);
    throw;
  }
  // The file must close cleanly before it is renamed over the target path.
  if (sqlite3_close(db) != SQLITE_OK) throw EDatabaseError("Cannot close the demo database");
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // If the rename fails, the temporary file is removed before reporting the error.
    std::filesystem::remove(temp, ec);
    throw EDatabaseError("Cannot move the demo database into place at \"" + path + "\"");
  }
  return counts;
}

}  // namespace norvo
