// The write side of the customer business object: the insert and update statements of the
// customer row (level 0) and its first address row (level 1), the binding of their variables with
// strict value checks, and the user-defined-field rows that follow the insert of a customer.

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/string_utils.h"
#include "foundation/variant.h"
#include "bo/bo_attribute_table.h"
#include "bo/filter_operators.h"
#include "bo/read_sql_parts.h"
#include "retailpro/customer_rest_bo.h"
#include "retailpro/http_exceptions.h"
#include "retailpro/oracle_session.h"
#include "retailpro/oracle_sql_functions.h"

namespace norvo {

namespace {

// Entries 0 to 49 are the columns of the customer table; filters of an update look there only.
constexpr int kCustomerColumnEntries = 50;

// Oracle variable kinds of the session layer.
constexpr int kVarInteger = 3;
constexpr int kVarFloat = 4;
constexpr int kVarString = 5;
constexpr int kVarDate = 12;

// What a value that does not read as its kind gives: refused wherever it appears.
constexpr double kUnreadableNumber = -19191919;
// IntegerValue refuses exactly this number, so no request can store -9999 in an integer column.
// kUnreadableNumber does the same for floats and dates but is compared after truncation, so
// -19191919.5 is refused too.
constexpr std::int64_t kUnsetInteger = -9999;

// The attributes that go to the address row, dot-delimited and upper case like the lists of
// BindKindOf. WriteAttributeOf checks them only for entries at 50 or above, so a name among the
// customer columns still counts as Customer.
const char* const kAddressNames = ".ADDRESS1.ADDRESS2.ADDRESS3.ADDRESS4.ADDRESS5.ADDRESS6.ZIP.PHONE1.PHONE2."
                                  "DEFAULT ADDR NO.ADDR TYPE ID.";

// How the value of an attribute is bound.
enum class TBindKind { Nothing, Integer, Flag, Float, Date, Text, NumberText, DateText };

// Checks the lists in order, so a name in two lists takes the first kind. The lists are upper
// case, so callers pass an upper-cased name. A name in no list gives Nothing and is not bound.
TBindKind BindKindOf(const std::string& AUpperName) {
  if (InNameList(".SBS NO.STORE NO.STATION.CUST TYPE.ORIG CONTROLLER.CONTROLLER.PRIORITY.STATUS.DEFAULT ADDR NO."
                 "ADDR TYPE ID.",
                 AUpperName))
    return TBindKind::Integer;
  if (InNameList(".ACTIVE.ACCEPT CHECKS.EXPORTED TO AR.ALLOW EMAIL.ALLOW POST.ALLOW PHONE.ARCHIVED.", AUpperName))
    return TBindKind::Flag;
  if (InNameList(".CHARGE BALANCE.CHARGE LIMIT.DISCOUNT PERC.CHECK LIMIT.", AUpperName)) return TBindKind::Float;
  if (InNameList(".CREATED DATE.MODIFIED DATE.UDF1 DATE.UDF2 DATE.", AUpperName)) return TBindKind::Date;
  // bound as text, but the column holds a number or a date: checked like one
  if (InNameList(".CUST ID.COMPANY ID.CREATED BY ID.MODIFIED BY ID.TAX AREA ID 2.REGION ID.SECTOR ID.TAX AREA ID."
                 "PRIMARY CLERK.SECURITY LEVEL.MAX DISCOUNT PERC.TERM TYPE.",
                 AUpperName))
    return TBindKind::NumberText;
  if (InNameList(".BEGIN DATE (STAT).END DATE (STAT).", AUpperName)) return TBindKind::DateText;
  if (InNameList(".CUST CLASS.FIRST NAME.LAST NAME.EMAIL.NOTES.INFO1.INFO2.FULL_NAME_SEARCH.MARK1.MARK2."
                 "HOUSEHOLD CODE.ADDRESS1.ADDRESS2.ADDRESS3.ADDRESS4.ADDRESS5.ADDRESS6.ZIP.PHONE1.PHONE2.",
                 AUpperName))
    return TBindKind::Text;
  return TBindKind::Nothing;
}

// Which part of a write an attribute belongs to.
enum class TWriteGroup { None, Identifier, Customer, Address, UserDefined, Joined };

// Group None with Entry -1 means the name is not in the attribute table. Group None with an entry
// means the table holds no column for it, and the statement builders skip both.
struct TWriteAttribute {
  TWriteGroup Group = TWriteGroup::None;
  std::string Column;
  int Entry = -1;
};

// Classifies by table entry rather than by name: entry 0 is the identifier and 1 to 49 the
// customer row. Above that come the udf columns, then the address names, else a joined table. For
// example, entry 12 with a non-empty column is Customer whatever the name.
TWriteAttribute WriteAttributeOf(const std::string& AName) {
  TWriteAttribute result;
  const TBOAttributeTable& table = CustomerAttributeTable();
  const TBOAttributeLookup hit = table.Lookup(AName);
  if (!hit.Found()) return result;
  result.Entry = hit.Entry;
  result.Column = table.AttributeColumns[static_cast<std::size_t>(hit.Entry)];
  // An entry without a column cannot be written, so it keeps group None.
  if (result.Column.empty()) return result;
  if (hit.Entry == 0) {
    result.Group = TWriteGroup::Identifier;
  } else if (hit.Entry < kCustomerColumnEntries) {
    result.Group = TWriteGroup::Customer;
  } else if (result.Column == "udf_val_id" || result.Column == "udf_value" || result.Column == "udf_id") {
    result.Group = TWriteGroup::UserDefined;
  } else if (InNameList(kAddressNames, UpperCase(AName))) {
    result.Group = TWriteGroup::Address;
  } else {
    result.Group = TWriteGroup::Joined;
  }
  return result;
}

void FwEnter(const char* AArea) {
  // Area lines at log level 5. Each helper does nothing when no FrameworkLogger exists, so the
  // writers work without logging.
  if (FrameworkLogger) FrameworkLogger->logenter(5, AArea);
}
void FwExit(const char* AArea) {
  if (FrameworkLogger) FrameworkLogger->logexit(5, AArea);
}
void FwExc(const std::exception& e, const char* AArea) {
  if (FrameworkLogger) FrameworkLogger->exc(e, AArea);
}
// "     Setting "<variable>" to [<value>]" for numbers and dates, to "<value>" for texts.
void LogSetting(const std::string& AVariable, const std::string& AValue, bool AText, const char* AArea) {
  if (!FrameworkLogger) return;
  // For example, variable cust_type with value 3 logs as: Setting "cust_type" to [3].
  const std::string to = AText ? " to \"" + AValue + "\"" : " to [" + AValue + "]";
  FrameworkLogger->log(7, "     Setting \"" + AVariable + "\"" + to, LogTagInfo, AArea);
}

// Runs the statement builder ABuild between the entry and exit lines of AArea. Request errors
// (refused requests, what is not implemented) reach the caller, so that a request that cannot be
// written fails as a whole; any other error is logged and leaves the statement empty.
void BuildStatement(const char* AArea, std::string& ASQL, const std::function<void()>& ABuild) {
  FwEnter(AArea);
  try {
    ABuild();
  } catch (const EHTTPResponseException& e) {
    // Refused requests are passed on without an error line. Other response errors, such as
    // ENotYetImplemented, are logged. Both are rethrown after the exit line, so entry and exit
    // lines stay paired.
    if (!dynamic_cast<const EInvalidRequest*>(&e)) FwExc(e, AArea);
    FwExit(AArea);
    throw;
  } catch (const std::exception& e) {
    FwExc(e, AArea);
    // The caller gets an empty statement instead of a half-built one, and this error does not
    // propagate.
    ASQL.clear();
  }
  FwExit(AArea);
}

[[noreturn]] void RefuseValue(const std::string& AName) {
  throw EInvalidValue("Invalid value specified for attribute \"" + AName + "\"");
}

// Unreadable text or the unset marker -9999 raises EInvalidValue naming the attribute.
std::int64_t IntegerValue(const std::string& AName, const std::string& AValue) {
  std::int64_t n = 0;
  if (!TryStrToInt64(AValue, n) || n == kUnsetInteger) RefuseValue(AName);
  return n;
}

double FloatValue(const std::string& AName, const std::string& AValue) {
  double d = 0;
  // Infinite or NaN values are refused. Any number whose integer part is the marker is also
  // refused, so -19191919.25 fails like -19191919.
  if (!TryStrToFloat(AValue, d) || !std::isfinite(d) || std::trunc(d) == kUnreadableNumber) RefuseValue(AName);
  return d;
}

// A date as the date field type reads it; a text it cannot read (which it turns into day 0) is
// refused, never stored as 30 December 1899.
TDateTime DateValue(const std::string& AName, const std::string& AValue) {
  const double d = StringToVariantByFieldType(AValue, ftDate).AsDate();
  // The date is checked as a day number: zero is refused, and so is any day whose whole part
  // equals the marker.
  if (d == 0 || std::trunc(d) == kUnreadableNumber) RefuseValue(AName);
  return d;
}

}  // namespace

// Builds the insert for level 0 (the customer row) or level 1 (its address row). AColumns lists
// the attribute names in the order of their bind variables. AChildren[0] and AChildren[1] are set
// when a level-0 request also carries address or user-defined attributes, so those levels are
// flagged for later writes.
void TCustomerRESTBO::ConstructCreateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                                         TChildLevelFlags& AChildren) {
  BuildStatement("TCustomerRESTBO.ConstructCreateSQL", ASQL, [&] {
    ASQL.clear();
    AColumns.clear();
    // Both child flags are cleared first, then set only by the attributes of this request.
    AChildren[0] = false;
    AChildren[1] = false;
    // CUST_SID comes first in both inserts. The customer takes a new sid from cms_common.GetSid();
    // the address takes the parent's identifier.
    std::string columns = "CUST_SID";
    // the parent's identifier goes into the statement as it stands: it must be a number
    std::string values = ALevel == 0 ? "cms_common.GetSid()" : SQLNumberValue(FParentRecordID);
    // A column c adds ", c" to the column list and ", :c" to the values, and its attribute name
    // goes to AColumns. AssignParameters walks AColumns to bind each :c.
    auto write = [&](const std::string& AName, const std::string& AColumn) {
      columns += ", " + AColumn;
      values += ", :" + AColumn;
      AColumns.push_back(AName);
    };
    bool subsidiary = false;
    bool addressNumber = false;
    for (const std::string& name : FAttributes) {
      const TWriteAttribute attribute = WriteAttributeOf(name);
      switch (attribute.Group) {
        case TWriteGroup::Customer:
          // Customer columns belong to the level-0 insert only; at level 1 they are skipped.
          if (ALevel != 0) break;
          write(name, attribute.Column);
          if (SameText(name, "Sbs No")) subsidiary = true;
          break;
        case TWriteGroup::Address:
          if (ALevel == 0) {
            AChildren[0] = true;
          } else {
            write(name, attribute.Column);
            if (SameText(name, "Default Addr No")) addressNumber = true;
          }
          break;
        case TWriteGroup::UserDefined:
          if (ALevel == 0) {
            AChildren[1] = true;
          } else {
            // At level 1 a user-defined attribute aborts the whole insert, through the rethrow in
            // BuildStatement.
            throw ENotYetImplemented("Customer UDF write");
          }
          break;
        default:
          // the identifier is always the new customer's; joined-table names are not written
          break;
      }
    }
    // The subsidiary number is required. When it was not sent as an attribute, its value comes
    // from an Sbs No filter. The pair is appended to FAttributes and FValues, where it stays after
    // this call, so AssignParameters finds and binds it like a sent value.
    if (ALevel == 0 && !subsidiary) {
      const TFilterDescription* filter = FFilters.FilterByAttribute("Sbs No");
      if (!filter) throw EInvalidRequest("Subsidiary number was not specified");
      FAttributes.push_back("Sbs No");
      FValues.push_back(FilterValueText(*filter));
      write("Sbs No", WriteAttributeOf("Sbs No").Column);
    }
    // every read and update of the address takes address number 1
    if (ALevel != 0 && !addressNumber) {
      columns += ", addr_no";
      values += ", 1";
    }
    ASQL = std::string("insert into ") + (ALevel == 0 ? "customer " : "cust_address ") + "( " + columns +
           " ) values ( " + values + " )";
    // The new sid generated in the values list is handed back through the :id variable.
    if (ALevel == 0) ASQL += " returning cust_sid into :id";
  });
}

