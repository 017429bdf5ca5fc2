#include "connector/config_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/log_routines.h"
#include "testsupport/log_capture.h"

namespace norvo {
namespace {

std::vector<std::string> Names(const TAttributeConfigList& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(a->AttributeName);
  return out;
}

TEST(ConfigModelTest, NewFeedHasTheDefaults) {
  TConfig config;
  TFeedConfig& feed = config.AddFeed();
  EXPECT_EQ(feed.Owner(), &config);
  EXPECT_FALSE(feed.Enabled);
  EXPECT_EQ(feed.Filter, ftAll);
  EXPECT_EQ(feed.SchedType, stInterval);
  EXPECT_EQ(feed.Format, etCSV);
  EXPECT_EQ(feed.XMLDataFormat, xtNodes);
  EXPECT_EQ(feed.ChunkSize, 10000);
  EXPECT_EQ(feed.FileNameSpec, "[CLIENTID]_[DATE]_[TIME]");
  EXPECT_EQ(feed.IntervalSeconds, 360000);
  EXPECT_EQ(feed.RemainingSeconds, 0);
  EXPECT_EQ(feed.LastRun, 0.0);
  EXPECT_EQ(feed.ClientIDs.Count(), 0);
  EXPECT_EQ(feed.ClientIDs.Delimiter(), ';');
  EXPECT_TRUE(feed.Attributes.Empty());
  EXPECT_TRUE(feed.CustomColumns.Empty());
  for (const auto& day : feed.Days)
    for (TDateTime slot : day) EXPECT_EQ(slot, -1.0);
  EXPECT_EQ(config.OracleDelay, 0);
  EXPECT_EQ(config.LogLevel, 0);
  EXPECT_EQ(config.CurrentFeedIndex, 0);
}

TEST(ConfigModelTest, EnabledFeedCursorWalksEnabledFeedsOnly) {
  TConfig config;
  EXPECT_EQ(config.FirstEnabledFeed(), nullptr);
  EXPECT_EQ(config.EnabledFeedCount(), 0);
  for (int i = 0; i < 5; ++i) {
    TFeedConfig& f = config.AddFeed();
    f.Description = "f" + std::to_string(i);
    f.Enabled = (i == 1 || i == 3);
  }
  EXPECT_EQ(config.FirstEnabledFeed(), config.Feeds.Items(1));
  EXPECT_EQ(config.CurrentFeedIndex, 1);
  EXPECT_EQ(config.NextEnabledFeed(), config.Feeds.Items(3));
  EXPECT_EQ(config.CurrentFeedIndex, 3);
  EXPECT_EQ(config.NextEnabledFeed(), nullptr);
  EXPECT_EQ(config.CurrentFeedIndex, 3);  // unchanged at the end
  EXPECT_EQ(config.EnabledFeedCount(), 2);
  config.Feeds[1].Enabled = false;
  config.Feeds[3].Enabled = false;
  EXPECT_EQ(config.FirstEnabledFeed(), nullptr);
  EXPECT_EQ(config.CurrentFeedIndex, -1);
}

TEST(ConfigModelTest, SortByOrderPutsUnorderedLastAndComparesPositionsAsText) {
  TAttributeConfigList list;
  list.Add("a", "", 0);
  list.Add("b", "", 0);
  list.Add("c", "", 3);
  list.SortByOrder();
  EXPECT_EQ(Names(list), (std::vector<std::string>{"c", "a", "b"}));

  // Eleven attributes of equal order: the key "  5:10" sorts right after "  5:1".
  TAttributeConfigList eleven;
  for (int i = 0; i < 11; ++i) eleven.Add("n" + std::to_string(i), "", 5);
  eleven.SortByOrder();
  EXPECT_EQ(Names(eleven), (std::vector<std::string>{"n0", "n1", "n10", "n2", "n3", "n4", "n5", "n6", "n7",
                                                      "n8", "n9"}));

  // Orders beyond three digits are cut to their first three: 1000 sorts as 100,
  // before 999 (the key of an unset order) and after 12.
  TAttributeConfigList wide;
  wide.Add("unset", "", 0);
  wide.Add("thousand", "", 1000);
  wide.Add("twelve", "", 12);
  wide.Add("two", "", 2);
  wide.SortByOrder();
  EXPECT_EQ(Names(wide), (std::vector<std::string>{"two", "twelve", "thousand", "unset"}));
}

TEST(ConfigModelTest, AttributeByNameFindsEveryAttributeTheSortPlaced) {
  // Names whose order differs between an ordinal and a locale-aware comparison:
  // blanks, underscores, digits and mixed case.
  const std::vector<std::string> names = {"Tax_Area_Id", "Tax Area Id", "TaxArea2", "Addr_Type", "Addr Type Id",
                                          "Address1",    "ADDRESS6",    "zip",      "Zap",       "Add Type Id",
                                          "Clerk1 Act %", "Clerk Id 2", "Rcpt P$",  "Rcpt P$T$", "SO#",
                                          "SO Sid",      "Non-Inventory flag", "NoneWord", "a-b", "ab"};
  TFeedConfig feed;
  for (const auto& n : names) feed.Attributes.Add(n, "", 0);
  feed.Attributes.SortByName();
  for (int i = 1; i < feed.Attributes.Count(); ++i)
    EXPECT_LE(CompareAttributeNames(feed.Attributes[i - 1].AttributeName, feed.Attributes[i].AttributeName), 0);
  for (const auto& n : names) {
    TAttributeConfig* found = feed.AttributeByName(n);
    ASSERT_NE(found, nullptr) << n;
    EXPECT_EQ(found->AttributeName, n);
  }
  // Without regard to case.
  ASSERT_NE(feed.AttributeByName("tax_area_id"), nullptr);
  EXPECT_EQ(feed.AttributeByName("tax_area_id")->AttributeName, "Tax_Area_Id");
  // Absent names before the first, between two and after the last end with null.
  for (const std::string absent : {"", " ", "AAA", "Addr", "Clerk", "M", "zz", "\x7f", "\xc3\xa9"})
    EXPECT_EQ(feed.AttributeByName(absent), nullptr) << absent;
  TFeedConfig empty;
  EXPECT_EQ(empty.AttributeByName("Address1"), nullptr);
}

TEST(ConfigModelTest, AttributesOwnTheirSubresourcesAndCopyDeeply) {
  TFeedConfig feed;
  TAttributeConfig& addresses = feed.Attributes.Add("Addresses", "addr", 4);
  addresses.SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  TAttributeConfig& zip = addresses.SubresourceAttributes->Add("Zip", "", 1);
  zip.SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  zip.SubresourceAttributes->Add("Deep", "d", 2);

  TFeedConfig copy;
  copy.Assign(feed);
  EXPECT_TRUE(copy.SameSettings(feed));
  copy.Attributes[0].SubresourceAttributes->operator[](0).SubresourceAttributes->operator[](0).AttributeAlias = "x";
  EXPECT_FALSE(copy.SameSettings(feed));
  EXPECT_EQ((*(*feed.Attributes[0].SubresourceAttributes)[0].SubresourceAttributes)[0].AttributeAlias, "d");
}

TEST(ConfigModelTest, ListsDeleteMoveAndRefuseBadPositions) {
  TAttributeConfigList list;
  for (const char* n : {"a", "b", "c", "d"}) list.Add(n, "", 0);
  list.Move(3, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"d", "a", "b", "c"}));
  list.Delete(1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"d", "b", "c"}));
  std::unique_ptr<TAttributeConfig> taken = list.Extract(2);
  EXPECT_EQ(taken->AttributeName, "c");
  list.Insert(0, std::move(taken));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"c", "d", "b"}));
  EXPECT_EQ(list.IndexOf(list.Items(2)), 2);
  EXPECT_THROW(list.Delete(3), std::out_of_range);
  EXPECT_THROW(list.Delete(-1), std::out_of_range);
  EXPECT_THROW(list[3], std::out_of_range);
  EXPECT_THROW(list.Insert(5, std::make_unique<TAttributeConfig>("x")), std::out_of_range);
  EXPECT_EQ(list.Count(), 3);
  // A move to a position past the end is refused and the item stays where it was.
  EXPECT_THROW(list.Move(0, 3), std::out_of_range);
  EXPECT_THROW(list.Move(3, 0), std::out_of_range);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"c", "d", "b"}));
}

