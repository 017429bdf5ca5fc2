/*
 * Tests the account name lookups against the system's own user database. Root must resolve both
 * ways, by name and by number; unknown names give nothing, and unknown numbers are written as
 * their digits. Lookups on eight threads at once must each get their own answer.
 */
#include "foundation/account_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <string>
#include <thread>
#include <vector>

#include "foundation/service_account.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

TEST(AccountNames, UsersAndGroupsAreFoundByNameAndNumber) {
  const auto root = FindUserByName("root");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->Uid, 0u);
  EXPECT_EQ(root->Gid, 0u);
  EXPECT_EQ(root->Name, "root");
  const auto byId = FindUserById(0);
  ASSERT_TRUE(byId.has_value());
  EXPECT_EQ(byId->Name, "root");
  EXPECT_EQ(FindGroupId("root"), std::optional<gid_t>(0));
  EXPECT_EQ(UserNameOf(0), "root");
  EXPECT_EQ(GroupNameOf(0), "root");
  // Nobody of that name or number: nothing found, and a name is the number.
  EXPECT_FALSE(FindUserByName("no-such-user-of-norvo").has_value());
  EXPECT_FALSE(FindGroupId("no-such-group-of-norvo").has_value());
  EXPECT_FALSE(FindUserById(987654).has_value());
  EXPECT_EQ(UserNameOf(987654), "987654");
  EXPECT_EQ(GroupNameOf(987655), "987655");
}

// The log thread, deliveries and the tick ask for owners at the same moment; each answer must be
// its own (the ThreadSanitizer build runs this).
TEST(AccountNamesThreaded, OwnersAskedForOnManyThreadsAtOnceAreEachRight) {
  // The nobody account must exist, and giving a file to it needs the privilege to change owners.
  const auto nobody = FindUserByName("nobody");
  ASSERT_TRUE(nobody.has_value());
  testing::TempDir dir;
  const std::string files[2] = {dir.file("root"), dir.file("nobody")};
  for (const std::string& file : files) {
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  }
  ASSERT_EQ(::chown(files[1].c_str(), nobody->Uid, nobody->Gid), 0);
  // The group of nobody differs between systems, so its name is looked up rather than written in.
  const std::string expected[2] = {"owner root, group root, mode 0640",
                                   "owner nobody, group " + GroupNameOf(nobody->Gid) + ", mode 0640"};
  // One counter per thread, so no two threads write the same int.
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // Even threads ask about the root file and odd ones about the nobody file, so both answers
        // are in play at once; ServiceGroupId mixes in a group lookup.
        if (OwnerAndModeText(files[t % 2]) != expected[t % 2]) ++wrong[t];
        ServiceGroupId();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace norvo