// Builds the where clause from filters on customer columns, appending each used filter to
// AFilters. It then builds the set clause from the attributes of this level. An equality filter on
// the identifier is required, and its value becomes FParentRecordID.
void TCustomerRESTBO::ConstructUpdateSQL(int ALevel, std::vector<std::string>& AColumns, std::string& ASQL,
                                         TChildLevelFlags& AChildren, TFilterList& AFilters) {
  BuildStatement("TCustomerRESTBO.ConstructUpdateSQL", ASQL, [&] {
    ASQL.clear();
    AChildren[0] = false;
    AChildren[1] = false;
    // Only the customer level clears the id. The address level keeps the one found at level 0
    // unless its own identifier filter sets it again.
    if (ALevel == 0) FParentRecordID.clear();
    const TBOAttributeTable& table = CustomerAttributeTable();
    std::string where;
    for (const TFilterDescription& filter : FFilters) {
      const TBOAttributeLookup hit = table.Lookup(filter.AttributeName);
      // A lookup with Position 0 refuses the whole update, unlike unknown or joined attributes,
      // which are skipped on the next line.
      if (hit.Position == 0) throw EInvalidRequest("Invalid column specified in filters");
      if (!hit.Found() || hit.Entry >= kCustomerColumnEntries) continue;
      const std::string& column = table.AttributeColumns[static_cast<std::size_t>(hit.Entry)];
      if (column.empty()) continue;
      const bool identifier = hit.Entry == 0;
      // At the address level only the identifier filter is used; filters on other customer columns
      // apply to the customer row alone.
      if (ALevel != 0 && !identifier) continue;
      // an update names its one record: any other comparison on the identifier (NE would change
      // every other customer) is refused
      if (identifier && filter.Op != foEQ) throw EInvalidRequest("Record identifier not specified for update");
      // OS compares like IN. An operator without SQL text drops its filter from the where clause.
      const char* opText = (filter.Op == foIN || filter.Op == foOS) ? " IN " : SQLOperatorText(filter.Op);
      if (opText == nullptr) continue;
      // AFilters is not cleared here, so variable numbers continue from any entries it already
      // holds. A filter's number is always its index in AFilters, the index AssignFilters binds
      // by.
      AFilters.push_back(filter);
      if (!where.empty()) where += " and ";
      where += column + opText;
      // NL and NN take no variable; AssignFilters skips them for the same reason. For example,
      // filters EQ on the sid then NN on email give "cust_sid=:filtervalue0 and email IS NOT NULL"
      // if those are their columns and texts.
      if (filter.Op != foNL && filter.Op != foNN) where += ":filtervalue" + std::to_string(AFilters.size() - 1);
      if (identifier) FParentRecordID = FilterValueText(filter);
    }

    AColumns.clear();
    std::string set;
    auto write = [&](const std::string& AName, const std::string& AColumn) {
      if (!set.empty()) set += ", ";
      set += AColumn + "=:" + AColumn;
      AColumns.push_back(AName);
    };
    for (const std::string& name : FAttributes) {
      const TWriteAttribute attribute = WriteAttributeOf(name);
      switch (attribute.Group) {
        case TWriteGroup::Customer:
          if (ALevel == 0) write(name, attribute.Column);
          break;
        case TWriteGroup::Address:
          // Address and user-defined attributes only flag their levels at level 0. Level 1 writes
          // the address, and level 2 raises for user-defined fields.
          if (ALevel == 0) AChildren[0] = true;
          if (ALevel == 1) write(name, attribute.Column);
          break;
        case TWriteGroup::UserDefined:
          if (ALevel == 0) AChildren[1] = true;
          if (ALevel == 2) throw ENotYetImplemented("Customer UDF write");
          break;
        default:
          break;
      }
    }
    // At level 1 an identifier kept from level 0 satisfies this check.
    if (FParentRecordID.empty()) throw EInvalidRequest("Record identifier not specified for update");
    ASQL = std::string("update ") + (ALevel == 0 ? "customer" : "cust_address") + " set " + set + " where " + where;
    // Only address number 1 is updated, the number an insert without Default Addr No gives.
    if (ALevel == 1) ASQL += " and addr_no=1";
  });
}

