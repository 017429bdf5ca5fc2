#include "foundation/service_account.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/exception.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

// Folders the whole system shares are never handed to the service's user, however they are
// spelled; a folder of the program's own is.
TEST(ServiceAccount, SharedSystemFoldersAreNeverGivenAway) {
  testing::TempDir dir;
  struct Case {
    std::string folder;
    bool shared;
  };
  const Case cases[] = {{"/", true},         {"/usr/bin", true},        {"/usr/local/bin/", true},
                        {"/usr//bin", true}, {"/usr/bin/../bin", true}, {"/opt", true},
                        {"/etc", true},      {"/var/lib", true},        {"/tmp/", true},
                        {"/home", true},     {"/opt/norvo/bin", false}, {"/opt/norvo", false},
                        {dir.path(), false}, {dir.path() + "program/", false}};
  for (const Case& c : cases) EXPECT_EQ(IsSharedSystemFolder(c.folder), c.shared) << c.folder;
}

// A folder of its own: everything in it becomes the service's, closed to others; folders keep
// what members create in the group; links are not followed out of the folder.
TEST(ServiceAccount, AFolderOfItsOwnIsGivenWhole) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EnsureServiceAccount();
  const uid_t uid = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  testing::TempDir dir;
  const std::string root = dir.path() + "program";
  fs::create_directories(root + "/Batch");
  std::ofstream(root + "/Norvo9Service") << "x";
  ::chmod((root + "/Norvo9Service").c_str(), 0755);
  std::ofstream(root + "/Batch/a.csv") << "x";
  ::chmod((root + "/Batch/a.csv").c_str(), 0644);
  std::ofstream(dir.path() + "outside") << "x";
  fs::create_symlink(dir.path() + "outside", root + "/link");

  struct Case {
    bool groupWrites;
    mode_t program, batchFile;
  };
  for (const Case& c : {Case{false, 0750, 0640}, Case{true, 0770, 0660}}) {
    GiveToServiceAccount(root, c.groupWrites);
    struct Expect {
      std::string path;
      mode_t mode;
    };
    for (const Expect& e : {Expect{root, 02770}, Expect{root + "/Batch", 02770}, Expect{root + "/Norvo9Service", c.program},
                            Expect{root + "/Batch/a.csv", c.batchFile}}) {
      struct stat st {};
      ASSERT_EQ(::stat(e.path.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, uid) << e.path;
      EXPECT_EQ(st.st_gid, gid) << e.path;
      EXPECT_EQ(st.st_mode & 07777, e.mode) << e.path;
    }
  }
  struct stat outside {};
  ASSERT_EQ(::stat((dir.path() + "outside").c_str(), &outside), 0);
  EXPECT_EQ(outside.st_uid, 0u) << "the link's target stays root's";
}

}  // namespace
}  // namespace norvo
