#pragma once
// What the tests of the feed run and the scheduler share: a program folder with its "Batch"
// folder, the registry and the ProgramData folder in a temporary folder, the demo Retail Pro 9
// database, and the fake support service that the notifications go to.

#include <libxml/parser.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "retailpro/database_settings.h"
#include "retailpro/demo_database.h"
#include "testsupport/fake_support_service.h"
#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// The first line of every XML batch file: it names the code page the file is written in.
inline const std::string kXmlDeclarationLine = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n";

// How often `what` occurs in `text` (occurrences that do not overlap).
inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + what.size())) ++n;
  return n;
}

// True when the text parses as one XML document.
inline bool WellFormed(const std::string& xml) {
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "batch.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return false;
  xmlFreeDoc(doc);
  return true;
}

// The files of a folder, by name (no sub-folders).
inline std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ConnectorTestEnvironment {
 public:
  ConnectorTestEnvironment() {
    setenv("NORVO_REGISTRY_ROOT", (dir_.path() + "registry").c_str(), 1);
    setenv("PROGRAMDATA", (dir_.path() + "programdata").c_str(), 1);
    AppDir = dir_.path() + "app/";
    std::filesystem::create_directories(AppDir + "Batch");
    RegistryWriteString(SettingsKey, "SupportHost", support_.host());
    RegistryWriteString(SettingsKey, "SupportPort", std::to_string(support_.port()));
    RegistryWriteString(SettingsKey, kSettingDatabaseDriver, "SQLite");
    RegistryWriteString(SettingsKey, kSettingDatabaseFile, DatabasePath());
    ResetAnsiCodePage();
    TDemoDatabaseOptions options;
    options.Items = 30;
    CreateDemoDatabase(DatabasePath(), options);
  }
  ~ConnectorTestEnvironment() {
    // The process logger may have been started on the log folder in here: it ends before the
    // folder goes, so it cannot make the folder again behind the test.
    EndGlobalLogging();
    ClearFixedNow();
    AppDir = ExecutableDir();
    unsetenv("NORVO_REGISTRY_ROOT");
    unsetenv("PROGRAMDATA");
  }

  std::string AppFolder() const { return AppDir; }
  std::string BatchFolder() const { return AppDir + "Batch/"; }
  std::string DatabasePath() const { return dir_.path() + "RetailPro9.db"; }
  std::string ConnectionString() const { return "Provider=SQLite;Data Source=" + DatabasePath() + ";"; }
  FakeSupportService& support() { return support_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  FakeSupportService support_;
};

}  // namespace norvo::testing
