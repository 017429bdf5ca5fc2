/*
 * Builds the OLE DB connection string for the Oracle or embedded SQLite database and creates
 * sessions, queries and datasets on it. SessionConnectionString chooses the route: the SQLite file
 * when the driver setting asks for it, a host-based descriptor when a host is given, and otherwise
 * the TNS alias looked up in tnsnames.ora. That lookup goes from TNSConnectionString to
 * TNSNamesPath to GetOracleBase, which search the environment and then the registry for the file.
 * NewSession always passes an empty host and rethrows failures, while TryNewSession and
 * TryNewSessionDataset only log them.
 */
#include "retailpro/oracle_session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/log_routines.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "retailpro/database_settings.h"

namespace norvo {

namespace {

// An empty path, or one that cannot be checked, counts as missing, because the error code swallows
// file system errors.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// An unset variable yields the empty string, which callers treat the same as a blank value.
std::string EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// A registry key below the local machine, spelled with backslashes.
std::string Key(const std::string& a, const std::string& b) { return a + "\\" + b; }

}  // namespace

// Several driver codes map to one field type. Any code not listed yields ftUnknown, which
// DeclareVariable takes as "leave the type alone".
TFieldType OracleTypeCode(int code) {
  switch (code) {
    case 3:
    case 8:
    case 24:
      return ftInteger;
    case 4:
      return ftFloat;
    case 5:
    case 10:
    case 96:
    case 97:
      return ftString;
    case 12:
      return ftDate;
    case 108:
      return ftADT;
    case 110:
      return ftReference;
    case 112:
    case 113:
    case -112:
      return ftBlob;
    case 116:
      return ftCursor;
    case 187:
      return ftTimeStamp;
    case 252:
      return ftBoolean;
    default:
      return ftUnknown;
  }
}

// The parameter is found by name. Its data type changes only for a known code, so an unknown code
// keeps whatever type the parameter already had.
TNorvoParameter& TOracleQuery::DeclareVariable(const std::string& AName, int AType) {
  TNorvoParameter& p = ParamByName(AName);
  const TFieldType t = OracleTypeCode(AType);
  if (t != ftUnknown) p.SetDataType(t);
  return p;
}

void TOracleQuery::DeclareAndSet(const std::string& AName, int AType, const Variant& AValue) {
  DeclareVariable(AName, AType).SetValue(AValue);
}

// Sets only the value; unlike DeclareAndSet, the parameter's data type is left untouched.
void TOracleQuery::SetVariable(const std::string& AName, const Variant& AValue) { ParamByName(AName).SetValue(AValue); }

std::string ConstructOracleADOConnectionString(const std::string& ServiceName, const std::string& User,
                                               const std::string& Password, const std::string& Host, int Port) {
  // Host and port go into an inline descriptor with the service name. For example, Host "db1" and
  // Port 1600 give "(HOST=db1)(PORT = 1600)" inside the DESCRIPTION.
  return "Provider=OraOLEDB.Oracle;Data Source=(DESCRIPTION=(ADDRESS_LIST=(ADDRESS= (PROTOCOL=TCP)(HOST=" + Host +
         ")(PORT = " + std::to_string(Port) + ")))(CONNECT_DATA=(SERVICE_NAME=" + ServiceName +
         ")));;User Id=" + User + ";Password=" + Password + ";";
}

std::string TNSADOConnectionString(const std::string& Descriptor, const std::string& User,
                                   const std::string& Password) {
  // Descriptor is the parenthesised text that TNSConnectionString returns, placed unchanged as the
  // data source.
  return "Provider=OraOLEDB.Oracle;Data Source=" + Descriptor + ";;User Id=" + User + ";Password=" + Password + ";";
}

// Fills the home name and base folder from the registry and throws an Exception whenever the key
// or both of its folder values are missing. Both outputs are cleared first, so a throw leaves them
// empty.
void GetOracleBase(std::string& HomeName, std::string& BaseFolder, const std::string& KeyName) {
  HomeName.clear();
  BaseFolder.clear();
  std::string key, keyName = KeyName;
  // With no key given, the ORACLE key is looked for in the native view first and then in the
  // WOW6432Node view.
  if (keyName.empty()) {
    std::string oracle = "SOFTWARE\\ORACLE";
    if (!RegistryKeyExists(oracle)) oracle = "SOFTWARE\\WOW6432Node\\ORACLE";
    if (!RegistryKeyExists(oracle)) throw Exception("Registry key \"ORACLE\" could not be found in GetOracleBase");
    const std::vector<std::string> subKeys = RegistrySubKeyNames(oracle);
    // Walks the subkey list backwards, so the last name starting with "KEY_" in the order
    // RegistrySubKeyNames returns them is chosen.
    for (auto it = subKeys.rbegin(); it != subKeys.rend() && keyName.empty(); ++it)
      if (it->rfind("KEY_", 0) == 0) keyName = *it;
    if (keyName.empty()) throw Exception("Oracle key could not be determined in call to GetOracleBase");
    key = Key(oracle, keyName);
  } else {
    // A key given by the caller is used as the full path below the local machine.
    key = keyName;
  }
  if (!RegistryKeyExists(key))
    throw Exception("Oracle key \"" + keyName + "\" could not be opened in call to GetOracleBase");
  // ORACLE_BASE wins when both values exist. ORACLE_HOME is used only to derive a base.
  if (RegistryValueExists(key, "ORACLE_BASE")) {
    BaseFolder = RegistryReadString(key, "ORACLE_BASE", "");
  } else if (!RegistryValueExists(key, "ORACLE_HOME")) {
    throw Exception("Neither ORACLE_HOME nor ORACLE_BASE were found in the registry in GetOracleBase");
  } else {
    // The home's parent folder: base / home name / network/admin is then the home's own folder
    // whenever the home folder carries the home's name, as Oracle's installer lays it out.
    std::string home = RegistryReadString(key, "ORACLE_HOME", "");
    while (home.size() > 1 && (home.back() == '/' || home.back() == '\\')) home.pop_back();
    // Trailing separators were stripped first, so the last separator is the one before the home
    // folder: "C:\app\Home1\" gives "C:\app". A home with no separator gives an empty base.
    const size_t slash = home.find_last_of("/\\");
    BaseFolder = slash == std::string::npos ? std::string() : home.substr(0, slash);
  }
  // the key's own name after "KEY_"
  const size_t lastSep = keyName.find_last_of('\\');
  const std::string leaf = lastSep == std::string::npos ? keyName : keyName.substr(lastSep + 1);
  // The part of the key's last segment after the "KEY_" prefix, e.g. "KEY_Home1" gives "Home1". A
  // segment of four characters or fewer gives an empty name.
  HomeName = leaf.size() > 4 ? leaf.substr(4) : std::string();
  LogMsg(1, "Determined that Oracle version \"" + HomeName + "\" is located at \"" + BaseFolder + "\"", LogTagInfo,
         "GetOracleBase");
}

// Path stays empty when no base folder is found. Otherwise it is set even if the file is absent,
// and callers check that it exists.
void TNSNamesPath(const std::string& OracleBase, const std::string& HomeName, std::string& Path) {
  Path.clear();
  std::string base = OracleBase, home = HomeName;
  if (base.empty()) {
    // where an Oracle client on Linux looks first
    const std::string tnsAdmin = EnvValue("TNS_ADMIN");
    // TNS_ADMIN, then ORACLE_HOME, then the registry. Each environment candidate is used only if
    // its tnsnames.ora actually exists.
    if (!tnsAdmin.empty() && FileExists(PathCombine(tnsAdmin, "tnsnames.ora"))) {
      Path = PathCombine(tnsAdmin, "tnsnames.ora");
      return;
    }
    const std::string oracleHome = EnvValue("ORACLE_HOME");
    if (!oracleHome.empty() && FileExists(PathCombine(oracleHome, "network/admin/tnsnames.ora"))) {
      Path = PathCombine(oracleHome, "network/admin/tnsnames.ora");
      return;
    }
    // Overwrites the caller's home name too, and may throw when the registry has no Oracle key.
    GetOracleBase(home, base);
  }
  if (base.empty()) return;
  Path = PathCombine(base, home, "NETWORK/ADMIN/tnsnames.ora");
  const std::string lower = PathCombine(base, home, "network/admin/tnsnames.ora");
  // The upper-case folder spelling is preferred. The lower-case one is taken only when it exists
  // and the upper-case one does not, which matters on case-sensitive file systems.
  if (!FileExists(Path) && FileExists(lower)) Path = lower;
}

// Descriptor is cleared first and stays empty when the alias is not found. A missing file or a
// blank alias throws instead.
void TNSConnectionString(const std::string& Alias, const std::string& File, const std::string& OracleBase,
                         const std::string& HomeName, std::string& Descriptor) {
  Descriptor.clear();
  // Alias names are compared after trimming and upper-casing both sides, so "rproods " matches an
  // entry written as "RPROODS".
  const std::string alias = UpperCase(Trim(Alias));
  if (alias.empty()) throw Exception("Invalid alias passed to TNSConnectionString");
  std::string path = File;
  if (path.empty()) {
    TNSNamesPath(OracleBase, HomeName, path);
    if (!FileExists(path))
      throw Exception("\"" + path + "\" not found in call to TNSConnectionString using OracleBase=\"" + OracleBase +
                      "\" and Version=\"" + HomeName + "\"");
  } else if (!FileExists(path)) {
    throw Exception("\"" + path + "\" not found in call to TNSConnectionString using configured path");
  }

  // Reading line by line and joining with "\r\n" makes every line end the same way whatever the
  // file used. The comment skip below relies on this when it steps over cr + 2 characters.
  std::ifstream in(path, std::ios::binary);
  std::string text, line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!first) text += "\r\n";
    text += line;
    first = false;
  }
  text = Trim(text);

  bool matched = false;
  // Each pass takes one entry of the form name = (...): a '#' line is skipped, the name before '='
  // is compared, and the balanced parenthesis group after it is either returned or stepped over.
  while (!matched && !text.empty()) {
    if (text[0] == '#') {
      const size_t cr = text.find('\r');
      text.erase(0, cr == std::string::npos ? 1 : cr + 2);
      text = Trim(text);
      continue;
    }
    const size_t eq = text.find('=');
    if (eq == std::string::npos) break;
    // Everything before the first '=' of the remaining text is the entry's name.
    matched = UpperCase(Trim(text.substr(0, eq))) == alias;
    text = Trim(text.substr(eq + 1));
    const size_t open = text.find('(');
    // An entry with no parenthesised value ends the search when it is the alias. Otherwise the
    // scan goes on from the text after its '='.
    if (open == std::string::npos) {
      if (matched) break;
      continue;
    }
    std::string group;
    int depth = 0;
    size_t i = open;
    // Counts nesting from the first '(' and stops at the ')' that brings the depth back to zero.
    // For example, "(DESCRIPTION=(ADDRESS=(HOST=h)))" is taken whole.
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // Line breaks are dropped, so the descriptor comes out on one line and can be placed
      // straight into the connection string.
      if (c != '\r' && c != '\n') group += c;
      if (depth == 0) break;
    }
    if (matched) {
      Descriptor = group;
      break;
    }
    // Continues after the group's closing parenthesis; an entry ending the file leaves nothing to
    // scan.
    text = i + 1 < text.size() ? Trim(text.substr(i + 1)) : std::string();
  }
}

