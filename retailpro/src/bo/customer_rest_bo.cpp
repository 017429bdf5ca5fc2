/*
 * Builds the customer read query from a fixed table of attribute names, table aliases and columns.
 * ConstructReadSQL looks each requested attribute, filter and sort up in the shared attribute
 * table. It selects alias.column, has TJoinPart add the joins for the aliases used, and writes
 * where conditions for filters on the customer table's own columns. Some text columns compare
 * upper-cased, IN items must be numbers and OS items become quoted literals. Any exception is
 * logged and yields an empty query.
 */
#include "retailpro/customer_rest_bo.h"

#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "retailpro/abstract_rest_bo.h"
#include "bo/bo_attribute_table.h"
#include "retailpro/bo_factory.h"
#include "bo/filter_operators.h"
#include "bo/read_sql_parts.h"
#include "model/rpro_constants.h"

namespace norvo {

namespace {

const char* const kArea = "TCustomerRESTBO.ConstructReadSQL";

// One entry per name of the customer list that has one. Entries 0 to 49 are the columns of the
// customer table (the only ones a filter may name); the rest follow in list order. An entry with an
// alias is selectable as alias.column; one with a column but no alias is mapped without an
// expression; one without a column has no field mapped.
struct TCustomerEntry {
  const char* Name;
  const char* Alias;
  const char* Column;
};

// Order matters: Lookup returns an index into this array, entry 0 is selected with to_char, and
// only the first kFilterEntries entries can be filtered.
const TCustomerEntry kEntries[] = {
    {"Cust Sid", "cust", "cust_sid"},
    {"Sbs No", "cust", "sbs_no"},
    {"Cust Id", "cust", "cust_id"},
    {"Cust Class", "cust", "cust_class"},
    {"Store No", "cust", "store_no"},
    {"Station", "cust", "station"},
    {"Active", "cust", "active"},
    {"First Name", "cust", "first_name"},
    {"Last Name", "cust", "last_name"},
    {"EMail", "cust", "email_addr"},
    {"Country Id", "", ""},
    {"Accept Checks", "cust", "accept_checks"},
    {"Charge Balance", "cust", "credit_used"},
    {"Charge Limit", "cust", "credit_limit"},
    {"Company Id", "cust", "company_id"},
    {"Discount Perc", "cust", "max_disc_perc"},
    {"Created Date", "cust", "created_date"},
    {"Created By Id", "cust", "createdby_id"},
    {"Modified By Id", "cust", "modifiedby_id"},
    {"Modified Date", "cust", "modified_date"},
    {"Notes", "cust", "notes"},
    {"Tax Area Id 2", "cust", "tax_area2_id"},
    {"Region Id", "cust", "region_id"},
    {"Sector Id", "cust", "sector_id"},
    {"Info1", "cust", "info1"},
    {"Info2", "cust", "info2"},
    {"Tax Area Id", "cust", "tax_area_id"},
    {"Full_Name_Search", "cust", "full_name_search"},
    {"Begin Date (stat)", "cust", "begin_date"},
    {"End Date (stat)", "cust", "end_date"},
    {"Mark1", "cust", "mark1"},
    {"Mark2", "cust", "mark2"},
    {"Exported to AR", "cust", "ar_flag"},
    {"UDF1 Date", "cust", "udf1_date"},
    {"UDF2 Date", "cust", "udf2_date"},
    {"Allow Email", "cust", "allow_email"},
    {"Allow Post", "cust", "allow_post"},
    {"Allow Phone", "cust", "allow_phone"},
    {"Household Code", "cust", "household_code"},
    {"Cust Type", "cust", "cust_type"},
    {"Orig Controller", "cust", "orig_controller"},
    {"Controller", "cust", "controller"},
    {"Check Limit", "cust", "check_limit"},
    {"Primary Clerk", "cust", "primary_clerk"},
    {"Security Level", "cust", "sec_lvl"},
    {"Max Discount Perc", "cust", "disc_perc_upper_limit"},
    {"Priority", "cust", "shipping_priority"},
    {"Status", "cust", "status"},
    {"Archived", "cust", "archived"},
    {"Term type", "cust", "term_type"},
    {"Store Code", "sto", "store_code"},
    {"Address1", "addr", "address1"},
    {"Address2", "addr", "address2"},
    {"Address3", "addr", "address3"},
    {"Address4", "addr", "address4"},
    {"Address5", "addr", "address5"},
    {"Address6", "addr", "address6"},
    {"Country", "cnt", "country_name"},
    {"ZIP", "addr", "zip"},
    {"Phone1", "addr", "phone1"},
    {"Phone2", "addr", "phone2"},
    {"Company", "cmp", "company_name"},
    {"Created By", "cre", "empl_name"},
    {"Modified By", "mod", "empl_name"},
    {"Tax Area", "tx1", "tax_area_name"},
    {"Tax Area 2", "tx2", "tax_area_name"},
    {"Subsidiary", "sbs", "sbs_name"},
    {"Customer Image", "", ""},
    {"Region", "rgn", "region_name"},
    {"Sector", "sct", "sector_name"},
    {"Last Sale Date", "", ""},
    {"Sales History", "", ""},
    {"First Sale Date", "", ""},
    {"Last Return Date", "", ""},
    {"Total Sale Trans", "", ""},
    {"Total Return Trans", "", ""},
    {"Total Units Sold", "", ""},
    {"Scorecard", "", ""},
    {"YTD Sales", "", ""},
    {"MTD Sales", "", ""},
    {"YTD Returns", "", ""},
    {"MTD Returns", "", ""},
    {"Total Sales $", "", ""},
    {"Total Margin $", "", ""},
    {"Last Sale Amt", "", ""},
    {"Lock Loyalty Level", "", ""},
    {"Note", "", ""},
    {"Central Credit", "", ""},
    {"Corp", "", ""},
    {"Cust Class Id", "cls", "cust_class"},
    {"Detax", "", ""},
    {"Full Name", "", ""},
    {"Title", "", ""},
    {"Title Id", "", ""},
    {"Search Info", "", ""},
    {"Search Mark", "", ""},
    {"Search Phone", "", ""},
    {"Price Lvl Id", "", ""},
    {"Price Level", "prc", "price_lvl_name"},
    {"QB Link", "", ""},
    {"Store Credit", "", ""},
    {"UDF 3 Value", "", "udf_value"},
    {"UDF 3 Val Id", "", "udf_val_id"},
    {"UDF 4 Val Id", "", "udf_val_id"},
    {"UDF 4 Value", "", "udf_value"},
    {"UDF 5 Val Id", "", "udf_val_id"},
    {"UDF 5 Value", "", "udf_value"},
    {"UDF 6 Val Id", "", "udf_val_id"},
    {"UDF 6 Value", "", "udf_value"},
    {"UDF 7 Val Id", "", "udf_val_id"},
    {"UDF 7 Value", "", "udf_value"},
    {"UDF 8 Val Id", "", "udf_val_id"},
    {"UDF 8 Value", "", "udf_value"},
    {"Aux 1 Val Id", "", "udf_val_id"},
    {"Aux 1 Value", "", "udf_value"},
    {"Aux 2 Val Id", "", "udf_val_id"},
    {"Aux 2 Value", "", "udf_value"},
    {"Aux 3 Val Id", "", "udf_val_id"},
    {"Aux 3 Value", "", "udf_value"},
    {"Aux 4 Val Id", "", "udf_val_id"},
    {"Aux 4 Value", "", "udf_value"},
    {"Aux 5 Val Ud", "", "udf_val_id"},
    {"Aux 5 Value", "", "udf_value"},
    {"Aux 6 Val Id", "", "udf_val_id"},
    {"Aux 6 Value", "", "udf_value"},
    {"Aux 7 Val Id", "", "udf_val_id"},
    {"Aux 7 Value", "", "udf_value"},
    {"Aux 8 Val Id", "", "udf_val_id"},
    {"Aux 8 Value", "", "udf_value"},
    {"Aux 9 Val Id", "", "udf_val_id"},
    {"Aux 9 Value", "", "udf_value"},
    {"Aux 10 Val Id", "", "udf_val_id"},
    {"Aux 10 Value", "", "udf_value"},
    {"Aux 11 Val Id", "", "udf_val_id"},
    {"Aux 11 Value", "", "udf_value"},
    {"Aux 12 Val Id", "", "udf_val_id"},
    {"Aux 12 Value", "", "udf_value"},
    {"UDF 3 Id", "", "udf_id"},
    {"UDF 4 Id", "", "udf_id"},
    {"UDF 5 Id", "", "udf_id"},
    {"UDF 6 Id", "", "udf_id"},
    {"UDF 7 Id", "", "udf_id"},
    {"UDF 8 Id", "", "udf_id"},
    {"Aux 1 Id", "", "udf_id"},
    {"Aux 2 Id", "", "udf_id"},
    {"Aux 3 Id", "", "udf_id"},
    {"Aux 4 Id", "", "udf_id"},
    {"Aux 5 Id", "", "udf_id"},
    {"Aux 6 Id", "", "udf_id"},
    {"Aux 7 Id", "", "udf_id"},
    {"Aux 8 Id", "", "udf_id"},
    {"Aux 9 Id", "", "udf_id"},
    {"Aux 10 Id", "", "udf_id"},
    {"Aux 11 Id", "", "udf_id"},
    {"Aux 12 Id", "", "udf_id"},
    {"Default Addr No", "addr", "addr_no"},
    {"Customer's Segments", "", ""},
    {"Customer's Bin Run", "", ""},
    {"Segmented", "", ""},
    {"CustomerProfile", "", ""},
    {"Primary Associate", "", "empl_name"},
    {"Cust Sec Lvl", "", "pref_value"},
    {"Native Sbs No", "", ""},
    {"Remote Session Id", "", ""},
    {"Remote Customer", "", ""},
    {"Addr Type Id", "addr", "addr_type_id"},
    {"Local Modified Date", "", ""},
    {"Modified Date Time Zone", "", ""},
    {"Modified Date + Time Zone", "", ""},
    {"Country Code", "cnt", "country_code"},
    {"ContextID", "", ""},
    {"APRMarked", "", ""},
    {"Total Returns $", "", ""},
    {"Total Return $", "", ""},
};
// Filters look among the customer table's own columns only.
constexpr int kFilterEntries = 50;

// Each join is added only for an alias in use. The cnt join's condition reads addr.country_id, and
// its second field names addr. The addr join is limited to address number 1.
const TSQLJoin kJoins[] = {
    {"sbs", "", "left join subsidiary sbs on sbs.sbs_no=cust.sbs_no "},
    {"addr", "", "left join cust_address addr on addr.cust_sid=cust.cust_sid and addr.addr_no=1 "},
    {"cnt", "addr", "left join country cnt on cnt.country_id=addr.country_id "},
    {"cmp", "", "left join cust_company cmp on cmp.company_id=cust.company_id "},
    // Store numbers repeat across subsidiaries: the store is the customer's store of its own
    // subsidiary, or every customer of a shared store number would be read once per subsidiary.
    {"sto", "", "left join store sto on sto.store_no=cust.store_no and sto.sbs_no=cust.sbs_no "},
    {"cls", "", "left join cust_class cls on cls.cust_class=cust.cust_class "},
    {"prc", "", "left join price_level prc on prc.price_lvl=cust.price_lvl "},
    {"tx1", "", "left join tax_area tx1 on tx1.tax_area_id=cust.tax_area_id "},
    {"tx2", "", "left join tax_area tx2 on tx2.tax_area_id=cust.tax_area2_id "},
    {"rgn", "", "left join region rgn on rgn.region_id=cust.region_id "},
    {"sct", "", "left join rgn_sector sct on sct.sector_id=cust.sector_id "},
    {"cre", "", "left join employee cre on cre.empl_id=cust.createdby_id "},
    {"mod", "", "left join employee mod on mod.empl_id=cust.modifiedby_id "},
};

// Columns whose filters compare both sides upper-cased. Names are listed upper-cased because
// callers pass UpperCase of the entry name.
bool IsUpperCaseTextEntry(const std::string& upperName) {
  return InNameList(".FIRST NAME.LAST NAME.EMAIL.NOTES.INFO1.INFO2.FULL_NAME_SEARCH.", upperName);
}

// Columns whose filters pass the date flag to SQLFilterValue.
bool IsDateEntry(const std::string& upperName) {
  return InNameList(".CREATED DATE.MODIFIED DATE.UDF1 DATE.UDF2 DATE.BEGIN DATE (STAT).END DATE (STAT).", upperName);
}

// The operator text of a customer filter: those of every read, and IN for the IN and OS lists.
const char* OperatorText(int op) {
  // OS has no SQL operator of its own; both list kinds are written as IN and differ only in how
  // their items are quoted.
  if (op == foIN || op == foOS) return " IN ";
  return SQLOperatorText(op);
}

// The items of an IN or OS value: separated by the list separator or by blanks, double quotes
// grouping an item that holds either.
std::vector<std::string> ListItems(const std::string& value) {
  std::vector<std::string> items;
  const std::string_view sep = kFilterValueSeparator;
  std::size_t i = 0;
  const std::size_t n = value.size();
  auto isSeparator = [&](std::size_t at) -> std::size_t {
    if (value.compare(at, sep.size(), sep) == 0) return sep.size();
    if (static_cast<unsigned char>(value[at]) <= ' ') return 1;
    return 0;
  };
  while (i < n) {
    std::size_t skip;
    while (i < n && (skip = isSeparator(i)) != 0) i += skip;
    if (i >= n) break;
    std::string item;
    if (value[i] == '"') {
      ++i;
      while (i < n) {
        if (value[i] == '"') {
          // A doubled quote inside a quoted item stands for one quote.
          if (i + 1 < n && value[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += value[i++];
      }
    }
    while (i < n && isSeparator(i) == 0) item += value[i++];
    // A quoted empty item ("") is still added.
    items.push_back(item);
  }
  return items;
}

}  // namespace

// Built on first call and shared by every customer object.
const TBOAttributeTable& CustomerAttributeTable() {
  static const TBOAttributeTable table = MakeAttributeTable(alCustomer, kEntries);
  return table;
}

TCustomerRESTBO::TCustomerRESTBO(int ABOType) : TOracleRESTBO(ABOType) {}

// Customers also accept POST and PUT, unlike the base object.
bool TCustomerRESTBO::MethodSupported(const std::string& AVerb) {
  return AVerb == "GET" || AVerb == "POST" || AVerb == "PUT";
}

std::string TCustomerRESTBO::ConstructReadSQL(std::vector<std::string>& AttributesUsed) {
  if (FrameworkLogger) FrameworkLogger->logenter(5, kArea);
  try {
    const TBOAttributeTable& table = CustomerAttributeTable();
    AttributesUsed.clear();
    TJoinPart joins(kJoins, "cust");
    std::string columns;
    // Attributes with no entry, no column or no alias are skipped silently and left out of
    // AttributesUsed, so it lists only the selected columns, in order.
    for (const std::string& name : FAttributes) {
      const TBOAttributeLookup hit = table.Lookup(name);
      if (!hit.Found()) continue;
      const TCustomerEntry& entry = kEntries[hit.Entry];
      const std::string_view alias = entry.Alias;
      if (*entry.Column == '\0' || alias.empty()) continue;
      if (!columns.empty()) columns += ", ";
      // Entry 0 (Cust Sid) is selected through to_char so the id comes back as text.
      if (hit.Entry == 0) {
        columns += "to_char(cust.cust_sid)";
      } else {
        columns += std::string(alias) + "." + entry.Column;
      }
      // Records the alias so joins.Text() includes its join; cust is the base table given to
      // TJoinPart.
      joins.Need(alias);
      AttributesUsed.push_back(name);
    }

    std::string conditions;
    for (const TFilterDescription& filter : FFilters) {
      const TBOAttributeLookup hit = table.Lookup(filter.AttributeName);
      // Only entries 0 to 49, the customer table's own columns, can be filtered, and others are
      // ignored without error. That is why the left side always uses cust. directly.
      if (!hit.Found() || hit.Entry >= kFilterEntries) continue;
      const TCustomerEntry& entry = kEntries[hit.Entry];
      if (*entry.Column == '\0') continue;
      const char* opText = OperatorText(filter.Op);
      // Operators with no SQL text are dropped without error.
      if (opText == nullptr) continue;
      const std::string upperName = UpperCase(entry.Name);
      const bool upperText = IsUpperCaseTextEntry(upperName);
      // Example: First Name compares upper( cust.first_name ) with an upper-cased value.
      const std::string left =
          upperText ? std::string("upper( cust.") + entry.Column + " )" : std::string("cust.") + entry.Column;
      const std::string raw = FilterValueText(filter);
      std::string value;
      if (filter.Op == foIN || filter.Op == foOS) {
        // IN items go into the SQL unquoted, so they must be numbers; OS items are quoted literals.
        value = "( ";
        bool first = true;
        for (const std::string& rawItem : ListItems(raw)) {
          // Items for upper-cased columns are upper-cased as well, so they match upper( column ).
          const std::string item = upperText ? UpperCase(rawItem) : rawItem;
          if (!first) value += ",";
          first = false;
          if (filter.Op == foOS) {
            value += "'" + SQLTextValue(item) + "'";
          } else {
            // A non-numeric IN item throws EInvalidValue, which the catch below turns into an
            // empty query. Example: Store No with items 1 and 2 gives ( 1,2 ).
            value += SQLNumberValue(item);
          }
        }
        value += " ) ";
      } else {
        // Single values are quoted and formatted by SQLFilterValue, with the date and upper-case
        // flags of this column.
        value = SQLFilterValue(filter.Op, raw, IsDateEntry(upperName), upperText);
      }
      AppendFilterCondition(conditions, left, opText, value);
    }

    // FTrailingColumn comes after every requested column, with a comma only when columns precede
    // it.
    if (!FTrailingColumn.empty()) columns += (columns.empty() ? "" : ", ") + FTrailingColumn;
    // Only aliases of selected columns bring joins; filters read cust columns and need none.
    std::string sql = "select " + columns + " from customer cust " + joins.Text();
    if (!conditions.empty()) sql += "where " + conditions;

    bool firstSort = true;
    // A sort may name any entry with a column, including those past the filter range. An entry
    // with a column but no alias, such as UDF 3 Value, sorts by the bare column name.
    for (const TSortDescription& sort : FSorts) {
      const TBOAttributeLookup hit = table.Lookup(sort.AttributeName);
      if (!hit.Found()) continue;
      const TCustomerEntry& entry = kEntries[hit.Entry];
      if (*entry.Column == '\0') continue;
      sql += firstSort ? " order by " : ", ";
      firstSort = false;
      if (*entry.Alias != '\0') {
        sql += std::string(" ") + entry.Alias + "." + entry.Column;
      } else {
        sql += entry.Column;
      }
      // Each sort key gets an explicit asc or desc.
      sql += sort.Ascending ? " asc" : " desc";
    }
    if (FrameworkLogger) FrameworkLogger->logexit(5, kArea);
    return sql;
  } catch (const std::exception& e) {
    if (FrameworkLogger) {
      FrameworkLogger->exc(e, kArea);
      FrameworkLogger->logexit(5, kArea);
    }
    // Every failure, including a bad list item, is logged and returns an empty string instead of
    // an exception.
    return "";
  }
}

void RegisterCustomerRESTBO() {
  static std::once_flag once;
  // call_once registers the class for type 5 only once.
  std::call_once(once, [] { BOFactory().RegisterBOClass(5, BOClassOf<TCustomerRESTBO>()); });
}

}  // namespace norvo
