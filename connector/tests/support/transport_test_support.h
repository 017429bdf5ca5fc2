#pragma once
// What the transport tests share: a program folder (for known_hosts), a registry and a log of
// their own for each test, and small file helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>

#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "testsupport/log_capture.h"
#include "testsupport/server_process.h"
#include "testsupport/temp_dir.h"

namespace norvo::testing {

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAppDir_ = AppDir;
    AppDir = app_.path();
    setenv("NORVO_REGISTRY_ROOT", registry_.path().c_str(), 1);
    setenv("PROGRAMDATA", programData_.path().c_str(), 1);
    log_.emplace("TransportTest");
  }
  void TearDown() override {
    log_.reset();
    AppDir = savedAppDir_;
    unsetenv("NORVO_REGISTRY_ROOT");
    unsetenv("PROGRAMDATA");
  }

  // Everything logged so far.
  std::string LogText() { return log_->Text(); }

  // Writes a file into the test's own folder and returns its path.
  std::string LocalFile(const std::string& name, const std::string& content) {
    std::string path = work_.file(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    return path;
  }

  // Bytes that a text-mode transfer or a charset conversion would change.
  static std::string BinaryBytes(size_t size) {
    std::string s;
    for (size_t i = 0; i < size; ++i) s += static_cast<char>((i * 7919 + i / 251) & 0xFF);
    return s + std::string("\r\n\n\r\0\xFF end", 11);
  }

  TempDir app_;
  TempDir work_;
  TempDir registry_;
  TempDir programData_;

 private:
  std::string savedAppDir_;
  std::optional<LogCapture> log_;
};

}  // namespace norvo::testing