TEST(ConfigModelTest, SwapMovesFeedsAndTheirOwnership) {
  TConfig a;
  TConfig b;
  a.AddFeed().Description = "from a";
  b.AddFeed().Description = "from b";
  b.AddFeed().Description = "also from b";
  b.LogLevel = 7;
  a.Swap(b);
  ASSERT_EQ(a.Feeds.Count(), 2);
  EXPECT_EQ(a.Feeds[0].Description, "from b");
  EXPECT_EQ(a.Feeds[0].Owner(), &a);
  EXPECT_EQ(b.Feeds[0].Owner(), &b);
  EXPECT_EQ(a.LogLevel, 7);
  a.ClearFeeds();
  EXPECT_EQ(a.Feeds.Count(), 0);
}

// The message part of every line of a log text.
std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // time " | " tag "|" area(50) "| " message
    const auto bar = line.find('|', line.find(" | ") + 3);
    if (bar != std::string::npos && line.size() >= bar + 53) out.push_back(line.substr(bar + 53));
    start = end + 2;
  }
  return out;
}

bool Has(const std::vector<std::string>& messages, const std::string& m) {
  return std::find(messages.begin(), messages.end(), m) != messages.end();
}

std::string Dotted(const std::string& name, std::size_t width, const std::string& value) {
  std::string s = name;
  if (s.size() < width) s.append(width - s.size(), '.');
  return s + value;
}

