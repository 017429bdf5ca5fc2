/*
 * Makes a uniquely named directory under the system temp path, keeps its path with a trailing
 * slash, and deletes the whole tree on destruction, ignoring errors.
 */
#include "testsupport/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace norvo::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "norvo-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace norvo::testing
