#include "foundation/service_account.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "foundation/exception.h"
#include "testsupport/as_user.h"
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

// A file in the folder with a second name elsewhere (a hard link to a file of the system, which
// the folder's users can make where the system does not protect them; root makes it here) keeps
// its owner and mode, whichever way the folder is handed over; the rest of the folder is handed
// over as ever.
TEST(ServiceAccount, AFileWithASecondNameKeepsItsOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EnsureServiceAccount();
  const gid_t gid = *ServiceGroupId();
  struct Case {
    const char* name;
    void (*handOver)(const std::string&);
  };
  const Case cases[] = {{"given", [](const std::string& f) { GiveToServiceAccount(f, true); }},
                        {"shared", [](const std::string& f) { ShareWithServiceGroup(f); }}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string root = dir.path() + "folder";
    const std::string outside = dir.path() + "passwd";
    fs::create_directories(root + "/sub");
    std::ofstream(outside) << "root:x:0:0:root:/root:/bin/bash\n";
    ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
    ASSERT_EQ(::link(outside.c_str(), (root + "/sub/NorvoConnector.xml.bak").c_str()), 0);
    std::ofstream(root + "/own") << "x";

    c.handOver(root);
    struct stat st {};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << c.name;
    EXPECT_EQ(st.st_gid, 0u) << c.name;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << c.name;
    ASSERT_EQ(::stat((root + "/own").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, gid) << c.name << ": a file of its own is handed over";
  }
}

// Sets or clears the immutable flag of a file (which stops even root from changing its owner);
// false when the file system has no such flag.
bool SetImmutable(const std::string& APath, bool AOn) {
  const int fd = ::open(APath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = AOn ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// A file that cannot be handed over names the owner and group it was to be given to: the
// service's user for its own folders, root for the settings it only shares with the group.
TEST(ServiceAccount, AFailedHandoverNamesTheOwnerAndGroupItWasFor) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  EnsureServiceAccount();
  struct Case {
    const char* owner;
    void (*handOver)(const std::string&);
  };
  const Case cases[] = {{"norvo:norvo", [](const std::string& f) { GiveToServiceAccount(f, false); }},
                        {"root:norvo", [](const std::string& f) { ShareWithServiceGroup(f); }}};
  for (const Case& c : cases) {
    testing::TempDir dir;
    const std::string root = dir.path() + "folder";
    const std::string stuck = root + "/stuck";
    fs::create_directories(root);
    std::ofstream(stuck) << "x";
    if (!SetImmutable(stuck, true)) GTEST_SKIP() << "the file system has no immutable files";
    std::string message;
    try {
      c.handOver(root);
    } catch (const EInOutError& e) {
      message = e.Message();
    }
    SetImmutable(stuck, false);
    EXPECT_EQ(message, "Cannot give \"" + stuck + "\" to " + c.owner + ": " + std::strerror(EPERM));
  }
}

// While root hands the folder over again (a second install), the service's user keeps swapping
// a sub-folder of it for a link to a folder of root's: the files there keep their owner and mode,
// however the swaps and the walk interleave.
TEST(ServiceAccount, ASubFolderSwappedForALinkDuringTheWalkHandsNothingOutside) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  EnsureServiceAccount();
  const uid_t uid = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  const std::string root = dir.path() + "data";
  const std::string outside = dir.path() + "outside";
  fs::create_directories(root + "/sub");
  fs::create_directories(outside);
  constexpr int kFiles = 20;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "/f" + std::to_string(i);
    std::ofstream(root + "/sub" + name) << "x";
    std::ofstream(outside + name) << "root's";
    ASSERT_EQ(::chmod((outside + name).c_str(), 0644), 0);
  }
  GiveToServiceAccount(root, false);
  const std::string sub = root + "/sub";
  const std::string link = root + "/link";
  const std::string stop = root + "/stop";
  ASSERT_TRUE(testing::RunAsUser(uid, gid, [&] { return ::symlink(outside.c_str(), link.c_str()) == 0; }));
  const pid_t swapper = testing::StartAsUser(uid, gid, [&] {
    while (::access(stop.c_str(), F_OK) != 0) {
      if (::renameat2(AT_FDCWD, sub.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0) return false;
    }
    return true;
  });
  ASSERT_GT(swapper, 0);

  auto untouched = [&] {
    for (int i = 0; i < kFiles; ++i) {
      struct stat st {};
      if (::stat((outside + "/f" + std::to_string(i)).c_str(), &st) != 0 || st.st_uid != 0 || st.st_gid != 0 ||
          (st.st_mode & 07777) != 0644)
        return false;
    }
    return true;
  };
  int walks = 0;
  for (; walks < 2000 && untouched(); ++walks) {
    try {
      GiveToServiceAccount(root, false);
    } catch (const EInOutError&) {
      // A walk that meets a name in the middle of a swap may give up; what counts is the outside.
    }
  }
  std::ofstream(stop) << "";
  EXPECT_TRUE(testing::FinishAsUser(swapper)) << "the service's user kept swapping";
  EXPECT_TRUE(untouched()) << "a file outside the folder changed hands after " << walks << " walks";
}

}  // namespace
}  // namespace norvo
