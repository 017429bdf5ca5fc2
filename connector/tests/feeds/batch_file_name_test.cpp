#include "connector/batch_file_name.h"

#include <gtest/gtest.h>

namespace norvo {
namespace {

TEST(BatchFileName, ReplacesEveryTokenEverywhere) {
  const TDateTime at = EncodeDateTime(2024, 3, 9, 14, 5, 9, 0);
  EXPECT_EQ(BuildBatchFileName("[CLIENTID]_[DATE]_[TIME]", "C7", "Stock", at), "C7_20240309_140509");
  EXPECT_EQ(BuildBatchFileName("[DESCRIPTION]-[CLIENTID]-[CLIENTID]", "C7", "Stock", at), "Stock-C7-C7");
  EXPECT_EQ(BuildBatchFileName("fixed", "C7", "Stock", at), "fixed");
  EXPECT_EQ(BuildBatchFileName("[clientid]", "C7", "Stock", at), "[clientid]") << "tokens are exact case";
}

TEST(BatchFileName, TokensCannotLeadOutOfTheBatchFolder) {
  const TDateTime at = EncodeDateTime(2024, 3, 9, 14, 5, 9, 0);
  struct Case {
    std::string client, description, expected;
  } cases[] = {
      {"../../etc/cron.d/x", "d", ".._.._etc_cron.d_x_d"},
      {"a\\b", "d", "a_b_d"},
      {"C7", "/abs/path", "C7__abs_path"},
      {"line\r\nbreak", "tab\there", "line__break_tab_here"},
      {"Caf\xC3\xA9", "ok", "Caf\xC3\xA9_ok"},  // other characters stay as they are
  };
  for (const auto& c : cases) {
    const std::string name = BuildBatchFileName("[CLIENTID]_[DESCRIPTION]", c.client, c.description, at);
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(name.find('/'), std::string::npos);
  }
}

}  // namespace
}  // namespace norvo
