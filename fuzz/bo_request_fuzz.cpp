// The business-object requests an HTTP client sends (attribute list, filter list, sort list,
// start, limit, attribute values) to the paged read SQL and the scripts of the four operations.
// - No request value leaves its SQL literal: outside quoted literals and identifiers the
//   statement holds no ";", "--" or "/*", and every literal is closed.
// - The scripts do not depend on the values: with every filter value and attribute value
//   replaced the scripts stay the same text (the values reach them only as variables).
// - Every request variable set on a processor reads back as it was set.
//
// Input: lines "<business object><format>", attributes, filters, sorts, start, limit, and the
// rest the attribute values as XML.
#include <memory>
#include <string>

#include "bo/quilbo_rest_bo_decorator.h"
#include "common/quilbo_script_language_common.h"
#include "language/script_variables.h"
#include "foundation/variant.h"
#include "fuzz_support.h"
#include "retailpro/customer_rest_bo.h"
#include "retailpro/http_exceptions.h"
#include "retailpro/inventory_rest_bo.h"
#include "retailpro/invoice_items_rest_bo.h"
#include "retailpro/invoice_rest_bo.h"
#include "retailpro/invoice_tenders_rest_bo.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

// Where a request value could leave its literal in a statement: the first offending position,
// or npos.
std::size_t OutsideLiteralFault(const std::string& ASQL, std::string& AWhy) {
  char quote = 0;
  std::size_t opened = 0;
  for (std::size_t i = 0; i < ASQL.size(); ++i) {
    const char c = ASQL[i];
    if (quote) {
      if (c == quote) {
        if (i + 1 < ASQL.size() && ASQL[i + 1] == quote) {
          ++i;  // a doubled quote stays inside
        } else {
          quote = 0;
        }
      }
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      opened = i;
    } else if (c == ';') {
      AWhy = "\";\" outside a literal";
      return i;
    } else if (c == '-' && i + 1 < ASQL.size() && ASQL[i + 1] == '-') {
      AWhy = "\"--\" outside a literal";
      return i;
    } else if (c == '/' && i + 1 < ASQL.size() && ASQL[i + 1] == '*') {
      AWhy = "\"/*\" outside a literal";
      return i;
    }
  }
  if (quote) {
    AWhy = "a literal that is never closed";
    return opened;
  }
  return std::string::npos;
}

// A business object whose request values can be replaced after the request was read.
template <class TBO>
class TProbe : public TBO {
 public:
  using TBO::TBO;
  void ReplaceValues() {
    for (auto& f : this->FFilters) f.Value = Variant::FromText("v", varUString);
    for (auto& v : this->FValues) v = "v";
  }
};

template <class TBO>
std::unique_ptr<TOracleRESTBO> Make(int ABOType) {
  return std::make_unique<TProbe<TBO>>(ABOType);
}

template <class TBO>
void ReplaceValues(TOracleRESTBO& ABO) {
  static_cast<TProbe<TBO>&>(ABO).ReplaceValues();
}

struct TKind {
  int BOType;
  std::unique_ptr<TOracleRESTBO> (*Create)(int);
  void (*Replace)(TOracleRESTBO&);
};

const TKind kKinds[] = {
    {5, &Make<TCustomerRESTBO>, &ReplaceValues<TCustomerRESTBO>},
    {27, &Make<TInventoryRESTBO>, &ReplaceValues<TInventoryRESTBO>},
    {8, &Make<TInvoiceRESTBO>, &ReplaceValues<TInvoiceRESTBO>},
    {32, &Make<TInvoiceItemsRESTBO>, &ReplaceValues<TInvoiceItemsRESTBO>},
    {19, &Make<TInvoiceTendersRESTBO>, &ReplaceValues<TInvoiceTendersRESTBO>},
};

struct TScripts {
  std::string Read, Insert, Edit, Delete;
  bool operator==(const TScripts&) const = default;
};

TScripts Scripts(TOracleRESTBO& ABO) {
  TScripts s;
  s.Read = ABO.ConstructReadScript();
  s.Delete = ABO.ConstructDeleteScript();
  s.Insert = ABO.ConstructInsertScript();
  s.Edit = ABO.ConstructEditScript();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const auto f = norvo::fuzz::Fields(norvo::fuzz::InputText(AData, ASize), 7);
  const TKind& kind = kKinds[(f[0].empty() ? 0 : static_cast<unsigned char>(f[0][0])) % 5];
  const TAcceptType formats[] = {atXML, atJSON, atCSV};
  const TAcceptType format = formats[(f[0].size() < 2 ? 0 : static_cast<unsigned char>(f[0][1])) % 3];

  std::unique_ptr<TOracleRESTBO> bo = kind.Create(kind.BOType);
  bo->SetFormat(format);
  try {
    bo->SetAttributeList(f[1]);
    bo->SetFilterList(f[2]);
    bo->SetSortList(f[3]);
    bo->SetStart(f[4]);
    bo->SetLimit(f[5]);
    if (!f[6].empty()) bo->SetAttributeValues(f[6]);
  } catch (const EHTTPResponseException&) {
    return 0;  // answered 400 or 501: a request the business object does not take
  }

  std::string sql;
  try {
    std::vector<std::string> used;
    sql = bo->ConstructPagedReadSQL(used, "fuzz");
  } catch (const EHTTPResponseException&) {
    // A filter value that cannot go into the statement (a number column given text) is a 400.
  }
  std::string why;
  const std::size_t at = OutsideLiteralFault(sql, why);
  Check(at == std::string::npos,
        "read SQL of business object " + std::to_string(kind.BOType) + ": " + why + " at " + std::to_string(at) +
            "\n" + Shown(sql.substr(at == std::string::npos ? 0 : (at > 80 ? at - 80 : 0))));

  // The request's data as the processor's variables, each read back as it was set.
  {
    TQuilboRESTBOProcessor processor(std::make_shared<TQuilboScriptLanguageCommon>(), nullptr);
    const auto vars = bo->ScriptVariables();
    for (const auto& [name, value] : vars) processor.SetVariable(name, value);
    for (const auto& [name, value] : vars) {
      // The script language's no-value marker reads as no value.
      Check(processor.Variable(name) == (value == kNoValueMarker ? std::string() : value), "request variable " + name + " does not read back as it was set");
    }
  }

  const TScripts scripts = Scripts(*bo);
  kind.Replace(*bo);
  Check(Scripts(*bo) == scripts, "a script of business object " + std::to_string(kind.BOType) +
                                     " depends on the request's values:\n" + Shown(scripts.Read));
  return 0;
}