// For each attribute name in AColumns, takes the value at the first position of that name in
// FAttributes and binds it with the checks BindKindOf selects. Any failure is logged and then
// propagates, so one bad value refuses the whole write.
void TCustomerRESTBO::AssignParameters(int, TOracleQuery& AQuery, const std::vector<std::string>& AValues,
                                       std::vector<std::string>& AColumns) {
  const char* const area = "TCustomerRESTBO.AssignParameters";
  FwEnter(area);
  try {
    if (AValues.size() != FAttributes.size())
      throw EInvalidRequest("The number of values (" + std::to_string(AValues.size()) +
                            ") does not match the number of attributes (" + std::to_string(FAttributes.size()) + ")");
    const TBOAttributeTable& table = CustomerAttributeTable();
    for (const std::string& name : AColumns) {
      const TBOAttributeLookup hit = table.Lookup(name);
      // Names whose lookup has Position 0 are passed over without binding.
      if (hit.Position == 0) continue;
      const std::string column = hit.Found() ? table.AttributeColumns[static_cast<std::size_t>(hit.Entry)] : "";
      // An unknown name, or one whose entry has no column, refuses the request here; the statement
      // builders skip such names instead.
      if (column.empty()) throw EInvalidRequest("Attribute \"" + name + "\" not supported");
      std::size_t index = 0;
      while (index < FAttributes.size() && FAttributes[index] != name) ++index;
      // A name with no position in FAttributes is left unbound.
      if (index >= FAttributes.size()) continue;
      const std::string& value = AValues[index];
      switch (BindKindOf(UpperCase(name))) {
        case TBindKind::Integer: {
          const std::int64_t n = IntegerValue(name, value);
          // The bound Sbs No is kept in FSbsNo, which DoSupplementalInserts uses to select the
          // user-defined fields.
          if (SameText(name, "Sbs No")) FSbsNo = static_cast<int>(n);
          AQuery.DeclareAndSet(column, kVarInteger, Variant::FromInt64(n));
          LogSetting(column, value, false, area);
          break;
        }
        case TBindKind::Flag: {
          std::int64_t n = 0;
          // Flags accept only 0 or 1, so "2" or "yes" is refused.
          if (!TryStrToInt64(value, n) || (n != 0 && n != 1)) RefuseValue(name);
          AQuery.DeclareAndSet(column, kVarInteger, Variant::FromInt64(n));
          LogSetting(column, value, false, area);
          break;
        }
        case TBindKind::Float:
          AQuery.DeclareAndSet(column, kVarFloat, Variant::FromDouble(FloatValue(name, value)));
          LogSetting(column, value, false, area);
          break;
        case TBindKind::Date:
        case TBindKind::DateText:
          // a date held as text is bound as the date it reads as, so that both roads store a date
          AQuery.DeclareAndSet(column, kVarDate, Variant::FromDate(DateValue(name, value)));
          LogSetting(column, value, false, area);
          break;
        case TBindKind::NumberText: {
          // the column holds a number: an empty text is no value, anything else must read as one
          const std::string trimmed = Trim(value);
          if (trimmed.empty()) {
            AQuery.DeclareAndSet(column, kVarString, Variant::Null());
          } else {
            if (!OracleTextToNumber(trimmed)) RefuseValue(name);
            AQuery.DeclareAndSet(column, kVarString, Variant::FromText(trimmed));
          }
          LogSetting(column, value, true, area);
          break;
        }
        case TBindKind::Text:
          AQuery.DeclareAndSet(column, kVarString, Variant::FromText(value));
          LogSetting(column, value, true, area);
          break;
        case TBindKind::Nothing:
          break;
      }
    }
  } catch (const std::exception& e) {
    FwExc(e, area);
    FwExit(area);
    throw;
  }
  FwExit(area);
}