TEST(ConfigModelTest, LogDumpShowsEverySettingButNoPassword) {
  testing::LogCapture log("ConfigTest");
  TConfig config;
  config.SleepBegin = 0.9375;
  config.LogLevel = 4;
  TFeedConfig& f = config.AddFeed();
  f.Description = "Nightly stores";
  f.FTPPassword = "S3cr3t-pw";
  f.RESTEndpoint = "https://api:T0ken-pw@receiver.example/upload";
  f.ClientIDs.Add("1.3=ABC");
  f.Days[1][0] = 0.375;
  config.Log(*GlobalLogger);
  const std::string text = log.Text();
  EXPECT_EQ(text.find("S3cr3t-pw"), std::string::npos);
  EXPECT_EQ(text.find("T0ken-pw"), std::string::npos);

  const auto m = Messages(text);
  const std::string ten(10, ' ');
  const std::string fifteen(15, ' ');
  EXPECT_TRUE(Has(m, "CONFIG:"));
  EXPECT_TRUE(Has(m, Dotted("     SleepBegin", 30, "22:30")));
  EXPECT_TRUE(Has(m, Dotted("     LogLevel", 30, "4")));
  EXPECT_TRUE(Has(m, "     Feeds:"));
  EXPECT_TRUE(Has(m, ten + "Description: Nightly stores"));
  EXPECT_TRUE(Has(m, Dotted(ten + "FileNameSpec", 50, "[CLIENTID]_[DATE]_[TIME]")));
  EXPECT_TRUE(Has(m, Dotted(ten + "FChunkSize", 50, "10000")));
  EXPECT_TRUE(Has(m, Dotted(ten + "SFTP", 50, "False")));
  EXPECT_TRUE(Has(m, Dotted(ten + "FTPPassword", 50, "********")));
  EXPECT_TRUE(Has(m, Dotted(ten + "RESTEndpoint", 50, "https://api:********@receiver.example/upload")));
  EXPECT_TRUE(Has(m, Dotted(ten + "LastRun", 50, "12/30/1899 00:00:00")));
  EXPECT_TRUE(Has(m, Dotted(fifteen + "0", 50, "1.3=ABC")));
  EXPECT_TRUE(Has(m, fifteen + "SUN   MON   TUE   WED   THU   FRI   SAT"));
  EXPECT_TRUE(Has(m, fifteen + "00:00 09:00 00:00 00:00 00:00 00:00 00:00 "));
  EXPECT_EQ(std::count(m.begin(), m.end(), fifteen + "00:00 00:00 00:00 00:00 00:00 00:00 00:00 "), 9);
}

TEST(ConfigModelTest, LogDumpShowsTheTimesAsTheFileWasWritten) {
  testing::LogCapture log("ConfigTest");
  TConfig config;
  config.LoadFromText(
      "<config sleepbegin=\"0.270833\" sleepend=\"0.048611\"><feeds><feed>"
      "<days day1=\"0.270833;\" day2=\"0.048611;\"/></feed></feeds></config>");
  config.Log(*GlobalLogger);
  const auto m = Messages(log.Text());
  EXPECT_TRUE(Has(m, Dotted("     SleepBegin", 30, "06:30")));
  EXPECT_TRUE(Has(m, Dotted("     SleepEnd", 30, "01:10")));
  EXPECT_TRUE(Has(m, std::string(15, ' ') + "00:00 06:30 01:10 00:00 00:00 00:00 00:00 "));
}

}  // namespace
}  // namespace norvo
