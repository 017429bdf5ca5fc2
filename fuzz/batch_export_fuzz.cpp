// Values through every batch writer, and the files read back: the Custom SQL feed as CSV, XML
// and JSON, and the inventory and customer feeds (their business objects' XML, and the
// inventory "VRG" request), on an SQLite demo database. Each value comes back as the format's
// rules say:
// - XML (read with libxml2, which takes the encoding from the file's declaration): the value as
//   it was, the characters XML does not allow as "?", in the code page's repertoire;
// - CSV (a reader of quoted fields): the value with blanks and control characters trimmed at both
//   ends and double quotes as apostrophes, in the code page;
// - JSON (a reader of strings and their escapes): the value as it was, in the code page.
// The value each writer starts from is the column's export text (GetFieldValue), so texts that
// look like dates keep the export's own rule.
//
// Input: up to three values, separated by a line "--" (the text "\n--\n").
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "connector/config_model.h"
#include "connector/connector_common.h"
#include "feeds/custom_feed_processor.h"
#include "feeds/customer_feed_processor.h"
#include "feeds/inventory_feed_processor.h"
#include "foundation/ansi_codepage.h"
#include "foundation/log_routines.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
#include "fuzz_support.h"
#include "retailpro/custom_sql_rest_bo.h"
#include "retailpro/demo_database.h"
#include "retailpro/norvo_connection.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

constexpr std::size_t kValues = 3;

std::string g_folder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

std::string ReadFile(const std::string& APath) {
  std::string bytes;
  if (FILE* f = std::fopen(APath.c_str(), "rb")) {
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);
  }
  return bytes;
}

// The database, the rows the values go into, and the folder the batch files are written in; made
// once per process.
struct TSetup {
  TNorvoConnection Session;
  std::vector<std::string> Items, Customers;  // identifiers of rows each feed reads
  std::string Batch;

  TSetup() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvo-export-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) norvo::fuzz::PropertyBroken("no temporary folder");
    g_folder = pattern;
    std::atexit(RemoveFolder);
    // Nothing of the machine's settings: a registry of our own, no support service to reach.
    if (!std::getenv("NORVO_REGISTRY_ROOT")) setenv("NORVO_REGISTRY_ROOT", (g_folder + "/registry").c_str(), 1);
    if (!std::getenv("PROGRAMDATA")) setenv("PROGRAMDATA", (g_folder + "/programdata").c_str(), 1);
    RegistryWriteString(SettingsKey, "SupportHost", "127.0.0.1");
    RegistryWriteString(SettingsKey, "SupportPort", "9");
    SetGlobalLogLevel(0);
    AppDir = g_folder + "/app/";
    Batch = AppDir + "Batch/";
    std::filesystem::create_directories(Batch);

    const std::string db = g_folder + "/RetailPro9.db";
    TDemoDatabaseOptions options;
    options.Items = 10;
    options.SeedRows = false;
    CreateDemoDatabase(db, options);
    Session.SetConnectionString("Provider=SQLite;Data Source=" + db + ";");
    Session.Open();
    Session.Execute("create table fuzz_values (n NUMBER(5), txt VARCHAR2(4000))");
    for (std::size_t k = 1; k <= kValues; ++k) Session.Execute("insert into fuzz_values values (" + std::to_string(k) + ", null)");
    Items = Keys("select item_sid from invn_sbs where sbs_no = 1 and active = 1 order by item_sid");
    Customers = Keys("select cust_sid from customer where sbs_no = 1 and store_no = 1 and active = 1 order by cust_sid");
    Check(Items.size() == kValues && Customers.size() == kValues, "the demo database has too few rows");
  }

  std::vector<std::string> Keys(const std::string& ASQL) {
    std::vector<std::string> keys;
    TNorvoDataset q(&Session);
    q.SetSQL(ASQL);
    q.Open();
    for (; !q.Eof() && keys.size() < kValues; q.Next()) keys.push_back(q.Fields(0).AsString());
    return keys;
  }

  void Store(const std::string& ATable, const std::string& AColumn, const std::string& AKeyColumn,
             const std::string& AKey, const std::string& AValue) {
    TNorvoDataset q(&Session);
    q.SetSQL("update " + ATable + " set " + AColumn + " = :v where " + AKeyColumn + " = " + AKey);
    q.ParamByName("v").SetString(AValue);
    q.ExecSQL();
  }

  // The export text of the stored value: what every writer starts from.
  std::string ExportText(const std::string& ATable, const std::string& AColumn, const std::string& AKeyColumn,
                         const std::string& AKey) {
    TNorvoDataset q(&Session);
    q.SetSQL("select " + AColumn + " from " + ATable + " where " + AKeyColumn + " = " + AKey);
    q.Open();
    Check(!q.Eof(), "the stored row is gone");
    TCustomSQLRESTBO bo(0);
    return bo.GetFieldValue(q, 0);
  }

  // Runs the feed once with a processor of the class and returns its one batch file.
  template <class TProcessor>
  std::string Run(TFeedConfig& AFeed, const std::string& AWhat) {
    AFeed.LastRun = 0;
    {
      TProcessor processor(&AFeed);
      processor.SetConnection(&Session);
      processor.Execute();
      Check(processor.Completed(), AWhat + ": the run did not complete");
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Batch)) names.push_back(entry.path().string());
    Check(names.size() == 1, AWhat + ": " + std::to_string(names.size()) + " batch files");
    std::string bytes = ReadFile(names[0]);
    std::filesystem::remove(names[0]);
    return bytes;
  }
};

