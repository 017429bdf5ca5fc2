/*
 * Tests the shared Retail Pro startup state: names of business object types, the workstation name
 * taken from command-line switches, plug-in folder paths derived from AppDir and AppModuleName,
 * and the plug-in account read from the registry. InitializeRProCommon writes globals that all
 * tests share, so the fixture saves and restores AppDir, clears the command-line arguments after
 * each test, and points NORVO_REGISTRY_ROOT at a temporary folder.
 */
#include "retailpro/rpro_common.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"
#include "support/db_test_support.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

TEST(RProCommonTest, BOTypeNames) {
  const char* const expected[] = {
      "Generic", "AdjustmentMemo", "AdjustmentMemoItem", "ASNVoucher", "Alloc", "Customer", "Department", "Item",
      "Invoice", "Memo", "POHist", "POTerms", "Slip", "SOHist", "SOTerms", "PhysicalInventory", "TOItemAllocation",
      "Vendor", "Allocation", "Tender", "SOItemBO", "TOItemAllocation", "VoucherItem", "POSDocItem", "SalesOrder",
      "POSDocument", "Voucher", "InventoryItem", "TransferOrder", "TransferOrderItem", "PurchaseOrder", "POItem",
      "InvoiceItem", "LocalCustomer", "AdjustmentMemoComment", "UDF", "CustomerUDF", "InventoryReference",
      "CustomerAddressList", "VoucherComments", "SOInstruction", "SlipComments", "SODeposit", "DiscountReason",
      "Subsidiary", "Employee", "Till", "PriceLevel", "StoreLookup", "InvoiceCoupon", "Markdown"};
  // Indices 0 to 50 each have a name, and both neighbours of that range give "Undefined";
  // "TOItemAllocation" appears at both 16 and 21.
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(BOTypeName(i), expected[i]) << i;
  EXPECT_EQ(BOTypeName(-1), "Undefined");
  EXPECT_EQ(BOTypeName(51), "Undefined");
}

class RProStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAppDir_ = AppDir;
  }
  void TearDown() override {
    AppDir = savedAppDir_;
    ClearCommandLineArgs();
  }
  // Each call sets new arguments and reruns the initialisation, which overwrites the global
  // WorkstationName.
  std::string Workstation(const std::vector<std::string>& args) {
    SetCommandLineArgs(args);
    InitializeRProCommon();
    return WorkstationName;
  }
  norvo::testing::TempDir dir_, registry_;
  norvo::testing::ScopedEnv registryRoot_{"NORVO_REGISTRY_ROOT", registry_.path().c_str()};
  std::string savedAppDir_;
};

TEST_F(RProStartupTest, WorkstationSwitches) {
  AppDir = dir_.path();
  struct Case {
    std::vector<std::string> args;
    const char* name;
  } cases[] = {
      {{}, "9999"},
      {{"-WSNAME=12"}, "12"},
      {{"/wsname:12"}, "12"},
      {{"-WSID", "7"}, "7"},
      {{"-ws", "=3"}, "3"},
      {{"-WS=4", "-WSID=5"}, "5"},       // WSNAME before WSID before WS
      {{"-WSID=5", "-WSNAME=6"}, "6"},
      {{"-WSIDX=1"}, "9999"},           // not a switch of ours
      {{"console"}, "9999"},
  };
  for (const auto& c : cases) EXPECT_EQ(Workstation(c.args), c.name) << ::testing::PrintToString(c.args);
}

TEST_F(RProStartupTest, PluginFolderBesideTheProgram) {
  AppDir = dir_.path();
  SetCommandLineArgs({});
  InitializeRProCommon();
  // PluginsFolder is set even when the folder is missing, but the Retail Pro folders are filled
  // only when it exists.
  EXPECT_EQ(PluginsFolder, dir_.path() + "plugins/");
  // No plug-in folder: the Retail Pro folders stay empty.
  EXPECT_TRUE(RProFolder.empty());
  EXPECT_TRUE(CacheDir.empty());
  EXPECT_TRUE(PrintLayoutsDir.empty());

  std::filesystem::create_directory(dir_.path() + "plugins");
  // The initialisation is run again after the folder is created, so the derived paths are computed
  // anew.
  InitializeRProCommon();
  EXPECT_EQ(RProFolder, dir_.path());
  // RProPromFolder has no trailing slash, unlike the plug-in subfolders.
  EXPECT_EQ(RProPromFolder, dir_.path() + "RProProm");
  EXPECT_EQ(CacheDir, dir_.path() + "plugins/Cache/");
  EXPECT_EQ(ImpExpDir, dir_.path() + "plugins/ImpExp/");
  EXPECT_EQ(WebDir, dir_.path() + "plugins/Web/");
  EXPECT_EQ(PrintLayoutsDir, dir_.path() + "plugins/PrintLayouts/");
  EXPECT_TRUE(std::filesystem::is_directory(CacheDir));  // created when missing
}

TEST_F(RProStartupTest, ModuleNamePutsTheFoldersUnderIt) {
  std::filesystem::create_directory(dir_.path() + "plugins");
  AppDir = dir_.path();
  // The module name is inserted between plugins/ and each folder name, and it is cleared right
  // after because TearDown does not restore it.
  AppModuleName = "Norvo9Service";
  SetCommandLineArgs({});
  InitializeRProCommon();
  AppModuleName.clear();
  EXPECT_EQ(WebDir, dir_.path() + "plugins/Norvo9Service/Web/");
  // One level is created: the module folder is missing, so the cache folder is not made.
  EXPECT_TRUE(CacheDir.empty());
}

TEST_F(RProStartupTest, ProgramInAPluginsFolder) {
  const std::string plugins = dir_.path() + "Plugins/";
  std::filesystem::create_directory(plugins);
  // When AppDir itself is a Plugins folder, in any case, it becomes PluginsFolder without nesting
  // another plugins level.
  AppDir = plugins;
  SetCommandLineArgs({});
  InitializeRProCommon();
  EXPECT_EQ(PluginsFolder, plugins);
  EXPECT_EQ(CacheDir, plugins + "Cache/");
}

TEST_F(RProStartupTest, CacheFolderThatCannotBeMadeIsCleared) {
  std::filesystem::create_directory(dir_.path() + "plugins");
  // A file where the cache folder should be.
  { std::FILE* f = std::fopen((dir_.path() + "plugins/Cache").c_str(), "w"); std::fclose(f); }
  AppDir = dir_.path();
  SetCommandLineArgs({});
  InitializeRProCommon();
  // When the cache folder cannot be made, only CacheDir is cleared; the other folders keep their
  // paths.
  EXPECT_TRUE(CacheDir.empty());
  EXPECT_EQ(WebDir, dir_.path() + "plugins/Web/");
}

TEST_F(RProStartupTest, PluginAccountIsASetting) {
  // With no registry values, the password falls back to "gravel".
  EXPECT_EQ(RProPluginPassword(), "gravel");
  EXPECT_EQ(std::string(kRProDataSource), "RPROODS");
  // Values written under SettingsKey show up on the next call, so the account is read each time
  // rather than kept.
  ASSERT_TRUE(RegistryWriteString(SettingsKey, "RProPluginPassword", "other"));
  ASSERT_TRUE(RegistryWriteString(SettingsKey, "RProPluginUser", "plugin"));
  EXPECT_EQ(RProPluginPassword(), "other");
  EXPECT_EQ(RProPluginUser(), "plugin");
}

}  // namespace
}  // namespace norvo
