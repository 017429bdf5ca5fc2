#pragma once
// What the transport tests share: a program folder (for known_hosts), a registry and a log of
// their own for each test, and small file helpers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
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
    savedLogDir_ = LogDir;
    LogDir = logs_.path();
    StartGlobalLogging("TransportTest", false);
    SetGlobalLogLevel(9);
  }
  void TearDown() override {
    EndGlobalLogging();
    LogDir = savedLogDir_;
    AppDir = savedAppDir_;
    unsetenv("NORVO_REGISTRY_ROOT");
    unsetenv("PROGRAMDATA");
  }

  // Everything logged so far.
  std::string LogText() {
    GlobalLogger->WaitUntilWritten();
    return ReadWholeFile(GlobalLogger->OutputPath());
  }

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
  TempDir logs_;

 private:
  std::string savedAppDir_;
  std::string savedLogDir_;
};

}  // namespace norvo::testing
