/*
 * Tests the systemd unit text that SystemdUnitText writes for the service, and the start-up
 * registration of business objects. The unit tests build a TServiceUnit through the Unit helper,
 * render it to text and search that text for whole lines. One test also writes the unit beside a
 * copy of the built program and lets systemd-analyze verify and rate it. The registration test
 * calls RegisterBusinessObjects first, then looks each type up in BOFactory.
 */
#include "connector/service_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/stop_request.h"
#include "retailpro/bo_factory.h"
#include "support/systemd_analyze.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

// Fixes the executable name, user and group, so tests vary only the two folders, which both become
// writable paths.
TServiceUnit Unit(const std::string& AProgramFolder, const std::string& ALogFolder) {
  TServiceUnit unit;
  unit.Executable = AProgramFolder + "/Norvo9Service";
  unit.User = "norvo";
  unit.Group = "norvo";
  unit.WritableFolders = {AProgramFolder, ALogFolder};
  return unit;
}

TEST(ServiceHostUnit, TheUnitRunsTheProgramAsItsOwnUserInASandbox) {
  TServiceUnit unit = Unit("/opt/norvo", "/var/lib/BrevikSoftware/Corvane/Logs");
  unit.Environment = {{"PROGRAMDATA", "/srv/data"}};
  const std::string text = SystemdUnitText(unit);
  const char* lines[] = {"ExecStart=/opt/norvo/Norvo9Service",
                         "Documentation=man:Norvo9Service(8)",
                         "Environment=PROGRAMDATA=/srv/data",
                         "User=norvo",
                         "Group=norvo",
                         "UMask=0027",
                         "KillSignal=SIGTERM",
                         "WantedBy=multi-user.target",
                         "ProtectSystem=strict",
                         "ReadWritePaths=/opt/norvo /var/lib/BrevikSoftware/Corvane/Logs",
                         "ProtectHome=yes",
                         "PrivateTmp=yes",
                         "PrivateDevices=yes",
                         "NoNewPrivileges=yes",
                         "CapabilityBoundingSet=",
                         "ProtectKernelTunables=yes",
                         "ProtectKernelModules=yes",
                         "ProtectControlGroups=yes",
                         "RestrictNamespaces=yes",
                         "LockPersonality=yes",
                         "MemoryDenyWriteExecute=yes",
                         "SystemCallFilter=@system-service"};
  // Each expected line is wrapped in newlines, so it must be a whole line: "User=norvo" would not
  // match "User=norvo2", and "CapabilityBoundingSet=" must have an empty value.
  for (const char* line : lines) EXPECT_NE(text.find(std::string("\n") + line + "\n"), std::string::npos) << line;
  // Only a leading newline is required, so this is a prefix check and further address families
  // after AF_UNIX still pass.
  EXPECT_NE(text.find("\nRestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX"), std::string::npos) << text;
  // systemd never kills a service that still waits for its transfer under way: the stop time-out
  // leaves a minute above that wait for the cut, the tidying and the final save.
  const auto at = text.find("\nTimeoutStopSec=");
  ASSERT_NE(at, std::string::npos) << text;
  // The offset 16 skips the newline plus the 15 characters of "TimeoutStopSec=", and stol reads
  // the digits up to the line's end.
  EXPECT_EQ(std::stol(text.substr(at + 16)), TransferStopGrace.count() + 60) << text;
}

// A blank would split a path in two, so each path holding one is quoted as a whole; a percent sign
// is doubled so systemd does not read it as a specifier.
TEST(ServiceHostUnit, FoldersWithBlanksAreQuotedAndPercentSignsDoubled) {
  const std::string text = SystemdUnitText(Unit("/opt/Norvo Connector", "/var/log/norvo"));
  EXPECT_NE(text.find("\nExecStart=\"/opt/Norvo Connector/Norvo9Service\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nReadWritePaths=\"/opt/Norvo Connector\" /var/log/norvo\n"), std::string::npos) << text;
  const std::string percent = SystemdUnitText(Unit("/opt/norvo%1", "/var/log/norvo"));
  EXPECT_NE(percent.find("\nExecStart=/opt/norvo%%1/Norvo9Service\n"), std::string::npos) << percent;
  EXPECT_NE(percent.find("\nReadWritePaths=/opt/norvo%%1 /var/log/norvo\n"), std::string::npos) << percent;
}

// systemd's own review of the unit as written for a real program and folders: verified without a
// complaint (its manual page found where the build keeps it) and rated 2.5 or safer.
TEST(ServiceHostUnit, SystemdVerifiesTheUnitAndRatesItSafe) {
  // Skipped rather than failed where the tool is absent.
  if (!testing::SystemdAnalyzePresent()) GTEST_SKIP() << "systemd-analyze is not installed";
  namespace fs = std::filesystem;
  testing::TempDir dir;
  fs::create_directories(dir.path() + "program");
  fs::create_directories(dir.path() + "logs");
  // Copies the built program in, so ExecStart names a real file when systemd verifies the unit.
  fs::copy_file(std::string(NORVO_BINARY_DIR) + "/connector/Norvo9Service", dir.path() + "program/Norvo9Service");
  const std::string unitPath = dir.path() + "Norvo9Connector.service";
  // The temporary stream is flushed and closed at the end of this statement, before
  // systemd-analyze reads the file.
  std::ofstream(unitPath) << SystemdUnitText(Unit(dir.path() + "program", dir.path() + "logs"));

  testing::ExpectSystemdApproves(unitPath, 2.5);
}

// The start-up registers every business object under its type, the invoice items and tenders
// included.
TEST(ServiceHostStartup, RegistersEveryBusinessObject) {
  // Must run before the lookups below; each pair is a type number and the class name BOforType
  // must return for it.
  RegisterBusinessObjects();
  const std::pair<int, const char*> expected[] = {{0, "TCustomSQLRESTBO"},     {5, "TCustomerRESTBO"},
                                                  {27, "TInventoryRESTBO"},    {8, "TInvoiceRESTBO"},
                                                  {32, "TInvoiceItemsRESTBO"}, {19, "TInvoiceTendersRESTBO"}};
  for (const auto& [type, className] : expected) EXPECT_EQ(BOFactory().BOforType(type)->ClassName(), className) << type;
  // Also checks the names that types 19 and 32 report.
  EXPECT_EQ(BOFactory().BOforType(19)->PluralName(), "Tenders");
  EXPECT_EQ(BOFactory().BOforType(32)->SingularName(), "InvoiceItem");
}

}  // namespace
}  // namespace norvo
