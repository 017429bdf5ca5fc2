// Values a partner's reader must get back as they were stored: control characters, carriage
// returns, quotes, markup, characters of the code page and beyond it, a 100 KB text. Each goes
// into the demo database and out through the XML writers: the Custom SQL feed (its XML, and
// through a stylesheet), and the inventory and customer feeds (their business objects' XML, and
// the inventory "VRG" request). Every file is read back with libxml2, which takes the file's
// encoding from its declaration.

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <string>
#include <vector>

#include "feeds/custom_feed_processor.h"
#include "feeds/customer_feed_processor.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/date_time.h"
#include "retailpro/norvo_connection.h"
#include "support/connector_test_environment.h"
#include "support/feed_run_test.h"

namespace norvo {
namespace {

using testing::FileNames;
using testing::ReadWholeFile;
using testing::WriteFileBytes;

struct THostileValue {
  std::string Name;
  std::string Stored;    // the value in the database
  std::string ReadBack;  // what a reader of the XML file gets
};

std::string LongText() {
  std::string text;
  while (text.size() < 100 * 1024) text += "caf\xC3\xA9 \xE2\x82\xAC <&> \"q\" 'a'\r\nline\ttab\x01 ";
  return text;
}

std::vector<THostileValue> HostileValues() {
  std::string longReadBack = LongText();
  for (char& c : longReadBack) {
    if (c == '\x01') c = '?';
  }
  return {
      // Characters XML does not allow are written "?", as the code page writes one it lacks.
      {"control characters", "a\x01\x02\x08\x0B\x0C\x0E\x1F" "b", "a???????b"},
      {"carriage return", "a\rb", "a\rb"},
      {"line end", "a\r\nb", "a\r\nb"},
      {"line feed and tab", "x\ny\tz", "x\ny\tz"},
      {"quotes", "say \"hi\" 'there'", "say \"hi\" 'there'"},
      {"markup", "<b>Tom & Jerry</b> ]]> <!-- c --> &amp; <![CDATA[x]]>",
       "<b>Tom & Jerry</b> ]]> <!-- c --> &amp; <![CDATA[x]]>"},
      {"e acute", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"euro sign", "\xE2\x82\xAC 5,00", "\xE2\x82\xAC 5,00"},
      // Beyond the code page: "?", also where a transliteration ("<=") would be markup.
      {"beyond the code page", "\xE2\x89\xA4 \xE2\x9C\x93 \xEF\xBC\x86", "? ? ?"},
      {"blanks", "  padded  ", "  padded  "},
      {"100 KB", LongText(), longReadBack},
  };
}

// The rows of an XML document read with libxml2 (its encoding from its declaration): for each
// element ARow, the text of each child element by its name, an ATT element by its id. Empty
// when the document does not parse.
std::vector<std::map<std::string, std::string>> ReadRows(const std::string& ABytes, const std::string& ARow) {
  std::vector<std::map<std::string, std::string>> rows;
  xmlDocPtr doc = xmlReadMemory(ABytes.data(), static_cast<int>(ABytes.size()), "batch.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    ADD_FAILURE() << "the file does not parse: " << (error && error->message ? error->message : "") << " at line "
                  << (error ? error->line : 0) << "; it begins " << ::testing::PrintToString(ABytes.substr(0, 200));
    return rows;
  }
  std::vector<xmlNode*> todo{xmlDocGetRootElement(doc)};
  while (!todo.empty()) {
    xmlNode* node = todo.back();
    todo.pop_back();
    if (node == nullptr || node->type != XML_ELEMENT_NODE) continue;
    if (ARow != reinterpret_cast<const char*>(node->name)) {
      for (xmlNode* child = node->last; child != nullptr; child = child->prev) todo.push_back(child);
      continue;
    }
    std::map<std::string, std::string> row;
    for (xmlNode* child = node->children; child != nullptr; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      std::string name = reinterpret_cast<const char*>(child->name);
      if (xmlChar* id = xmlGetProp(child, BAD_CAST "id")) {
        name = reinterpret_cast<const char*>(id);
        xmlFree(id);
      }
      xmlChar* text = xmlNodeGetContent(child);
      row[name] = text != nullptr ? reinterpret_cast<const char*>(text) : "";
      xmlFree(text);
    }
    rows.push_back(std::move(row));
  }
  xmlFreeDoc(doc);
  return rows;
}

class HostileValuesTest : public testing::FeedRunTest {
 protected:
  void SetUp() override {
    FeedRunTest::SetUp();
    SetFixedNow(EncodeDateTime(2030, 1, 2, 3, 4, 5, 0));
    feed_->Description = "Hostile";
    feed_->ClientIDs.Add("1.1=C1");
    feed_->LastRun = 0;
    values_ = HostileValues();
  }

  // Sets the text column of the rows with the given identifiers, value k into row k.
  void Store(const std::string& ATable, const std::string& AColumn, const std::string& AKey,
             const std::vector<std::string>& AKeys) {
    ASSERT_GE(AKeys.size(), values_.size());
    for (std::size_t k = 0; k < values_.size(); ++k) {
      TNorvoDataset q(&session_);
      q.SetSQL("update " + ATable + " set " + AColumn + " = :v where " + AKey + " = " + AKeys[k]);
      q.ParamByName("v").SetString(values_[k].Stored);
      q.ExecSQL();
    }
  }

