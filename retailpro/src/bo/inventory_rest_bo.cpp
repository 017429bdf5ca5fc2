/*
 * Builds the Oracle select for the inventory business object. ConstructReadSQL looks each
 * requested attribute and each filter up in the inventory attribute table and keeps those mapped
 * to an alias-qualified column. For each alias it uses, TJoinPart records the matching left join
 * from kJoins, and the recorded joins are written after the from clause. Attributes that cannot be
 * read are logged and skipped; filters that cannot be applied are skipped silently.
 * RegisterInventoryRESTBO adds the class to the factory under type 27.
 */
#include "retailpro/inventory_rest_bo.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/log_routines.h"
#include "retailpro/bo_factory.h"
#include "bo/inventory_attributes.h"
#include "bo/read_sql_parts.h"

namespace norvo {

namespace {

const char* const kArea = "TInventoryRESTBO.ConstructReadSQL";

// The join each table alias needs. Every join but the first reads columns of isbs, so isbs is
// joined before any of them.
const TSQLJoin kJoins[] = {
    {"isbs", "", "left join invn_sbs isbs on isbs.item_sid=invn.item_sid "},
    {"curr", "isbs", "left join currency curr on curr.currency_id=isbs.currency_id "},
    {"sbs", "isbs", "left join subsidiary sbs on sbs.sbs_no=isbs.sbs_no "},
    {"iqty", "isbs", "left join invn_sbs_qty iqty on iqty.item_sid=invn.item_sid and iqty.sbs_no=isbs.sbs_no "},
    // Always price level 1.
    {"iprc", "isbs",
     "left join invn_sbs_price iprc on iprc.item_sid=invn.item_sid and iprc.sbs_no=isbs.sbs_no and iprc.price_lvl=1 "},
    {"dcs", "isbs", "left join dcs dcs on dcs.dcs_code=isbs.dcs_code "},
    {"vnd", "isbs", "left join vendor vnd on vnd.vend_code=isbs.vend_code "},
    {"scal", "isbs", "left join scale scal on scal.scale_no=isbs.scale_no and scal.sbs_no=isbs.sbs_no "},
    {"satt", "isbs", "left join scale_attr satt on satt.scale_id=isbs.scale_no and satt.attr=isbs.attr "},
    {"ssiz", "isbs", "left join scale_size ssiz on ssiz.scale_id=isbs.scale_no and ssiz.siz=isbs.siz "},
    {"styl", "isbs", "left join invn_style styl on styl.style_sid=isbs.style_sid "},
    {"tcod", "isbs", "left join tax_code tcod on tcod.tax_code=isbs.tax_code and tcod.sbs_no=isbs.sbs_no "},
    {"udf", "isbs", "left join invn_sbs_suppl_udf_v udf on udf.item_sid=invn.item_sid and udf.sbs_no=isbs.sbs_no "},
};

// The join of a table alias of the attribute table.
void NeedJoin(TJoinPart& AJoins, const std::string& AAlias) {
  // A false return means kJoins has no join for the alias, so the attribute table and kJoins
  // disagree; that is raised as a logic error instead of being skipped.
  if (!AJoins.Need(AAlias)) {
    throw std::logic_error("inventory attribute table names an unknown table alias: " + AAlias);
  }
}

// The parts of a column expression: its table alias and its column, without the to_char wrapping.
// An expression without an alias ("qty", "image") is mapped but has no logic to read it.
struct TColumnParts {
  std::string Alias;
  std::string Column;
};

// Strips one outer to_char( ... ) and splits at the first dot: "to_char(isbs.item_sid)" gives isbs
// and item_sid, while "qty" has no dot and gives two empty strings.
TColumnParts SplitColumn(std::string_view expression) {
  std::string_view inner = expression;
  constexpr std::string_view kToChar = "to_char(";
  if (inner.substr(0, kToChar.size()) == kToChar && !inner.empty() && inner.back() == ')') {
    inner = inner.substr(kToChar.size(), inner.size() - kToChar.size() - 1);
  }
  const std::size_t dot = inner.find('.');
  if (dot == std::string_view::npos) return {};
  return {std::string(inner.substr(0, dot)), std::string(inner.substr(dot + 1))};
}

}  // namespace

TInventoryRESTBO::TInventoryRESTBO(int ABOType) : TOracleRESTBO(ABOType) {}

std::string TInventoryRESTBO::ConstructReadSQL(std::vector<std::string>& AttributesUsed) {
  LogEnter(7, kArea);
  try {
    const TBOAttributeTable& table = InventoryAttributeTable();
    AttributesUsed.clear();
    TJoinPart joins(kJoins, "invn");
    std::string columns;

    // Each attribute ends in one of five ways, or throws from NeedJoin. Only the last way adds its
    // expression to the select list and its name to AttributesUsed, which keeps the two in step.
    for (const std::string& name : FAttributes) {
      const TBOAttributeLookup hit = table.Lookup(name);
      // Position 0 means the name is not in the inventory name list at all. A nonzero Position
      // without an entry is a listed name that has no table entry.
      if (hit.Position == 0) {
        LogMsg(0, "Invalid attribute reference: " + name, LogTagInfo, "");
        continue;
      }
      if (!hit.Found()) {
        LogMsg(0,
               "ERROR: No hit on supported attribute index.  Attribute=\"" + name + "\", index=" +
                   std::to_string(hit.Position),
               LogTagInfo, "");
        continue;
      }
      const std::string& column = table.AttributeColumns[static_cast<std::size_t>(hit.Entry)];
      if (column.empty()) {
        LogMsg(9, "Attribute not yet supported (no field mapped): \"" + name + "\"", LogTagInfo, "");
        continue;
      }
      const TColumnParts parts = SplitColumn(column);
      if (parts.Alias.empty()) {
        LogMsg(9, "Attribute not yet supported (logic not implemented): \"" + name + "\"", LogTagInfo, "");
        continue;
      }
      NeedJoin(joins, parts.Alias);
      if (!columns.empty()) columns += ", ";
      // The full expression, to_char wrapping included, goes into the select list; the filter loop
      // below compares the bare alias.column instead.
      columns += column;
      AttributesUsed.push_back(name);
    }

    std::string conditions;
    for (const TFilterDescription& filter : FFilters) {
      const TBOAttributeLookup hit = table.Lookup(filter.AttributeName);
      // Unlike the attribute loop, this loop drops unknown, unmapped or alias-less filter
      // attributes, and operators with no SQL text, without writing a log message.
      if (!hit.Found()) continue;
      const std::string& column = table.AttributeColumns[static_cast<std::size_t>(hit.Entry)];
      if (column.empty()) continue;
      TColumnParts parts = SplitColumn(column);
      // Mapped attributes without a table alias have no column to filter on.
      if (parts.Alias.empty()) continue;
      const char* opText = SQLOperatorText(filter.Op);
      if (opText == nullptr) continue;
      // The item identifier is filtered on the inventory table itself.
      if (InventoryEntryName(hit.Entry) == "Item Sid") parts.Alias = "invn";
      NeedJoin(joins, parts.Alias);
      // The date flag lets SQLFilterValue write the values of date entries through to_date.
      AppendFilterCondition(conditions, parts.Alias + "." + parts.Column, opText,
                            SQLFilterValue(filter.Op, FilterValueText(filter), IsInventoryDateEntry(hit.Entry)));
    }

    // The trailing column comes after all mapped columns and is not recorded in AttributesUsed.
    if (!FTrailingColumn.empty()) columns += (columns.empty() ? "" : ", ") + FTrailingColumn;
    // Joins are written only after both loops, because a filter can need an alias that no selected
    // attribute used.
    std::string sql = "select " + columns + " from Inventory invn " + joins.Text();
    if (!conditions.empty()) sql += "where " + conditions;
    LogMsg(9, "result SQL=[" + sql + "]", LogTagInfo, kArea);
    LogExit(7, kArea);
    return sql;
  } catch (const std::exception& e) {
    LogExc(e, kArea);
    LogExit(7, kArea);
    throw;
  }
}

void RegisterInventoryRESTBO() {
  static std::once_flag once;
  // call_once makes repeated or concurrent calls register the class only once.
  std::call_once(once, [] { BOFactory().RegisterBOClass(27, BOClassOf<TInventoryRESTBO>()); });
}

}  // namespace norvo
