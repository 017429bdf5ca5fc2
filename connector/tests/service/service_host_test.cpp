#include "connector/service_host.h"

#include <gtest/gtest.h>

#include "retailpro/bo_factory.h"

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

// The start-up registers every business object under its type, the invoice items and tenders
// included.
TEST(ServiceHostStartup, RegistersEveryBusinessObject) {
  RegisterBusinessObjects();
  const std::pair<int, const char*> expected[] = {{0, "TCustomSQLRESTBO"},     {5, "TCustomerRESTBO"},
                                                  {27, "TInventoryRESTBO"},    {8, "TInvoiceRESTBO"},
                                                  {32, "TInvoiceItemsRESTBO"}, {19, "TInvoiceTendersRESTBO"}};
  for (const auto& [type, className] : expected) EXPECT_EQ(BOFactory().BOforType(type)->ClassName(), className) << type;
  EXPECT_EQ(BOFactory().BOforType(19)->PluralName(), "Tenders");
  EXPECT_EQ(BOFactory().BOforType(32)->SingularName(), "InvoiceItem");
}

}  // namespace
}  // namespace norvo
