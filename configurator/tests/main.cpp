// The configurator's tests drive real windows: one QApplication on the offscreen platform, whose
// screen is a common laptop's, 1366 by 768 pixels.
#include <QApplication>

#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen:configfile=" NORVO_SOURCE_DIR "/configurator/tests/support/laptop_screen.json", 1);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Norvo Configurator for Retail Pro 9");
  return RUN_ALL_TESTS();
}
