/*
 * Tests a registry-style settings store kept as files under the folder named by
 * NORVO_REGISTRY_ROOT, where each backslash-separated key maps to nested folders that hold a
 * values.ini file. The fixture points the store at a fresh temporary folder for each test and
 * clears the variable afterwards. The tests cover case-insensitive keys and value names, escaping
 * of special characters, typed values, deletion, staying inside the root and writers in separate
 * processes. When run as root they also cover unreadable files, keeping ownership on write, and
 * not following links that another user planted.
 */
#include "foundation/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <sys/stat.h>

#include <pwd.h>

#include <fstream>
#include <sstream>

#include "foundation/exception.h"
#include "foundation/service_account.h"
#include "testsupport/as_user.h"
#include "testsupport/temp_dir.h"

namespace norvo {

class Registry : public ::testing::Test {
 protected:
  // Set before each test body because the store reads its root from the environment; TearDown
  // removes the variable so later tests do not inherit it.
  void SetUp() override { setenv("NORVO_REGISTRY_ROOT", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("NORVO_REGISTRY_ROOT"); }
  // dir.path() ends in a slash, since the tests join relative paths straight onto it.
  testing::TempDir dir;
};

TEST_F(Registry, WritesAndReadsValuesOfAKey) {
  const std::string key = "SOFTWARE\\BrevikSoftware\\NorvoV9\\Norvo9Connector";
  EXPECT_FALSE(RegistryKeyExists(key));
  EXPECT_EQ(RegistryReadString(key, "ServiceDirectory", "none"), "none");
  ASSERT_TRUE(RegistryWriteString(key, "ServiceDirectory", "/opt/norvo/"));
  EXPECT_TRUE(RegistryKeyExists(key));
  // A leading HKEY_LOCAL_MACHINE part names the same key, and key parts match regardless of case.
  EXPECT_TRUE(RegistryKeyExists("HKEY_LOCAL_MACHINE\\" + key));
  EXPECT_TRUE(RegistryKeyExists("software\\brevikSoftware\\NORVOV9\\norvo9connector"));
  // Value names are matched without regard to case too.
  EXPECT_EQ(RegistryReadString(key, "servicedirectory", ""), "/opt/norvo/");
  ASSERT_TRUE(RegistryWriteString(key, "ServiceDirectory", "/srv/norvo/"));
  EXPECT_EQ(RegistryReadString(key, "ServiceDirectory", ""), "/srv/norvo/");
  // Writing the same name again replaces the value instead of adding a second entry.
  EXPECT_EQ(RegistryValueNames(key), std::vector<std::string>{"ServiceDirectory"});
  // The key lives under the root folder given by the environment.
  EXPECT_TRUE(std::filesystem::exists(dir.path() + "SOFTWARE/BrevikSoftware/NorvoV9/Norvo9Connector/values.ini"));
}

TEST_F(Registry, ValuesWithSpecialCharactersSurvive) {
  const std::string key = "SOFTWARE\\Test";
  // Holds =, a backslash, a newline, CR and ;, any of which could be read as ini syntax if written
  // raw; the reads below show the value comes back intact, as do names containing = or starting
  // with ;.
  const std::string tricky = "a=b\\c\nline two\r; not a comment";
  ASSERT_TRUE(RegistryWriteString(key, "Tricky", tricky));
  ASSERT_TRUE(RegistryWriteString(key, "na=me", "v"));
  ASSERT_TRUE(RegistryWriteString(key, ";semi", "w"));
  ASSERT_TRUE(RegistryWriteString(key, "Empty", ""));
  EXPECT_EQ(RegistryReadString(key, "Tricky", ""), tricky);
  EXPECT_EQ(RegistryReadString(key, "na=me", ""), "v");
  EXPECT_EQ(RegistryReadString(key, ";semi", ""), "w");
  EXPECT_TRUE(RegistryValueExists(key, "Empty"));
  // An empty value exists and reads as empty, not as the default.
  EXPECT_EQ(RegistryReadString(key, "Empty", "default"), "");
}

TEST_F(Registry, IntegersBooleansAndDeletion) {
  const std::string key = "SOFTWARE\\Test\\Sub";
  ASSERT_TRUE(RegistryWriteInteger(key, "Port", 21502));
  EXPECT_EQ(RegistryReadInteger(key, "Port", 0), 21502);
  ASSERT_TRUE(RegistryWriteString(key, "Bad", "12x"));
  // Text that is not a whole integer makes the integer read fall back to its default.
  EXPECT_EQ(RegistryReadInteger(key, "Bad", 7), 7);
  ASSERT_TRUE(RegistryWriteBool(key, "Flag", true));
  EXPECT_TRUE(RegistryReadBool(key, "Flag", false));
  // Deleting matches the name without regard to case, and a second delete returns false because
  // the value is already gone.
  EXPECT_TRUE(RegistryDeleteValue(key, "flag"));
  EXPECT_FALSE(RegistryValueExists(key, "Flag"));
  EXPECT_FALSE(RegistryDeleteValue(key, "Flag"));
  EXPECT_EQ(RegistrySubKeyNames("SOFTWARE\\Test"), std::vector<std::string>{"Sub"});
  // Deleting a key removes its subkeys as well, so Sub is gone; deleting it again reports false.
  EXPECT_TRUE(RegistryDeleteKey("SOFTWARE\\Test"));
  EXPECT_FALSE(RegistryKeyExists(key));
  EXPECT_FALSE(RegistryDeleteKey("SOFTWARE\\Test"));
  EXPECT_FALSE(RegistryDeleteKey(""));  // never the root
}

TEST_F(Registry, KeysCannotLeaveTheRoot) {
  // A key path with .. parts is refused instead of resolving outside the root, and nothing is
  // created above it.
  EXPECT_FALSE(RegistryWriteString("SOFTWARE\\..\\..\\etc", "x", "y"));
  EXPECT_FALSE(RegistryKeyExists("..\\"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "../etc/values.ini"));
}

TEST_F(Registry, SettingsUnderOurOwnKey) {
  // The ReadSetting functions read under SettingsKey and return the given default when the value
  // is absent.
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
  // Two child processes each write 40 distinct values to the same key; the parent expects all 80
  // names afterwards, so neither process's write overwrote the other's.
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < 40; ++i) ok = RegistryWriteInteger(key, "p" + std::to_string(p) + "_" + std::to_string(i), i) && ok;
      // _exit skips atexit handlers and static destructors in the child, so the child reports only
      // its own result through the exit status.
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

namespace norvo {
namespace {

// This process acts as another user (nobody) while the object lives; root only.
class ActAsNobody {
 public:
  // The group is changed before the user, because once the effective user is no longer root the
  // process may not change its group.
  ActAsNobody() {
    ok_ = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
  }
  ~ActAsNobody() {
    // Takes back root in the reverse order, and aborts rather than letting the process go on with
    // the wrong identity.
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
  }
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// A settings file that exists but cannot be read is an error that names the file, its owner and
// mode, and what the reader needs; it is never read as a key without values.
TEST_F(Registry, AnUnreadableKeyIsAnErrorNotAnEmptyKey) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  namespace fs = std::filesystem;
  const std::string key = "SOFTWARE\\BrevikSoftware\\NorvoV9\\Norvo9Connector";
  const std::string folder = dir.path() + "SOFTWARE/BrevikSoftware/NorvoV9/Norvo9Connector";
  ASSERT_TRUE(RegistryWriteString(key, "ServiceDirectory", "/opt/norvo/"));
  // The root and the folders above the key get others' execute, and the inner ones also get read,
  // so only the modes of the key folder and values.ini decide what the other user can reach.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  for (const char* sub : {"SOFTWARE", "SOFTWARE/BrevikSoftware", "SOFTWARE/BrevikSoftware/NorvoV9"})
    fs::permissions(dir.path() + std::string(sub), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

  struct Case {
    const char* what;
    fs::perms folderMode;
    fs::perms fileMode;
    const char* named;     // the path the message names
    const char* needed;    // what it says is needed
  };
  const fs::perms all = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
  // In the first case the folder is open but the file is 0600, so the message names values.ini. In
  // the second the folder is 0700, so the message names the key folder even though the file is
  // readable by others.
  const Case cases[] = {
      {"file of another user, 0600", all, fs::perms::owner_read | fs::perms::owner_write, "/values.ini\"",
       "mode 0600"},
      {"key folder of another user, 0700", fs::perms::owner_all, fs::perms::owner_read | fs::perms::others_read,
       "/Norvo9Connector\"", "mode 0700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::permissions(folder, c.folderMode);
    fs::permissions(folder + "/values.ini", c.fileMode);
    std::string message;
    {
      ActAsNobody nobody;
      ASSERT_TRUE(nobody.ok());
      try {
        // Expected to throw EInOutError; if it returns instead, message stays empty and the checks
        // below fail.
        RegistryReadString(key, "ServiceDirectory", "default");
      } catch (const EInOutError& e) {
        message = e.what();
      }
      // The write must fail too, rather than replace the unreadable file with a new one that holds
      // only Other.
      EXPECT_FALSE(RegistryWriteString(key, "Other", "x")) << "an unreadable key is not replaced";
    }
    EXPECT_NE(message.find(c.named), std::string::npos) << message;
    EXPECT_NE(message.find("owner root"), std::string::npos) << message;
    EXPECT_NE(message.find(c.needed), std::string::npos) << message;
    EXPECT_NE(message.find("user nobody must be able to read it"), std::string::npos) << message;
  }
  // Readable by the other user: its values, as written.
  fs::permissions(folder, all);
  fs::permissions(folder + "/values.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  // The final read still runs as the other user, so it shows that the restored modes are enough to
  // read the value.
  ActAsNobody nobody;
  EXPECT_EQ(RegistryReadString(key, "ServiceDirectory", "default"), "/opt/norvo/");
}

// A write replaces the file with one of the same owner, group and mode: root writing a value must
// not take the settings away from the service's user.
TEST_F(Registry, AWriteKeepsTheOwnerGroupAndModeOfTheFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files away";
  const std::string key = "SOFTWARE\\Test";
  ASSERT_TRUE(RegistryWriteString(key, "A", "1"));
  const std::string file = dir.path() + "SOFTWARE/Test/values.ini";
  // Gives the file another owner and a group-readable mode, so the next write has something to
  // keep.
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  // This write replaces the file; the checks below show it kept the owner, group and 0640 and that
  // both values are present.
  ASSERT_TRUE(RegistryWriteString(key, "B", "2"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(RegistryReadString(key, "A", ""), "1");
  EXPECT_EQ(RegistryReadString(key, "B", ""), "2");
}

// Reads the whole file in binary mode into a string.
std::string FileText(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A settings tree the service's user may write (as installations used to leave it): the links
// that user plants there are never followed by root's writes. A file they point to keeps its
// text, owner and mode; a dangling one's target is not created; a key folder swapped for a link
// is no key, and nothing is written where it points.
TEST_F(Registry, RootWritesNothingThroughLinksTheServiceUserPlanted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  // Makes sure the service account exists so that its uid and group can be looked up.
  EnsureServiceAccount();
  const uid_t uid = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  namespace fs = std::filesystem;
  const std::string key = "SOFTWARE\\Test";
  const std::string passwd = "root:x:0:0:root:/root:/bin/bash\n";

  struct Case {
    const char* what;
    const char* link;    // planted under the settings root
    const char* target;  // under the outside folder ("" for the folder itself)
    bool targetExists;
    bool written;  // the write goes on beside the link
  };
  // Each case plants one link: in place of the temporary file, in place of the lock file either
  // dangling or pointing at a root-owned file, or in place of the key folder itself. Only the last
  // case makes the write fail.
  const Case cases[] = {
      {"the temporary file", "SOFTWARE/Test/values.ini.tmp", "passwd", true, true},
      {"the lock file, dangling", ".lock", "created-by-the-lock", false, true},
      {"the lock file", ".lock", "passwd", true, true},
      {"a key folder", "SOFTWARE/Test", "", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir root;
    testing::TempDir outside;
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_exec);
    setenv("NORVO_REGISTRY_ROOT", root.path().c_str(), 1);
    ASSERT_TRUE(RegistryWriteString(key, "A", "1"));
    // After the first write as root, the whole tree is handed to the service user with
    // group-writable modes, which is what lets that user plant links below.
    for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
      ASSERT_EQ(::chown(entry.path().c_str(), uid, gid), 0);
      ASSERT_EQ(::chmod(entry.path().c_str(), entry.is_directory() ? 0770 : 0660), 0);
    }
    ASSERT_EQ(::chown(root.path().c_str(), uid, gid), 0);
    ASSERT_EQ(::chmod(root.path().c_str(), 0770), 0);
    // The outside file is owned by root with mode 0644, so a write through a link would show up as
    // changed text, owner or mode.
    std::ofstream(outside.path() + "passwd") << passwd;
    ASSERT_EQ(::chmod((outside.path() + "passwd").c_str(), 0644), 0);
    fs::permissions(outside.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    const std::string link = root.path() + c.link;
    const std::string target = outside.path() + c.target;
    const std::string moved = link + ".moved";
    // Planting runs as the service user; an existing entry is first renamed aside, because symlink
    // fails when the name is taken.
    ASSERT_TRUE(testing::RunAsUser(uid, gid, [&] {
      if (::access(link.c_str(), F_OK) == 0 && ::rename(link.c_str(), moved.c_str()) != 0) return false;
      return ::symlink(target.c_str(), link.c_str()) == 0;
    })) << "the service's user plants " << link << " -> " << target;

    // True for the three file links, where the write goes on beside them, and false when the key
    // folder itself is a link.
    EXPECT_EQ(RegistryWriteString(key, "B", "2"), c.written);
    if (c.written) {
      EXPECT_EQ(RegistryReadString(key, "B", ""), "2");
    }
    struct stat st {};
    if (!c.targetExists) {
      // For the dangling lock link the target must still not exist, since following the link would
      // have created it.
      EXPECT_NE(::lstat(target.c_str(), &st), 0) << target << " was created through the link";
    } else if (std::string(c.target).empty()) {
      EXPECT_FALSE(fs::exists(outside.path() + "values.ini")) << "written through the swapped key folder";
    } else {
      EXPECT_EQ(FileText(target), passwd);
      ASSERT_EQ(::stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(st.st_gid, 0u);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
    }
    if (std::string(c.link) == ".lock") {
      // After the write, .lock is a regular file again, so the store put its own lock file in
      // place of the link.
      EXPECT_TRUE(::lstat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "a lock file of root's own replaced the link";
    }
    // Points the store back at the fixture folder, so the fixture's root is current again once the
    // loop ends.
    setenv("NORVO_REGISTRY_ROOT", dir.path().c_str(), 1);
  }
}

}  // namespace
}  // namespace norvo
