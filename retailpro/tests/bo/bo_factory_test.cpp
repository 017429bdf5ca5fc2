/*
 * Checks TBOFactory: registering classes by type number, making objects with BOforType, and who
 * owns what it returns. Two small subclasses serve as registered classes, and FirstBO counts live
 * instances in gAlive so their destruction can be observed. Registrations are kept as separate
 * entries, and a later one for the same type takes precedence.
 */
#include "retailpro/bo_factory.h"

#include <gtest/gtest.h>

namespace norvo {
namespace {

// The live FirstBO count, raised in its constructor and lowered in its destructor.
int gAlive = 0;

class FirstBO : public TAbstractRESTBO {
 public:
  explicit FirstBO(int t) : TAbstractRESTBO(t) { ++gAlive; }
  ~FirstBO() override { --gAlive; }
  std::string IdentifierAttribute() override { return "First Id"; }
};

class SecondBO : public TAbstractRESTBO {
 public:
  explicit SecondBO(int t) : TAbstractRESTBO(t) {}
  std::string IdentifierAttribute() override { return "Second Id"; }
  std::string PluralName() override { return "Seconds"; }
};

TEST(BOFactoryTest, LatestRegistrationOfATypeWins) {
  TBOFactory factory;
  factory.RegisterBOClass(5, BOClassOf<FirstBO>());
  factory.RegisterBOClass(8, BOClassOf<FirstBO>());
  factory.RegisterBOClass(5, BOClassOf<SecondBO>());
  // Registering type 5 again adds a third entry instead of replacing the first.
  ASSERT_EQ(factory.Entries().size(), 3u);

  auto five = factory.BOforType(5);
  ASSERT_NE(dynamic_cast<SecondBO*>(five.get()), nullptr);
  EXPECT_EQ(five->BOType(), 5);  // created with the type asked for
  EXPECT_EQ(five->PluralName(), "Seconds");

  auto eight = factory.BOforType(8);
  ASSERT_NE(dynamic_cast<FirstBO*>(eight.get()), nullptr);
  EXPECT_EQ(eight->IdentifierAttribute(), "First Id");
  // SingularName comes from the base's naming for each type, so type 8 is Invoice even for
  // FirstBO.
  EXPECT_EQ(eight->SingularName(), "Invoice");
}

TEST(BOFactoryTest, UnregisteredTypeGivesThePlainBase) {
  TBOFactory factory;
  factory.RegisterBOClass(5, BOClassOf<FirstBO>());
  // Type 44 has no entry, so a plain TAbstractRESTBO is made with that type.
  auto bo = factory.BOforType(44);
  ASSERT_NE(bo, nullptr);
  const TAbstractRESTBO& made = *bo;
  EXPECT_EQ(typeid(made), typeid(TAbstractRESTBO));
  EXPECT_EQ(bo->SingularName(), "Subsidiary");
  EXPECT_EQ(bo->BOType(), 44);
}

TEST(BOFactoryTest, CallerOwnsTheResult) {
  TBOFactory factory;
  factory.RegisterBOClass(27, BOClassOf<FirstBO>());
  {
    // Each call makes a new object; both are destroyed with their owning pointers at the end of
    // the block, which brings gAlive back to 0.
    auto a = factory.BOforType(27);
    auto b = factory.BOforType(27);
    EXPECT_EQ(gAlive, 2);
  }
  EXPECT_EQ(gAlive, 0);
}

TEST(BOFactoryTest, ProcessWideFactoryIsOne) {
  // BOFactory returns the same instance on every call.
  EXPECT_EQ(&BOFactory(), &BOFactory());
}

}  // namespace
}  // namespace norvo
