/*
 * Tests TClassFactory with a small shape hierarchy. Classes are registered under text identifiers
 * and looked up with GetClass, and the entry that comes back is called with the constructor
 * argument to make an object. Lookup must match the identifier exactly, case included, and an
 * unknown identifier gives nullptr. Registering one identifier twice keeps both entries in Count,
 * while lookup returns the first.
 */
#include "foundation/class_factory.h"

#include <gtest/gtest.h>

namespace norvo {
namespace {

struct TShape {
  // TShape is abstract. Both derived classes inherit its int constructor, so the factory's int
  // argument reaches Size unchanged.
  explicit TShape(int ASize) : Size(ASize) {}
  virtual ~TShape() = default;
  virtual std::string Name() const = 0;
  int Size;
};
struct TSquare : TShape {
  using TShape::TShape;
  std::string Name() const override { return "square"; }
};
struct TCircle : TShape {
  using TShape::TShape;
  std::string Name() const override { return "circle"; }
};

using TShapeFactory = TClassFactory<TShape, int>;

TEST(ClassFactory, FindsClassesByExactIdentifierAndMakesThem) {
  TShapeFactory factory;
  EXPECT_EQ(factory.GetClass("Square"), nullptr);  // empty factory
  factory.RegisterClass("Square", TShapeFactory::ClassOf<TSquare>());
  factory.RegisterClass("Circle", TShapeFactory::ClassOf<TCircle>());
  EXPECT_EQ(factory.Count(), 2);

  const auto* cls = factory.GetClass("Circle");
  ASSERT_NE(cls, nullptr);
  auto shape = (*cls)(7);
  EXPECT_EQ(shape->Name(), "circle");
  EXPECT_EQ(shape->Size, 7);

  // A different case, a trailing blank, empty text and an unregistered name must each miss.
  for (const char* other : {"circle", "CIRCLE", "Circle ", "", "Triangle"})
    EXPECT_EQ(factory.GetClass(other), nullptr) << other;
}

TEST(ClassFactory, FirstRegistrationOfAnIdentifierWins) {
  TShapeFactory factory;
  factory.RegisterClass("Shape", TShapeFactory::ClassOf<TSquare>());
  factory.RegisterClass("Shape", TShapeFactory::ClassOf<TCircle>());
  EXPECT_EQ(factory.Count(), 2);
  EXPECT_EQ((*factory.GetClass("Shape"))(1)->Name(), "square");
}

}  // namespace
}  // namespace norvo
