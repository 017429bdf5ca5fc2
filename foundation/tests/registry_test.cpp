#include "foundation/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace norvo {

class Registry : public ::testing::Test {
 protected:
  void SetUp() override { setenv("NORVO_REGISTRY_ROOT", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("NORVO_REGISTRY_ROOT"); }
  testing::TempDir dir;
};

TEST_F(Registry, WritesAndReadsValuesOfAKey) {
  const std::string key = "SOFTWARE\\BrevikSoftware\\NorvoV9\\Norvo9Connector";
  EXPECT_FALSE(RegistryKeyExists(key));
  EXPECT_EQ(RegistryReadString(key, "ServiceDirectory", "none"), "none");
  ASSERT_TRUE(RegistryWriteString(key, "ServiceDirectory", "/opt/norvo/"));
  EXPECT_TRUE(RegistryKeyExists(key));
  EXPECT_TRUE(RegistryKeyExists("HKEY_LOCAL_MACHINE\\" + key));
  EXPECT_TRUE(RegistryKeyExists("software\\brevikSoftware\\NORVOV9\\norvo9connector"));
  EXPECT_EQ(RegistryReadString(key, "servicedirectory", ""), "/opt/norvo/");
  ASSERT_TRUE(RegistryWriteString(key, "ServiceDirectory", "/srv/norvo/"));
  EXPECT_EQ(RegistryReadString(key, "ServiceDirectory", ""), "/srv/norvo/");
  EXPECT_EQ(RegistryValueNames(key), std::vector<std::string>{"ServiceDirectory"});
  // The key lives under the root folder given by the environment.
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "SOFTWARE/BrevikSoftware/NorvoV9/Norvo9Connector/values.ini"));
}

TEST_F(Registry, ValuesWithSpecialCharactersSurvive) {
  const std::string key = "SOFTWARE\\Test";
  const std::string tricky = "a=b\\c\nline two\r; not a comment";
  ASSERT_TRUE(RegistryWriteString(key, "Tricky", tricky));
  ASSERT_TRUE(RegistryWriteString(key, "na=me", "v"));
  ASSERT_TRUE(RegistryWriteString(key, ";semi", "w"));
  ASSERT_TRUE(RegistryWriteString(key, "Empty", ""));
  EXPECT_EQ(RegistryReadString(key, "Tricky", ""), tricky);
  EXPECT_EQ(RegistryReadString(key, "na=me", ""), "v");
  EXPECT_EQ(RegistryReadString(key, ";semi", ""), "w");
  EXPECT_TRUE(RegistryValueExists(key, "Empty"));
  EXPECT_EQ(RegistryReadString(key, "Empty", "default"), "");
}

TEST_F(Registry, IntegersBooleansAndDeletion) {
  const std::string key = "SOFTWARE\\Test\\Sub";
  ASSERT_TRUE(RegistryWriteInteger(key, "Port", 21502));
  EXPECT_EQ(RegistryReadInteger(key, "Port", 0), 21502);
  ASSERT_TRUE(RegistryWriteString(key, "Bad", "12x"));
  EXPECT_EQ(RegistryReadInteger(key, "Bad", 7), 7);
  ASSERT_TRUE(RegistryWriteBool(key, "Flag", true));
  EXPECT_TRUE(RegistryReadBool(key, "Flag", false));
  EXPECT_TRUE(RegistryDeleteValue(key, "flag"));
  EXPECT_FALSE(RegistryValueExists(key, "Flag"));
  EXPECT_FALSE(RegistryDeleteValue(key, "Flag"));
  EXPECT_EQ(RegistrySubKeyNames("SOFTWARE\\Test"), std::vector<std::string>{"Sub"});
  EXPECT_TRUE(RegistryDeleteKey("SOFTWARE\\Test"));
  EXPECT_FALSE(RegistryKeyExists(key));
  EXPECT_FALSE(RegistryDeleteKey("SOFTWARE\\Test"));
  EXPECT_FALSE(RegistryDeleteKey(""));  // never the root
}

TEST_F(Registry, KeysCannotLeaveTheRoot) {
  EXPECT_FALSE(RegistryWriteString("SOFTWARE\\..\\..\\etc", "x", "y"));
  EXPECT_FALSE(RegistryKeyExists("..\\"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "../etc/values.ini"));
}

TEST_F(Registry, SettingsUnderOurOwnKey) {
  EXPECT_EQ(ReadSettingString("SupportHost", "support.example"), "support.example");
  ASSERT_TRUE(RegistryWriteString(SettingsKey, "SupportHost", "127.0.0.1"));
  ASSERT_TRUE(RegistryWriteInteger(SettingsKey, "SupportPort", 4000));
  EXPECT_EQ(ReadSettingString("SupportHost", "x"), "127.0.0.1");
  EXPECT_EQ(ReadSettingInteger("SupportPort", 21502), 4000);
  EXPECT_FALSE(ReadSettingBool("VerifyNothing", false));
}

TEST_F(Registry, TwoProcessesWritingOneKeyLoseNothing) {
  const std::string key = "SOFTWARE\\Shared";
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 40; ++i) ok = RegistryWriteInteger(key, "p" + std::to_string(p) + "_" + std::to_string(i), i) && ok;
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(RegistryValueNames(key).size(), 80u);
  EXPECT_EQ(RegistryReadInteger(key, "p1_39", -1), 39);
}

}  // namespace norvo