// Binds the :filtervalueN variables of the update, N being the filter's index in AFilters. It
// binds only the identifier, Sbs No and Store No at level 0, and the created and modified dates.
// Other filters get no value from this method.
void TCustomerRESTBO::AssignFilters(int ALevel, TOracleQuery& AQuery, TFilterList& AFilters) {
  const char* const area = "TCustomerRESTBO.AssignFilters";
  const TBOAttributeTable& table = CustomerAttributeTable();
  for (std::size_t i = 0; i < AFilters.size(); ++i) {
    const TFilterDescription& filter = AFilters[i];
    if (filter.Op == foNL || filter.Op == foNN) continue;
    const TBOAttributeLookup hit = table.Lookup(filter.AttributeName);
    if (!hit.Found() || hit.Entry >= kCustomerColumnEntries) continue;
    if (table.AttributeColumns[static_cast<std::size_t>(hit.Entry)].empty()) continue;
    const std::string variable = "filtervalue" + std::to_string(i);
    const std::string value = FilterValueText(filter);
    const std::string upperName = UpperCase(filter.AttributeName);
    if (upperName == "CUST SID") {
      // the identifier is a number, whatever the road compares it as
      std::int64_t sid = 0;
      // The identifier must read as an integer, yet it is bound as trimmed text, like
      // FParentRecordID elsewhere.
      if (!TryStrToInt64(value, sid)) RefuseValue(filter.AttributeName);
      AQuery.DeclareAndSet(variable, kVarString, Variant::FromText(Trim(value)));
      LogSetting(variable, value, true, area);
    } else if (ALevel == 0 && (upperName == "SBS NO" || upperName == "STORE NO")) {
      AQuery.DeclareAndSet(variable, kVarInteger, Variant::FromInt64(IntegerValue(filter.AttributeName, value)));
      LogSetting(variable, value, false, area);
    } else if (upperName == "CREATED DATE" || upperName == "MODIFIED DATE") {
      AQuery.DeclareAndSet(variable, kVarDate, Variant::FromDate(DateValue(filter.AttributeName, value)));
      LogSetting(variable, value, false, area);
    }
  }
}

