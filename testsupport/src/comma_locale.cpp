#include "testsupport/comma_locale.h"

#include <stdlib.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "foundation/mutex.h"

namespace norvo::testing {

namespace {

// The folder LOCPATH points at: it holds de_DE.UTF-8 compiled once for the build folder
// (localedef takes about a second), so every later use, in this test process or another, finds
// it there. Processes that compile it at the same time each build their own copy and move it
// into place; the first one wins. "" when localedef cannot build it.
std::string CompiledLocaleFolder() {
  namespace fs = std::filesystem;
  static TMutex mutex;
  TMutexLock lock(mutex);
  const std::string folder = std::string(NORVO_BINARY_DIR) + "/test-locales/";
  const std::string target = folder + "de_DE.UTF-8";
  std::error_code ec;
  if (fs::exists(target + "/LC_NUMERIC", ec)) return folder;
  fs::create_directories(folder, ec);
  std::string work = folder + ".build-XXXXXX";
  if (mkdtemp(work.data()) == nullptr) return "";
  const std::string cmd = "localedef -i de_DE -f UTF-8 " + work + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) == 0) {
    // Fails harmlessly when another process has put its copy there first.
    std::rename((work + "/de_DE.UTF-8").c_str(), target.c_str());
  }
  fs::remove_all(work, ec);
  return fs::exists(target + "/LC_NUMERIC", ec) ? folder : "";
}

}  // namespace

CommaLocale::CommaLocale() {
  const char* oldPath = getenv("LOCPATH");
  hadPath_ = oldPath != nullptr;
  if (oldPath) oldPath_ = oldPath;
  const char* old = std::setlocale(LC_ALL, nullptr);
  oldLocale_ = old ? old : "C";
  const std::string folder = CompiledLocaleFolder();
  if (folder.empty()) return;
  setenv("LOCPATH", folder.c_str(), 1);
  active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

CommaLocale::~CommaLocale() {
  std::setlocale(LC_ALL, oldLocale_.c_str());
  if (hadPath_)
    setenv("LOCPATH", oldPath_.c_str(), 1);
  else
    unsetenv("LOCPATH");
}

}  // namespace norvo::testing