// The SQLite setting overrides everything else. Otherwise user and password come from the settings
// and are combined with either the host route or the TNS route.
std::string SessionConnectionString(const std::string& Host, const std::string& AArea) {
  if (DatabaseDriverSetting() == TDatabaseDriverKind::SQLite) {
    const std::string file = DatabaseFileSetting();
    LogMsg(1, "Using the embedded database \"" + file + "\" (DatabaseDriver setting)", LogTagInfo, AArea);
    return "Provider=SQLite;Data Source=" + file + ";";
  }
  const std::string user = DatabaseUserSetting(), password = DatabasePasswordSetting();
  if (!Host.empty()) {
    // kRProAlias serves as the service name and kOraclePort as the port of the inline descriptor.
    const std::string cs = ConstructOracleADOConnectionString(kRProAlias, user, password, Host, kOraclePort);
    LogMsg(1,
           "Using ConstructOracleADOConnectionString to assemble connection string (alternative: clear DBHost in "
           "configuration and allow this app to use connection information from TNSNames.ora)",
           LogTagInfo, AArea);
    return cs;
  }
  LogMsg(1, "Assembling connection string using TNS setting for RPROODS (alternative: specify DBHost in configuration)",
         LogTagInfo, AArea);
  std::string descriptor;
  // No file, base or home is passed, so tnsnames.ora is located through TNSNamesPath's environment
  // and registry search.
  TNSConnectionString(kRProAlias, "", "", "", descriptor);
  // An empty descriptor would let the Oracle client fall back to a local default database.
  if (descriptor.empty())
    throw EDatabaseError("No connect descriptor for the TNS alias RPROODS in tnsnames.ora");
  return TNSADOConnectionString(descriptor, user, password);
}

