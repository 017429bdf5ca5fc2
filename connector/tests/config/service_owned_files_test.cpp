// Root (a console run, the configurator) writes the first record of delivered rows of a feed:
// in a folder of the service's it is the service's, as install leaves the files there, so that
// the service goes on rewriting it; in a folder of root's it stays root's.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "config/delivered_rows.h"
#include "foundation/date_time.h"
#include "foundation/service_account.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

TEST(ServiceOwnedFiles, ARecordOfDeliveredRowsRootBeginsBelongsToTheFoldersOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and the service's user";
  EnsureServiceAccount();
  const uid_t norvo = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t group = *ServiceGroupId();
  struct Case {
    const char* what;
    bool servicesFolder;
  } cases[] = {{"the service's data folder", true}, {"a folder of root's", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir dir;
    if (c.servicesFolder) {
      ASSERT_EQ(::chown(dir.path().c_str(), norvo, group), 0);
      ASSERT_EQ(::chmod(dir.path().c_str(), 02770), 0);
    }
    TDeliveredRows record(dir.file("NorvoConnector.xml.delivered-0123456789abcdef"), "feed identity");
    const std::string path = record.EntryPath("1.1=C1", "");
    record.Load(0.0);
    record.BeginEntry("1.1=C1");
    record.Take("a row");
    record.CommitEntry(0.0, 45000.0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, c.servicesFolder ? norvo : 0u);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "closed to other users";
    if (c.servicesFolder) {
      EXPECT_EQ(st.st_gid, group);
    }
  }
}

}  // namespace
}  // namespace norvo
