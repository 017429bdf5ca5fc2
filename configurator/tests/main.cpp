// The configurator's tests drive real windows: one QApplication on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>
#include <stdlib.h>

#include "foundation/paths_and_flags.h"

// The leak checker of the AddressSanitizer build reads the suppressions of what Qt and
// fontconfig keep for the life of the process.
extern "C" const char* __lsan_default_options() { return "suppressions=" NORVO_LSAN_SUPPRESSIONS; }

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Norvo Configurator for Retail Pro 9");
  return RUN_ALL_TESTS();
}
