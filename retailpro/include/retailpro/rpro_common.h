#pragma once

// Retail Pro vocabulary: business-object type names, the plug-in account, the
// Retail Pro and workstation settings taken at start-up and the application
// identity the script language reports.

#include <string>

namespace norvo {

// The Retail Pro name of a business-object type (0-50); "Undefined" otherwise.
std::string BOTypeName(int ABOType);

// Plug-in account. The data source is fixed; user and password are settings
// (RProPluginUser, RProPluginPassword under the settings key).
inline constexpr const char* kRProDataSource = "RPROODS";
std::string RProPluginUser();
std::string RProPluginPassword();

// Settings taken by InitializeRProCommon (all empty until then).
extern std::string PluginsFolder;
extern std::string RProFolder;
extern std::string RProPromFolder;
extern std::string WorkstationName;
// Start-up of the Retail Pro module: the plug-in folder (the program folder when
// it is named "plugins", else its "plugins" sub-folder), the Retail Pro folders
// and the foundation's CacheDir, ImpExpDir, WebDir and PrintLayoutsDir (in the
// plug-in folder, under AppModuleName when that is set) when the plug-in folder
// exists, the workstation name from the switches WSNAME,
// WSID or WS ("9999" without them), and the cache folder created when missing.
void InitializeRProCommon();

// Application identity returned by the script language's device configuration.
inline constexpr int kRProAppComponent = 1;
inline constexpr const char* kRProAppVersion = "";
inline constexpr int kRProAppSchema = 400;
inline constexpr const char* kRProAppBuild = "";

}  // namespace norvo
