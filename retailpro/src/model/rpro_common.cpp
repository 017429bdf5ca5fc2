/*
 * Sets up Retail Pro's process-wide folders and workstation name, and maps business object type
 * numbers to names. InitializeRProCommon derives the plugins folder from the application
 * directory. Only when that folder exists does it set the cache, import/export, web and print
 * layout directories under a per-module folder. It then reads the workstation name from
 * command-line switches and creates the cache directory if it is missing. The plug-in account is
 * read from settings.
 */
#include "retailpro/rpro_common.h"

#include <filesystem>
#include <vector>

#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"

namespace norvo {

std::string PluginsFolder;
std::string RProFolder;
std::string RProPromFolder;
std::string WorkstationName;

std::string BOTypeName(int ABOType) {
  static const char* const kNames[] = {
      "Generic", "AdjustmentMemo", "AdjustmentMemoItem", "ASNVoucher", "Alloc", "Customer", "Department",
      "Item", "Invoice", "Memo", "POHist", "POTerms", "Slip", "SOHist", "SOTerms", "PhysicalInventory",
      "TOItemAllocation", "Vendor", "Allocation", "Tender", "SOItemBO", "TOItemAllocation", "VoucherItem",
      "POSDocItem", "SalesOrder", "POSDocument", "Voucher", "InventoryItem", "TransferOrder",
      "TransferOrderItem", "PurchaseOrder", "POItem", "InvoiceItem", "LocalCustomer", "AdjustmentMemoComment",
      "UDF", "CustomerUDF", "InventoryReference", "CustomerAddressList", "VoucherComments", "SOInstruction",
      "SlipComments", "SODeposit", "DiscountReason", "Subsidiary", "Employee", "Till", "PriceLevel",
      "StoreLookup", "InvoiceCoupon", "Markdown"};
  static_assert(sizeof kNames / sizeof kNames[0] == 51);
  // Numbers outside the table's 0 to 50 range give "Undefined" instead of indexing past the array.
  if (ABOType < 0 || ABOType > 50) return "Undefined";
  return kNames[ABOType];
}

std::string RProPluginUser() { return ReadSettingString("RProPluginUser", ""); }

// When no setting is stored, a built-in default password is returned.
std::string RProPluginPassword() { return ReadSettingString("RProPluginPassword", "gravel"); }

namespace {

// The value of a switch "-NAME value", "-NAME=value" or "-NAME:value" (switch
// character "-" or "/", name without regard to case). A leading "=" of the value
// is removed.
bool FindSwitchValue(const std::vector<std::string>& args, const std::string& name, std::string& value) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) continue;
    const std::string body = arg.substr(1);
    // For example, "/WS 12" matches the whole body and takes the next argument. A bare switch at
    // the end of the list gives an empty value but still returns true.
    if (SameText(body, name)) {
      value = i + 1 < args.size() ? args[i + 1] : std::string();
    } else if (body.size() > name.size() && SameText(body.substr(0, name.size()), name) &&
               (body[name.size()] == ':' || body[name.size()] == '=')) {
      // "-ws:12" skips the colon and gives "12". After "=" the offset is not advanced, so "-WS=12"
      // first yields "=12" and the leading "=" is stripped below.
      value = body.substr(name.size() + (body[name.size()] == ':' ? 1 : 0));
    } else {
      continue;
    }
    if (!value.empty() && value[0] == '=') value.erase(0, 1);
    return true;
  }
  return false;
}

}  // namespace

void InitializeRProCommon() {
  const std::string appDir = AppDir;
  std::string base = appDir;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Trailing slashes are dropped before comparing the last seven characters, case ignored. An
  // application directory such as .../Plugins/ is therefore taken as the plugins folder itself.
  const std::string lastSeven = base.size() >= 7 ? base.substr(base.size() - 7) : base;
  PluginsFolder = SameText(lastSeven, "plugins") ? appDir : AddTrailingBackslash(PathCombine(appDir, "plugins"));

  // These are cleared first so that a missing plugins folder leaves them all empty rather than
  // holding earlier values.
  CacheDir.clear();
  ImpExpDir.clear();
  WebDir.clear();
  PrintLayoutsDir.clear();
  RProFolder.clear();
  RProPromFolder.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(PluginsFolder, ec)) {
    const std::string moduleFolder =
        AppModuleName.empty() ? PluginsFolder : AddTrailingBackslash(PathCombine(PluginsFolder, AppModuleName));
    CacheDir = AddTrailingBackslash(PathCombine(moduleFolder, "Cache"));
    ImpExpDir = AddTrailingBackslash(PathCombine(moduleFolder, "ImpExp"));
    WebDir = AddTrailingBackslash(PathCombine(moduleFolder, "Web"));
    PrintLayoutsDir = AddTrailingBackslash(PathCombine(moduleFolder, "PrintLayouts"));
    RProFolder = appDir;
    RProPromFolder = PathCombine(appDir, "RProProm");
  }

  const std::vector<std::string> args = CommandLineArgs();
  std::string ws;
  // Switches are tried in this order, and with none found the name is "9999".
  if (!FindSwitchValue(args, "WSNAME", ws) && !FindSwitchValue(args, "WSID", ws) &&
      !FindSwitchValue(args, "WS", ws))
    ws = "9999";
  WorkstationName = ws;

  // If the cache folder cannot be created, CacheDir is cleared so callers see an empty path rather
  // than one that does not exist.
  if (!CacheDir.empty() && !std::filesystem::is_directory(CacheDir, ec)) {
    if (!std::filesystem::create_directory(CacheDir, ec) || ec) CacheDir.clear();
  }
}

}  // namespace norvo
