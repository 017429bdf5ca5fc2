/*
 * Checks the start-up and shutdown of the two global user lists. InitializeQuilboUserLists leaves
 * both pointers non-null and empty, and frees lists made by an earlier start-up.
 * FinalizeQuilboUserLists deletes the first list's objects, last added first, nulls both pointers
 * and can safely run twice. Tracked writes each destruction into the test's vector, so the tests
 * can check order and count.
 */
#include "users/quilbo_user_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace norvo {
namespace {

// An object that notes its own end and, when asked, fails while going.
class Tracked : public TObject {
 public:
  Tracked(std::vector<std::string>& AGone, std::string AName, bool AFails)
      : gone_(AGone), name_(std::move(AName)), fails_(AFails) {}
  // The destructor may throw so that "b" can fail while going; the first test expects shutdown to
  // carry on and still free "a" after that throw.
  ~Tracked() noexcept(false) override {
    gone_.push_back(name_);
    if (fails_) throw std::runtime_error("cannot go");
  }

 private:
  // Refers to the test's own vector, which must outlive every Tracked made from it.
  std::vector<std::string>& gone_;
  std::string name_;
  bool fails_;
};

TEST(QuilboUserLists, StartUpMakesThemEmptyAndShutdownFreesTheFirstListsObjects) {
  std::vector<std::string> gone;
  InitializeQuilboUserLists();
  ASSERT_NE(QuilboUserList, nullptr);
  ASSERT_NE(QuilboSecondUserList, nullptr);
  EXPECT_EQ(QuilboUserList->Count(), 0);
  EXPECT_EQ(QuilboSecondUserList->Count(), 0);
  QuilboUserList->AddObject("a", new Tracked(gone, "a", false));
  QuilboUserList->AddObject("b", new Tracked(gone, "b", true));
  QuilboUserList->AddObject("c", new Tracked(gone, "c", false));
  // The second list's object belongs to whoever attached it.
  auto kept = std::make_unique<Tracked>(gone, "kept", false);
  QuilboSecondUserList->AddObject("d", kept.get());
  FinalizeQuilboUserLists();
  EXPECT_EQ(gone, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(QuilboUserList, nullptr);
  EXPECT_EQ(QuilboSecondUserList, nullptr);
  // The second list's object survived shutdown and ends only here, as the fourth entry.
  kept.reset();
  EXPECT_EQ(gone.back(), "kept");
  FinalizeQuilboUserLists();  // a second shutdown has nothing left to do
  EXPECT_EQ(gone.size(), 4u);
}

TEST(QuilboUserLists, AnotherStartUpFreesTheListsMadeBefore) {
  std::vector<std::string> gone;
  InitializeQuilboUserLists();
  QuilboUserList->AddObject("a", new Tracked(gone, "a", false));
  QuilboSecondUserList->Add("b");
  // A second start-up without a shutdown frees "a" and empties both lists; "b" was only a text
  // with no object to free.
  InitializeQuilboUserLists();
  EXPECT_EQ(gone, (std::vector<std::string>{"a"}));
  EXPECT_EQ(QuilboUserList->Count(), 0);
  EXPECT_EQ(QuilboSecondUserList->Count(), 0);
  FinalizeQuilboUserLists();
}

}  // namespace
}  // namespace norvo
