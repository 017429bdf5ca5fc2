#include "connector/service_host.h"

#include <gtest/gtest.h>

namespace norvo {
namespace {

TEST(ServiceHostUnit, TheUnitRunsTheProgramAndStopsItWithSigterm) {
  const std::string unit = SystemdUnitText("/opt/norvo/Norvo9Service");
  EXPECT_NE(unit.find("\nExecStart=/opt/norvo/Norvo9Service\n"), std::string::npos);
  EXPECT_NE(unit.find("\nKillSignal=SIGTERM\n"), std::string::npos);
  EXPECT_NE(unit.find("\nWantedBy=multi-user.target\n"), std::string::npos);
  EXPECT_NE(SystemdUnitText("/opt/Norvo Connector/Norvo9Service").find("\nExecStart=\"/opt/Norvo Connector/Norvo9Service\"\n"),
            std::string::npos);
}

}  // namespace
}  // namespace norvo
