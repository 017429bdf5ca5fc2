// The configurator's program entry: what it sets up before the window opens and frees after.
#include <QApplication>
#include <QTimer>

#include "configurator/configurator_main.h"
#include "connector/config_file.h"
#include "connector/norvo_http.h"
#include "foundation/program_constants.h"
#include "foundation/registry.h"
#include "support/window_test.h"

namespace norvo {
namespace {

class ConfiguratorMainTest : public testing::WindowTest {};

TEST_F(ConfiguratorMainTest, TheProgramMakesThePoolAndTheVersionBeforeTheWindowAndFreesThePoolAfter) {
  RegistryWriteString(ServiceDirectoryKey, "ServiceDirectory", appDir_);
  ASSERT_EQ(HTTPPool, nullptr);
  const std::string versionBefore = ProgramVersion;
  ProgramVersion = "5.4.002";
  bool sawWindow = false;
  bool poolWhileOpen = false;
  std::string versionWhileOpen;
  std::int32_t timeBaseWhileOpen = 0;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* window = dynamic_cast<TfrmNorvoConfig*>(top);
      if (!window || !window->isVisible() || !window->Initialised()) continue;
      sawWindow = true;
      poolWhileOpen = HTTPPool != nullptr;
      versionWhileOpen = ProgramVersion;
      timeBaseWhileOpen = StartupTimeBase;
      poll.stop();
      window->close();
      return;
    }
  });
  poll.start();
  const int result = Norvo9ConfiguratorMain(*qApp, {});
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(sawWindow);
  EXPECT_TRUE(poolWhileOpen);
  EXPECT_NE(versionWhileOpen, "5.4.002") << "the program's version was not read";
  EXPECT_NE(timeBaseWhileOpen, 0);
  EXPECT_EQ(HTTPPool, nullptr) << "the pool outlived the program";
  ProgramVersion = versionBefore;
}

}  // namespace
}  // namespace norvo