TSetup& Setup() {
  static TSetup* setup = new TSetup();
  return *setup;
}

// ---- what each format's reader gets back ----

std::string XmlReadBack(std::string AText) {
  for (char& c : AText) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') c = '?';
  }
  return AnsiToUtf8(Utf8ToAnsi(AText));
}

std::string CsvReadBack(const std::string& AText) {
  std::size_t b = 0, e = AText.size();
  while (b < e && static_cast<unsigned char>(AText[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(AText[e - 1]) <= ' ') --e;
  std::string value = AText.substr(b, e - b);
  for (char& c : value) {
    if (c == '"') c = '\'';
  }
  return Utf8ToAnsi(value);
}

// ---- the readers ----

// The rows of an XML document: for each element ARow, the text of each child element by its
// name, an ATT element by its id.
std::vector<std::map<std::string, std::string>> XmlRows(const std::string& ABytes, const std::string& ARow,
                                                        const std::string& AWhat) {
  std::vector<std::map<std::string, std::string>> rows;
  xmlDocPtr doc = xmlReadMemory(ABytes.data(), static_cast<int>(ABytes.size()), "batch.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    norvo::fuzz::PropertyBroken(AWhat + ": the file does not parse (" +
                                (error && error->message ? std::string(error->message) : std::string()) +
                                "): \"" + Shown(ABytes) + "\"");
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

// Quoted fields separated by commas, records ended by CR LF outside quotes; a doubled quote
// inside a field stands for one. Breaks the property on anything else.
std::vector<std::vector<std::string>> CsvRecords(const std::string& AText, const std::string& AWhat) {
  std::vector<std::vector<std::string>> records;
  std::size_t i = 0;
  const std::size_t n = AText.size();
  while (i < n) {
    std::vector<std::string> record;
    for (;;) {
      Check(i < n && AText[i] == '"', AWhat + ": a field does not begin with a quote at byte " + std::to_string(i));
      std::string field;
      for (++i;; ++i) {
        Check(i < n, AWhat + ": a field is not closed");
        if (AText[i] == '"') {
          if (i + 1 < n && AText[i + 1] == '"') {
            field += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        field += AText[i];
      }
      record.push_back(std::move(field));
      if (i < n && AText[i] == ',') {
        ++i;
        continue;
      }
      Check(AText.compare(i, 2, "\r\n") == 0, AWhat + ": a record does not end with CR LF at byte " + std::to_string(i));
      i += 2;
      break;
    }
    records.push_back(std::move(record));
  }
  return records;
}

// A JSON array of objects whose members are strings: each object as its members in order.
class TJsonReader {
 public:
  TJsonReader(const std::string& AText, std::string AWhat) : text_(AText), what_(std::move(AWhat)) {}

  std::vector<std::vector<std::pair<std::string, std::string>>> Objects() {
    std::vector<std::vector<std::pair<std::string, std::string>>> objects;
    Expect('[');
    if (Peek() == ']') {
      ++at_;
    } else {
      for (;;) {
        objects.push_back(Object());
        if (Peek() == ',') {
          ++at_;
          continue;
        }
        Expect(']');
        break;
      }
    }
    Check(at_ == text_.size(), what_ + ": text after the array");
    return objects;
  }

 private:
  char Peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void Expect(char c) {
    Check(Peek() == c, what_ + ": expected '" + std::string(1, c) + "' at byte " + std::to_string(at_));
    ++at_;
  }
  std::vector<std::pair<std::string, std::string>> Object() {
    std::vector<std::pair<std::string, std::string>> members;
    Expect('{');
    if (Peek() == '}') {
      ++at_;
      return members;
    }
    for (;;) {
      std::string name = String();
      Expect(':');
      members.emplace_back(std::move(name), String());
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      Expect('}');
      return members;
    }
  }
  int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    norvo::fuzz::PropertyBroken(what_ + ": a \\u escape holds no hexadecimal digit");
  }
  // A string's bytes; \uXXXX is taken as the byte XX (the writer escapes only control characters).
  std::string String() {
    Expect('"');
    std::string value;
    for (;;) {
      Check(at_ < text_.size(), what_ + ": a string is not closed");
      const char c = text_[at_++];
      if (c == '"') return value;
      Check(static_cast<unsigned char>(c) >= 0x20, what_ + ": a raw control character in a string");
      if (c != '\\') {
        value += c;
        continue;
      }
      Check(at_ < text_.size(), what_ + ": an escape is cut off");
      const char e = text_[at_++];
      switch (e) {
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        case '/': value += '/'; break;
        case 'b': value += '\b'; break;
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'u': {
          Check(at_ + 4 <= text_.size(), what_ + ": a \\u escape is cut off");
          int code = 0;
          for (int k = 0; k < 4; ++k) code = code * 16 + Hex(text_[at_++]);
          Check(code < 0x80, what_ + ": a \\u escape beyond ASCII");
          value += static_cast<char>(code);
          break;
        }
        default:
          norvo::fuzz::PropertyBroken(what_ + ": an unknown escape \\" + std::string(1, e));
      }
    }
  }

  const std::string& text_;
  std::string what_;
  std::size_t at_ = 0;
};

// ---- the writers ----

void CheckValue(const std::string& AWhat, std::size_t AIndex, const std::string& AGot, const std::string& AExpected,
                const std::string& AStored) {
  Check(AGot == AExpected, AWhat + ": value " + std::to_string(AIndex + 1) + " \"" + Shown(AStored) +
                               "\" reads back as \"" + Shown(AGot) + "\", not \"" + Shown(AExpected) + "\"");
}

void CustomSql(TSetup& ASetup, const std::vector<std::string>& AExport) {
  TConfig config;
  TFeedConfig& feed = config.AddFeed();
  feed.Enabled = true;
  feed.Tablename = "Custom SQL";
  feed.Description = "Fuzz";
  feed.ClientIDs.Add("1.1=C1");
  feed.FileNameSpec = "[CLIENTID]";
  feed.CustomSQL = "select n, txt from fuzz_values order by n";
  feed.CustomPluralTag = "Rows";
  feed.CustomSingularTag = "Row";

  feed.Format = etXML;
  const auto rows = XmlRows(ASetup.Run<TCustomFeedProcessor>(feed, "Custom SQL XML"), "Row", "Custom SQL XML");
  Check(rows.size() == kValues, "Custom SQL XML: " + std::to_string(rows.size()) + " rows");
  for (std::size_t k = 0; k < kValues; ++k) {
    const auto n = rows[k].find("N"), txt = rows[k].find("TXT");
    Check(n != rows[k].end() && n->second == std::to_string(k + 1), "Custom SQL XML: row " + std::to_string(k + 1));
    Check(txt != rows[k].end(), "Custom SQL XML: no TXT in row " + std::to_string(k + 1));
    CheckValue("Custom SQL XML", k, txt->second, XmlReadBack(AExport[k]), AExport[k]);
  }

  feed.Format = etCSV;
  const auto records = CsvRecords(ASetup.Run<TCustomFeedProcessor>(feed, "Custom SQL CSV"), "Custom SQL CSV");
  Check(records.size() == kValues + 1, "Custom SQL CSV: " + std::to_string(records.size()) + " records");
  Check(records[0] == std::vector<std::string>{"N", "TXT"}, "Custom SQL CSV: the header");
  for (std::size_t k = 0; k < kValues; ++k) {
    Check(records[k + 1].size() == 2 && records[k + 1][0] == std::to_string(k + 1),
          "Custom SQL CSV: record " + std::to_string(k + 1));
    CheckValue("Custom SQL CSV", k, records[k + 1][1], CsvReadBack(AExport[k]), AExport[k]);
  }

  feed.Format = etJSON;
  const std::string json = ASetup.Run<TCustomFeedProcessor>(feed, "Custom SQL JSON");
  const auto objects = TJsonReader(json, "Custom SQL JSON").Objects();
  Check(objects.size() == kValues, "Custom SQL JSON: " + std::to_string(objects.size()) + " objects");
  for (std::size_t k = 0; k < kValues; ++k) {
    const auto& o = objects[k];
    Check(o.size() == 2 && o[0].first == "N" && o[0].second == std::to_string(k + 1) && o[1].first == "TXT",
          "Custom SQL JSON: object " + std::to_string(k + 1));
    CheckValue("Custom SQL JSON", k, o[1].second, Utf8ToAnsi(AExport[k]), AExport[k]);
  }
}

// A dataset feed's rows read back: value k from the row whose AKeyName is key k.
void CheckDatasetRows(const std::string& AWhat, const std::vector<std::map<std::string, std::string>>& ARows,
                      const std::string& AKeyName, const std::vector<std::string>& AKeys,
                      const std::string& AValueName, const std::vector<std::string>& AExport) {
  for (std::size_t k = 0; k < kValues; ++k) {
    const std::map<std::string, std::string>* found = nullptr;
    for (const auto& row : ARows) {
      const auto key = row.find(AKeyName);
      if (key != row.end() && (key->second == AKeys[k] || key->second.rfind(AKeys[k] + ".", 0) == 0)) found = &row;
    }
    Check(found != nullptr, AWhat + ": no row " + AKeys[k]);
    const auto value = found->find(AValueName);
    Check(value != found->end(), AWhat + ": no " + AValueName + " in row " + AKeys[k]);
    CheckValue(AWhat, k, value->second, XmlReadBack(AExport[k]), AExport[k]);
  }
}

void Datasets(TSetup& ASetup, const std::vector<std::string>& AItemExport, const std::vector<std::string>& ACustExport) {
  TConfig config;
  TFeedConfig& feed = config.AddFeed();
  feed.Enabled = true;
  feed.Description = "Fuzz";
  feed.ClientIDs.Add("1.1=C1");
  feed.FileNameSpec = "[CLIENTID]";
  feed.Format = etXML;

  feed.Tablename = "Inventory";
  feed.Attributes.Add("Item Sid", "ITEMSID", 1);
  feed.Attributes.Add("Description1", "NAME", 2);
  CheckDatasetRows("Inventory XML",
                   XmlRows(ASetup.Run<TInventoryFeedProcessor>(feed, "Inventory XML"), "InventoryItem", "Inventory XML"),
                   "Item Sid", ASetup.Items, "Description1", AItemExport);
  feed.VRGUpload = true;
  CheckDatasetRows("Inventory VRG",
                   XmlRows(ASetup.Run<TInventoryFeedProcessor>(feed, "Inventory VRG"), "PRODUCT", "Inventory VRG"),
                   "ITEMSID", ASetup.Items, "NAME", AItemExport);
  feed.VRGUpload = false;

  feed.Tablename = "Customer";
  feed.Attributes.Clear();
  feed.Attributes.Add("Cust Sid", "", 1);
  feed.Attributes.Add("First Name", "", 2);
  CheckDatasetRows("Customer XML",
                   XmlRows(ASetup.Run<TCustomerFeedProcessor>(feed, "Customer XML"), "Customer", "Customer XML"),
                   "Cust Sid", ASetup.Customers, "First Name", ACustExport);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  // A value of the width of the columns at most.
  if (ASize > 3 * 4000) return 0;
  const std::string input = norvo::fuzz::InputText(AData, ASize);
  std::vector<std::string> values;
  for (std::size_t pos = 0; values.size() < kValues;) {
    const std::size_t sep = values.size() + 1 < kValues ? input.find("\n--\n", pos) : std::string::npos;
    values.push_back(input.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
    if (sep == std::string::npos) break;
    pos = sep + 4;
  }
  values.resize(kValues);

  TSetup& setup = Setup();
  std::vector<std::string> valueExport, itemExport, custExport;
  for (std::size_t k = 0; k < kValues; ++k) {
    const std::string n = std::to_string(k + 1);
    setup.Store("fuzz_values", "txt", "n", n, values[k]);
    setup.Store("invn_sbs", "description1", "item_sid", setup.Items[k], values[k]);
    setup.Store("customer", "first_name", "cust_sid", setup.Customers[k], values[k]);
    valueExport.push_back(setup.ExportText("fuzz_values", "txt", "n", n));
    itemExport.push_back(setup.ExportText("invn_sbs", "description1", "sbs_no = 1 and item_sid", setup.Items[k]));
    custExport.push_back(setup.ExportText("customer", "first_name", "cust_sid", setup.Customers[k]));
  }
  CustomSql(setup, valueExport);
  Datasets(setup, itemExport, custExport);
  return 0;
}