  // The first identifiers of a read.
  std::vector<std::string> Keys(const std::string& ASQL) {
    std::vector<std::string> keys;
    TNorvoDataset q(&session_);
    q.SetSQL(ASQL);
    q.Open();
    for (; !q.Eof() && keys.size() < values_.size(); q.Next()) keys.push_back(q.Fields(0).AsString());
    return keys;
  }

  // The one batch file of the last run.
  std::string TheBatchFile() {
    const std::vector<std::string> names = FileNames(env_.BatchFolder());
    EXPECT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    return names.empty() ? std::string() : ReadWholeFile(env_.BatchFolder() + names[0]);
  }

  // Each value read back from the rows whose AKeyName holds the key it was stored under.
  void ExpectReadBack(const std::vector<std::map<std::string, std::string>>& ARows, const std::string& AKeyName,
                      const std::vector<std::string>& AKeys, const std::string& AValueName) {
    ASSERT_FALSE(ARows.empty()) << "no rows";
    for (std::size_t k = 0; k < values_.size(); ++k) {
      const std::map<std::string, std::string>* found = nullptr;
      for (const auto& row : ARows) {
        const auto key = row.find(AKeyName);
        // Numbers may come with decimals.
        if (key != row.end() && (key->second == AKeys[k] || key->second.rfind(AKeys[k] + ".", 0) == 0)) found = &row;
      }
      ASSERT_NE(found, nullptr) << values_[k].Name << ": no row " << AKeys[k];
      const auto value = found->find(AValueName);
      ASSERT_NE(value, found->end()) << values_[k].Name;
      EXPECT_EQ(value->second, values_[k].ReadBack) << values_[k].Name;
    }
  }

  std::vector<THostileValue> values_;
};

TEST_F(HostileValuesTest, CustomSqlXmlAndItsStylesheetOutputReadBack) {
  session_.Execute("create table hostile (n NUMBER(5), txt VARCHAR2(200000))");
  std::vector<std::string> keys;
  for (std::size_t k = 0; k < values_.size(); ++k) {
    keys.push_back(std::to_string(k + 1));
    session_.Execute("insert into hostile values (" + keys.back() + ", null)");
  }
  Store("hostile", "txt", "n", keys);
  feed_->Tablename = "Custom SQL";
  feed_->CustomSQL = "select n, txt \"Text\" from hostile order by n";
  feed_->CustomPluralTag = "Rows";
  feed_->CustomSingularTag = "Row";
  feed_->Format = etXML;
  ClearBatchFolder();
  ASSERT_TRUE(Run<TCustomFeedProcessor>()) << ::testing::PrintToString(status_);
  ExpectReadBack(ReadRows(TheBatchFile(), "Row"), "N", keys, "Text");

  // The stylesheet reads the same file, and its output carries the values on.
  const std::string stylesheet = env_.dir().path() + "hostile.xsl";
  WriteFileBytes(stylesheet, R"(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml"/>
  <xsl:template match="/Rows"><Out><xsl:for-each select="Row"><V><N><xsl:value-of select="ATT[@id='N']"/></N><T><xsl:value-of select="ATT[@id='Text']"/></T></V></xsl:for-each></Out></xsl:template>
</xsl:stylesheet>
)");
  feed_->Format = etXSLT;
  feed_->XSLTFilename = stylesheet;
  ClearBatchFolder();
  ASSERT_TRUE(Run<TCustomFeedProcessor>()) << ::testing::PrintToString(status_);
  // The stylesheet's output names the code page it is in as well.
  ExpectReadBack(ReadRows(TheBatchFile(), "V"), "N", keys, "T");
}

TEST_F(HostileValuesTest, InventoryXmlAndVrgRequestReadBack) {
  const std::vector<std::string> keys =
      Keys("select item_sid from invn_sbs where sbs_no = 1 and active = 1 order by item_sid");
  Store("invn_sbs", "description1", "item_sid", keys);
  feed_->Tablename = "Inventory";
  feed_->Format = etXML;
  feed_->Attributes.Add("Item Sid", "", 1);
  feed_->Attributes.Add("Description1", "", 2);
  ClearBatchFolder();
  ASSERT_TRUE(Run<TInventoryFeedProcessor>()) << ::testing::PrintToString(status_);
  ExpectReadBack(ReadRows(TheBatchFile(), "InventoryItem"), "Item Sid", keys, "Description1");

  feed_->VRGUpload = true;
  feed_->LastRun = 0;
  feed_->Attributes.Clear();
  feed_->Attributes.Add("Item Sid", "ITEMSID", 1);
  feed_->Attributes.Add("Description1", "NAME", 2);
  ClearBatchFolder();
  ASSERT_TRUE(Run<TInventoryFeedProcessor>()) << ::testing::PrintToString(status_);
  ExpectReadBack(ReadRows(TheBatchFile(), "PRODUCT"), "ITEMSID", keys, "NAME");
}

TEST_F(HostileValuesTest, CustomerXmlReadsBack) {
  const std::vector<std::string> keys =
      Keys("select cust_sid from customer where sbs_no = 1 and store_no = 1 and active = 1 order by cust_sid");
  Store("customer", "first_name", "cust_sid", keys);
  feed_->Tablename = "Customer";
  feed_->Format = etXML;
  feed_->Attributes.Add("Cust Sid", "", 1);
  feed_->Attributes.Add("First Name", "", 2);
  ClearBatchFolder();
  ASSERT_TRUE(Run<TCustomerFeedProcessor>()) << ::testing::PrintToString(status_);
  ExpectReadBack(ReadRows(TheBatchFile(), "Customer"), "Cust Sid", keys, "First Name");
}

}  // namespace
}  // namespace norvo
