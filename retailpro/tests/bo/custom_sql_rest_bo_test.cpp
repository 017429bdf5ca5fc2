/*
 * Checks TCustomSQLRESTBO, whose read SQL and tags come from assignable handlers: with no handler
 * the result is an empty string, and with one it is whatever the handler returns. A handler that
 * throws is logged through FrameworkLogger and gives no SQL. The last test also registers the
 * class with the process-wide factory for type 0.
 */
#include "retailpro/custom_sql_rest_bo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "retailpro/bo_factory.h"
#include "support/db_test_support.h"
#include "foundation/log_routines.h"

namespace norvo {
namespace {

TEST(CustomSQLRESTBO, ReadSQLComesFromTheHandler) {
  TCustomSQLRESTBO bo(0);
  std::vector<std::string> attributes{"A", "B"};
  // No OnReadSQLConstruction handler is set yet, so there is no SQL.
  EXPECT_EQ(bo.ConstructReadSQL(attributes), "");

  const std::vector<std::string>* seen = nullptr;
  bo.OnReadSQLConstruction = [&](std::vector<std::string>& used) {
    seen = &used;
    return std::string("select 1 from dual");
  };
  EXPECT_EQ(bo.ConstructReadSQL(attributes), "select 1 from dual");
  // The handler is given the caller's vector by reference, not a copy.
  EXPECT_EQ(seen, &attributes);
  EXPECT_EQ(attributes, (std::vector<std::string>{"A", "B"}));
}

TEST(CustomSQLRESTBOLogThreaded, AHandlerThatRaisesIsLoggedAndGivesNoSQL) {
  testing::LogCapture log("DatabaseTest");
  // Aims FrameworkLogger at the global logger so the thrown message reaches the capture; it is
  // cleared at the end.
  FrameworkLogger = GlobalLogger;
  TCustomSQLRESTBO bo(0);
  bo.OnReadSQLConstruction = [](std::vector<std::string>&) -> std::string {
    throw std::runtime_error("no SQL configured");
  };
  std::vector<std::string> attributes;
  // The exception does not escape: the message and the routine name are logged and an empty string
  // is returned.
  EXPECT_EQ(bo.ConstructReadSQL(attributes), "");
  const std::string text = log.Text();
  EXPECT_NE(text.find("no SQL configured"), std::string::npos);
  EXPECT_NE(text.find("TCustomSQLRESTBO.ConstructReadSQL"), std::string::npos);
  FrameworkLogger = nullptr;
}

TEST(CustomSQLRESTBO, TagsMethodsAndRegistration) {
  TCustomSQLRESTBO bo(0);
  // Without handlers every tag is empty.
  EXPECT_EQ(bo.CollectionStartTag(), "");
  EXPECT_EQ(bo.RowStartTag(true), "");
  bo.OnCollectionStartTag = [] { return std::string("<P>"); };
  bo.OnCollectionEndTag = [] { return std::string("</P>"); };
  // The continued flag lets the handler put a separator in front of later rows.
  bo.OnRowStartTag = [](bool continued) { return std::string(continued ? ",<S>" : "<S>"); };
  bo.OnRowEndTag = [] { return std::string("</S>"); };
  EXPECT_EQ(bo.CollectionStartTag() + bo.RowStartTag(false) + bo.RowEndTag() + bo.RowStartTag(true) +
                bo.RowEndTag() + bo.CollectionEndTag(),
            "<P><S></S>,<S></S></P>");
  EXPECT_TRUE(bo.MethodSupported("GET"));
  EXPECT_FALSE(bo.MethodSupported("get"));
  EXPECT_FALSE(bo.MethodSupported("POST"));
  bo.SetIdentifierAttribute("RECEIPT_SID");
  EXPECT_EQ(bo.IdentifierAttribute(), "RECEIPT_SID");
  // After registering, the shared factory makes a TCustomSQLRESTBO for type 0.
  RegisterCustomSQLRESTBO();
  auto created = BOFactory().BOforType(0);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->ClassName(), "TCustomSQLRESTBO");
}

}  // namespace
}  // namespace norvo