// After a customer insert, adds one cust_suppl row for each type-1 user-defined field of
// subsidiary FSbsNo that the customer FParentRecordID does not have yet. Both values come from
// earlier steps of the write.
void TCustomerRESTBO::DoSupplementalInserts(TOracleSession& ASession, THTTPResponseInfo&) {
  try {
    // the list is read whole and closed before the table it reads is written
    std::vector<std::int64_t> missing;
    {
      std::unique_ptr<TOracleQuery> query = TryNewSession(&ASession, "");
      if (!query) throw EDatabaseError("The query of the user-defined fields could not be created");
      query->SetSQL(
          "select udf.udf_id, cu.Included from udf left join ( select cs.*, 1 as Included from cust_suppl cs where "
          "cs.cust_sid=:cust_sid ) cu on cu.udf_id=udf.udf_id where udf.sbs_no=:sbs_no and udf.udf_type=1");
      query->DeclareAndSet("cust_sid", kVarString, Variant::FromText(FParentRecordID));
      query->DeclareAndSet("sbs_no", kVarInteger, Variant::FromInteger(FSbsNo));
      query->Open();
      for (; !query->Eof(); query->Next()) {
        const TNorvoField& included = query->Fields(1);
        // The left join leaves Included null for fields without a row for this customer; only
        // those are inserted. For example, fields 3 and 5 with a row only for 5 insert field 3.
        if (included.IsNull() || included.AsString().empty()) missing.push_back(query->Fields(0).AsLargeInt());
      }
      query->Close();
    }
    for (const std::int64_t udf : missing) {
      // Each insert runs on its own query object, created and freed per field.
      std::unique_ptr<TOracleQuery> insert = TryNewSession(&ASession, "");
      if (!insert) throw EDatabaseError("The query of the user-defined fields could not be created");
      insert->SetSQL("insert into cust_suppl ( cust_sid, udf_id ) values ( :cust_sid, :udf_id )");
      insert->DeclareAndSet("cust_sid", kVarString, Variant::FromText(FParentRecordID));
      insert->DeclareAndSet("udf_id", kVarInteger, Variant::FromInt64(udf));
      insert->ExecSQL();
    }
  } catch (const std::exception& e) {
    // Any failure, including one partway through the inserts, surfaces as a server error carrying
    // its message. Rows already inserted are not removed by this method.
    throw EServerError(ExceptionMessage(e));
  }
}

}  // namespace norvo