// The data source, user and password arguments are ignored; the connection comes wholly from the
// settings via SessionConnectionString with no host.
std::unique_ptr<TOracleSession> NewSession(const std::string& /*DataSource*/, const std::string& /*User*/,
                                           const std::string& /*Password*/, bool Connect) {
  LogMsg(9, "BEGIN", LogTagEnter, "NewSession");
  auto session = std::make_unique<TOracleSession>();
  try {
    // The connection string, prompt and timeouts must be set before Open, which connects with
    // them.
    session->SetConnectionString(SessionConnectionString("", "NewSession"));
    session->SetLoginPrompt(false);
    session->SetConnectionTimeout(ConnectTimeoutSetting());
    session->SetCommandTimeout(CommandTimeoutSetting());
    session->Open();
    session->SetConnected(Connect);
  } catch (const std::exception& e) {
    // The half-built session is destroyed before the exception is logged and rethrown, so callers
    // never receive it.
    session.reset();
    LogExc(e, "NewSession");
    throw;
  }
  LogMsg(9, "END", LogTagExit, "NewSession");
  return session;
}

// Exceptions are logged and not rethrown. Callers get whatever query was built, which is null if
// construction itself failed, so they must check the result.
std::unique_ptr<TOracleQuery> TryNewSession(TOracleSession* Session, const std::string& SQL, void* /*Owner*/) {
  LogEnter(9, "TryNewSession");
  std::unique_ptr<TOracleQuery> query;
  try {
    query = std::make_unique<TOracleQuery>(Session);
    query->SetEnableBCD(false);
    if (!SQL.empty()) query->AddSQL(SQL);
  } catch (const std::exception& e) {
    LogExc(e, "TryNewSession");
  }
  LogExit(9, "TryNewSession");
  return query;
}

// Mirrors TryNewSession for a dataset, setting the command text instead of adding SQL, and logs
// under the same area name.
std::unique_ptr<TOracleDataset> TryNewSessionDataset(TOracleSession* Session, const std::string& CommandText,
                                                     void* /*Owner*/) {
  LogEnter(9, "TryNewSession");
  std::unique_ptr<TOracleDataset> dataset;
  try {
    dataset = std::make_unique<TOracleDataset>(Session);
    dataset->SetEnableBCD(false);
    if (!CommandText.empty()) dataset->SetSQL(CommandText);
  } catch (const std::exception& e) {
    LogExc(e, "TryNewSession");
  }
  LogExit(9, "TryNewSession");
  return dataset;
}

}  // namespace norvo
