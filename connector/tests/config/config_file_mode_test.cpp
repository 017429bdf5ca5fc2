// The access rights of the configuration file, its backup and its lock: owner only, or owner and
// the service's group when the folder belongs to that group (its members run the configurator).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "connector/config_file.h"
#include "connector/config_model.h"
#include "connector/config_save.h"
#include "foundation/service_account.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

TEST(ConfigFileMode, GroupWritableOnlyInAFolderOfTheServicesGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create the service's group";
  EnsureServiceAccount();
  const gid_t serviceGroup = *ServiceGroupId();
  const mode_t oldMask = ::umask(022);  // the usual umask does not take the group's rights away
  struct Case {
    const char* what;
    gid_t folderGroup;
    mode_t expected;
  };
  const Case cases[] = {{"folder of the service's group", serviceGroup, 0660}, {"folder of root's group", 0, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    ASSERT_EQ(::chown(dir.path().c_str(), 0, c.folderGroup), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), c.folderGroup == serviceGroup ? 02770 : 0700), 0);
    const std::string path = dir.file("NorvoConnector.xml");
    EXPECT_EQ(ConfigFileMode(path), c.expected);
    TConfig config;
    config.AddFeed().Description = "A";
    TLoadedFeeds loaded;
    SaveConfigMerged(path, config, loaded, TConfigWriter::Editor);
    config.Feeds[0].Description = "B";
    loaded.Take(config);
    SaveConfigMerged(path, config, loaded, TConfigWriter::Editor);  // the first file becomes the ".bak"
    for (const std::string& file : {path, path + ".bak", ConfigLockPath(path)}) {
      struct stat st {};
      ASSERT_EQ(::stat(file.c_str(), &st), 0) << file;
      EXPECT_EQ(st.st_mode & 0777, c.expected) << file;
      EXPECT_EQ(st.st_gid, c.folderGroup) << file;
    }
  }
  ::umask(oldMask);
}

}  // namespace
}  // namespace norvo
