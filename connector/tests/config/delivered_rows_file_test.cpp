// A record file of delivered rows that is cut short or garbled (the file is writable by the
// service's group) is dropped as damaged: it never crashes the service nor skips a row. Both the
// file of a store entry and the single file of a feed's record as the service wrote it before
// (taken over at the service's start). The records of before are taken over by the feed and
// endpoint they belonged to, where that can be told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/delivered_rows.h"
#include "foundation/date_time.h"
#include "foundation/log_routines.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

const char kEntry[] = "Store 1";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
void Append(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The body given its checksum, as the service writes it.
std::string Sealed(std::string body) {
  const TRowVersion sum = RowVersionOf(body);
  Append(body, sum.Low);
  Append(body, sum.High);
  return body;
}

// An entry of a record as one file for all entries (as the service wrote it until each store entry
// got a file of its own): its name, the count of versions, how many lie in the window, the versions.
std::string OldEntry(std::uint32_t nameLength, const std::string& name, std::uint64_t count, std::uint64_t window,
                     const std::string& versions) {
  std::string out;
  Append(out, nameLength);
  out += name;
  Append(out, count);
  Append(out, window);
  out += versions;
  return out;
}

std::string VersionBytes(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) {
    const TRowVersion v = RowVersionOf(row);
    Append(out, v.Low);
    Append(out, v.High);
  }
  return out;
}

class DeliveredRowsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
    next_ = EncodeDateTime(2030, 1, 2, 4, 0, 0, 0);
    feed_ = &config_.AddFeed();
    feed_->Tablename = "Custom SQL";
    feed_->ClientIDs.SetDelimitedText(kEntry);
    earlier_ = EarlierDeliveredRowsIdentities(config_)[0];
    path_ = DeliveredRowsPathFor(configPath_, earlier_);
    {
      TDeliveredRows rows(configPath_, *feed_);
      rows.Load(base_);
      entryPath_ = rows.EntryPath(kEntry, "");
      rows.BeginEntry(kEntry);
      rows.Take("row 1");
      rows.Take("row 2", false);
      rows.CommitEntry(base_, next_);
    }
    valid_ = ReadBytes(entryPath_);
    ::unlink(entryPath_.c_str());
    validOld_ = Sealed(Header(1) + OldEntry(7, kEntry, 2, 1, VersionBytes({"row 1", "row 2"})));
  }

  // Loads what the files hold, as the service does (the records of before taken over at its
  // start): the versions the record gives for the entry, and whether the entry's file is there then.
  std::size_t Load(bool* kept) {
    std::unordered_map<std::string, TDateTime> saved;
    TakeOverEarlierDeliveredRows(configPath_, config_, saved);
    EXPECT_NE(::access(path_.c_str(), F_OK), 0) << "the single file of before is gone";
    TDeliveredRows rows(configPath_, *feed_);
    rows.Load(base_);
    const std::size_t count = rows.EntryCount(kEntry);
    // A run's read of the entry removes a file it cannot use.
    rows.BeginEntry(kEntry);
    *kept = ::access(entryPath_.c_str(), F_OK) == 0;
    ::unlink(entryPath_.c_str());
    return count;
  }

  // The start of a record as one file: magic, identity, both last-runs and the count of entries.
  std::string Header(std::uint32_t entries) const {
    std::string out = "NORVODR1";
    const TRowVersion identity = RowVersionOf(earlier_);
    Append(out, identity.Low);
    Append(out, identity.High);
    Append(out, base_);
    Append(out, next_);
    Append(out, entries);
    return out;
  }

  // Both forms of a valid record: the file of the store entry, and the feed's single file of before.
  struct Form {
    const char* Name;
    std::string Path;
    std::string Valid;
  };
  std::vector<Form> Forms() const { return {{"entry file", entryPath_, valid_}, {"single file", path_, validOld_}}; }

  testing::TempDir dir_;
  std::string configPath_ = dir_.file("NorvoConnector.xml");
  TConfig config_;
  TFeedConfig* feed_ = nullptr;
  std::string earlier_, path_, entryPath_;
  TDateTime base_ = 0, next_ = 0;
  std::string valid_, validOld_;
};

TEST_F(DeliveredRowsFile, TheValidRecordLoads) {
  for (const Form& f : Forms()) {
    SCOPED_TRACE(f.Name);
    WriteBytes(f.Path, f.Valid);
    bool kept = false;
    EXPECT_EQ(Load(&kept), 2u);
    EXPECT_TRUE(kept);
  }
  WriteBytes(path_, Sealed(Header(0)));
  bool kept = true;
  EXPECT_EQ(Load(&kept), 0u) << "a single file of no entries is a valid one, and gives none";
}

TEST_F(DeliveredRowsFile, EveryPrefixOfAValidRecordIsDropped) {
  for (const Form& f : Forms()) {
    for (std::size_t length = 0; length < f.Valid.size(); ++length) {
      SCOPED_TRACE(std::string(f.Name) + ": first " + std::to_string(length) + " bytes");
      WriteBytes(f.Path, f.Valid.substr(0, length));
      bool kept = true;
      EXPECT_EQ(Load(&kept), 0u);
      EXPECT_FALSE(kept);
    }
  }
}

TEST_F(DeliveredRowsFile, EveryShortRecordWithARightChecksumIsDropped) {
  // Shorter than a header: the fields would be read from the checksum and past it.
  for (std::size_t length = 8; length < Header(0).size(); ++length) {
    SCOPED_TRACE(std::to_string(length) + " bytes before the checksum");
    WriteBytes(path_, Sealed(Header(0).substr(0, length)));
    bool kept = true;
    EXPECT_EQ(Load(&kept), 0u);
    EXPECT_FALSE(kept);
  }
}

TEST_F(DeliveredRowsFile, GarbledRecordsWithARightChecksumAreDropped) {
  const auto entry = [](std::uint32_t nameLength, const std::string& name, std::uint64_t count, std::uint64_t window,
                        std::size_t versions) { return OldEntry(nameLength, name, count, window, std::string(versions * 16, 'v')); };
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"a huge name length", Header(1) + entry(0xffffffffu, kEntry, 1, 1, 1)},
      {"a name longer than the body", Header(1) + std::string("\x0a\0\0\0", 4) + "Store 1"},
      {"a name length cut short", Header(1) + std::string("\x07\0", 2)},
      {"a huge count of versions", Header(1) + entry(7, kEntry, 0x1000000000000000ULL, 0, 1)},
      {"a count of versions one more than held", Header(1) + entry(7, kEntry, 2, 1, 1)},
      {"a window larger than the count", Header(1) + entry(7, kEntry, 1, 2, 1)},
      {"the window cut short", Header(1) + entry(7, kEntry, 1, 1, 0).substr(0, 4 + 7 + 8 + 4)},
      {"more entries than held", Header(2) + entry(7, kEntry, 1, 1, 1)},
      {"a huge count of entries", Header(0xffffffffu) + entry(7, kEntry, 1, 1, 1)},
      {"bytes after the last entry", Header(1) + entry(7, kEntry, 1, 1, 1) + "x"},
      {"another magic", "NORVOXX1" + Header(1).substr(8) + entry(7, kEntry, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(path_, Sealed(c.body));
    bool kept = true;
    EXPECT_EQ(Load(&kept), 0u);
    EXPECT_FALSE(kept);
  }
  // The same entry well formed loads: the cases above differ from a valid record in their fault only.
  WriteBytes(path_, Sealed(Header(1) + entry(7, kEntry, 1, 1, 1)));
  bool kept = false;
  EXPECT_EQ(Load(&kept), 1u);
  EXPECT_TRUE(kept);
}

TEST_F(DeliveredRowsFile, AnyByteChangedLoadsWhatTheFileSaysOrIsDropped) {
  for (const Form& f : Forms()) {
    SCOPED_TRACE(f.Name);
    // The entry file's checksum chains its pieces: a byte changed under it is found by the check.
    const bool sealed = f.Path == path_;
    const std::string body = f.Valid.substr(0, f.Valid.size() - 16);
    for (std::size_t at = 0; at < body.size(); ++at) {
      for (const unsigned char value : {0x00, 0x7f, 0x80, 0xff}) {
        std::string changed = body;
        changed[at] = static_cast<char>(value);
        WriteBytes(f.Path, sealed ? Sealed(changed) : changed + f.Valid.substr(body.size()));
        bool kept = false;
        const std::size_t count = Load(&kept);
        // Dropped, or loaded: then it holds at most the versions the file has room for.
        if (!kept) {
          EXPECT_EQ(count, 0u) << "byte " << at;
        } else {
          EXPECT_LE(count * 16, body.size()) << "byte " << at;
          if (!sealed) {
            EXPECT_EQ(changed, body) << "byte " << at << ": the checksum did not find it";
          }
        }
      }
    }
    // The unchanged checksum over a changed body marks the record damaged.
    std::string changed = f.Valid;
    changed[20] = static_cast<char>(changed[20] ^ 1);
    WriteBytes(f.Path, changed);
    bool kept = true;
    EXPECT_EQ(Load(&kept), 0u);
    EXPECT_FALSE(kept);
  }
}

// What the service reads back of its own is checked before it is trusted: a file larger than any it
// writes (3 GiB, sparse) is not read (its size is taken first), and a record dropped, too large or
// damaged, is said at level 0 with what follows: its rows go again. So is the file of the last-runs
// the service saved when it is passed over.
TEST_F(DeliveredRowsFile, AFileTooLargeIsNotReadAndEveryDropIsSaidAtLevelZero) {
  const off_t huge = off_t(3) << 30;
  struct Case {
    const char* Name;
    std::string Path;
    std::string Bytes;
    off_t Size;
    std::string Said;
  };
  const Case cases[] = {
      {"an entry's record of 3 GiB", entryPath_, valid_, huge,
       "\" is 3221225472 bytes, more than the 2147483648 a record of delivered rows may be; it is dropped, and "
       "the rows it holds go again (store entry \"Store 1\")"},
      {"a single file of before of 3 GiB", path_, validOld_, huge,
       " is 3221225472 bytes, more than the 2147483648 it may hold); it is dropped, and the rows it holds go again to "
       "every endpoint of the feed"},
      {"an entry's record cut short", entryPath_, valid_.substr(0, valid_.size() - 5), 0,
       "\" is damaged; it is dropped, and the rows it holds go again (store entry \"Store 1\")"},
      {"an entry's record of another last-run", entryPath_, "", 0,
       "\" was written for another last-run than the feed's; it is dropped, and the rows it holds go again (store "
       "entry \"Store 1\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string bytes = c.Bytes;
    if (bytes.empty()) {
      TDeliveredRows rows(configPath_, *feed_);
      rows.Load(next_);
      rows.BeginEntry(kEntry);
      rows.Take("row 1");
      rows.CommitEntry(next_, next_ + 1);
      bytes = ReadBytes(entryPath_);
    }
    WriteBytes(c.Path, bytes);
    if (c.Size > 0) {
      ASSERT_EQ(::truncate(c.Path.c_str(), c.Size), 0);
    }
    testing::LogCapture log("DeliveredRowsFile");
    SetGlobalLogLevel(0);
    bool kept = true;
    EXPECT_EQ(Load(&kept), 0u);
    EXPECT_FALSE(kept);
    EXPECT_NE(log.Text().find(c.Said), std::string::npos) << log.Text();
  }
  WriteBytes(configPath_ + ".delivered-saved", "0123456789abcdef 4000000000\n");
  ASSERT_EQ(::truncate((configPath_ + ".delivered-saved").c_str(), huge), 0);
  testing::LogCapture log("DeliveredRowsFile");
  SetGlobalLogLevel(0);
  EXPECT_TRUE(ReadSavedLastRuns(configPath_).empty());
  const std::string saved = configPath_ + ".delivered-saved";
  EXPECT_NE(log.Text().find("The last-runs the service saved, \"" + saved + "\", are passed over (\"" + saved +
                            "\" is 3221225472 bytes, more than the 16777216 it may hold): until it notes its saves "
                            "there again, a last-run set back by hand to exactly the value a run began at is taken as "
                            "that run's retry, whose rows are not sent again"),
            std::string::npos)
      << log.Text();
}

// A store entry's record file as the service wrote it before: its identity, its key (the store
// entry, a line feed and "ftp", "http" or ""), one block of the rows' versions (the first AWindow
// of them in the next run's window), both last-runs and the checksum.
std::string EarlierEntryFile(const std::string& identity, const std::string& key, const std::vector<std::string>& rows,
                             std::size_t window, TDateTime base, TDateTime next) {
  std::string head = "NORVODR2";
  const TRowVersion id = RowVersionOf(identity);
  Append(head, id.Low);
  Append(head, id.High);
  Append(head, static_cast<std::uint32_t>(key.size()));
  head += key;
  std::string block;
  Append(block, static_cast<std::uint32_t>(rows.size()));
  Append(block, window >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << window) - 1);
  block += VersionBytes(rows);
  std::string end;
  Append(end, std::uint32_t(0));
  Append(end, static_cast<std::uint64_t>(rows.size()));
  Append(end, base);
  Append(end, next);
  TRowVersion sum = ChainedChecksum(ChainedChecksum(ChainedChecksum(TRowVersion(), head), block), end);
  std::string file = head + block + end;
  Append(file, sum.Low);
  Append(file, sum.High);
  return file;
}

// The records of before become those of the feed and endpoint they belonged to where their old
// identity tells them (a feed with no other alike; the HTTP endpoint's URL, a feed without
// endpoints); the others are dropped with a line at level 0, and their rows go again: those of
// feeds alike, and those of an FTP server, which do not say which user took the rows.
TEST(EarlierDeliveredRows, AreTakenOverByTheirFeedAndEndpointOrDroppedAndSaid) {
  testing::TempDir dir;
  const std::string config = dir.file("NorvoConnector.xml");
  const TDateTime base = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0), next = EncodeDateTime(2030, 1, 2, 4, 0, 0, 0);
  TConfig c;
  auto add = [&c](const char* description, const char* ftpHost, const char* url) -> TFeedConfig& {
    TFeedConfig& f = c.AddFeed();
    f.Tablename = "Inventory";
    f.Description = description;
    f.FTPHost = ftpHost;
    f.FTPUsername = "norvo";
    f.RESTEndpoint = url;
    f.ClientIDs.SetDelimitedText("1.1=C1");
    return f;
  };
  TFeedConfig& both = add("both", "ftp.example.com", "https://example.com/in");
  add("twin", "", "https://example.com/twin");
  add("twin", "", "https://example.com/twin");
  TFeedConfig& bare = add("bare", "", "");
  TFeedConfig& single = add("single", "", "https://example.com/single");
  const std::vector<std::string> earlier = EarlierDeliveredRowsIdentities(c);
  const std::vector<std::string> rows = {"row 1", "row 2", "row 3"};
  auto write = [&](int feed, const char* endpoint) {
    const std::string file = DeliveredRowsPathFor(config, earlier[static_cast<std::size_t>(feed)]) + "." +
                             [&] {
                               char hex[17];
                               std::snprintf(hex, sizeof hex, "%016llx",
                                             static_cast<unsigned long long>(
                                                 RowVersionOf(std::string("1.1=C1\n") + endpoint).Low));
                               return std::string(hex);
                             }();
    WriteBytes(file, EarlierEntryFile(earlier[static_cast<std::size_t>(feed)], std::string("1.1=C1\n") + endpoint,
                                      rows, 1, base, next));
    return file;
  };
  const std::vector<std::string> earlierFiles = {write(0, "ftp"), write(0, "http"), write(1, "http"), write(2, "http"),
                                                 write(3, "")};
  // The single file of before, of a feed with an HTTP endpoint: one entry.
  std::string singleFile = "NORVODR1";
  const TRowVersion singleIdentity = RowVersionOf(earlier[4]);
  Append(singleFile, singleIdentity.Low);
  Append(singleFile, singleIdentity.High);
  Append(singleFile, base);
  Append(singleFile, next);
  Append(singleFile, std::uint32_t(1));
  singleFile += OldEntry(6, "1.1=C1", 3, 1, VersionBytes(rows));
  WriteBytes(DeliveredRowsPathFor(config, earlier[4]), Sealed(singleFile));
  std::unordered_map<std::string, TDateTime> saved = {{DeliveredRowsKey(earlier[0]), next}};

  testing::LogCapture log("EarlierDeliveredRows");
  SetGlobalLogLevel(0);
  TakeOverEarlierDeliveredRows(config, c, saved);
  const std::string said = log.Text();
  for (const std::string& file : earlierFiles) EXPECT_NE(::access(file.c_str(), F_OK), 0) << file;
  EXPECT_NE(::access(DeliveredRowsPathFor(config, earlier[4]).c_str(), F_OK), 0);
  // What each feed's record now gives a run from the last-run the files were written to move to.
  auto count = [&](const TFeedConfig& f, const char* endpoint) {
    TDeliveredRows record(config, f);
    record.Load(next);
    return record.EntryCount("1.1=C1", endpoint);
  };
  EXPECT_EQ(count(both, "http"), 1u) << "taken over: the versions of the window";
  EXPECT_EQ(count(both, "ftp"), 0u) << "dropped: it does not say which user of the server took them";
  EXPECT_EQ(count(c.Feeds[1], "http"), 0u) << "dropped: one of two feeds alike";
  EXPECT_EQ(count(c.Feeds[2], "http"), 0u);
  EXPECT_EQ(count(bare, ""), 1u);
  EXPECT_EQ(count(single, "http"), 1u);
  EXPECT_EQ(saved.count(DeliveredRowsKey(earlier[0])), 0u);
  EXPECT_EQ(saved.at(DeliveredRowsKey(DeliveredRowsIdentity(both))), next) << "the saved last-run follows the record";
  EXPECT_NE(said.find("does not say which user of \"ftp.example.com\" took the rows of store entry \"1.1=C1\"; it is "
                      "dropped, and the rows it holds go again to that server"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("for one of 2 feeds alike (\"twin\"), and whose it is cannot be told; it is dropped, and the "
                      "rows it holds go again"),
            std::string::npos)
      << said;
  // Once: the records taken over are the feeds' own now, and stay as they are.
  TakeOverEarlierDeliveredRows(config, c, saved);
  EXPECT_EQ(count(both, "http"), 1u);
  EXPECT_EQ(count(bare, ""), 1u);
}

// The file of the last-runs the service saved is read back as outside input: only lines of the
// form it writes count.
TEST(SavedLastRuns, OnlyLinesOfTheFormTheServiceWritesAreRead) {
  testing::TempDir dir;
  const std::string config = dir.file("NorvoConnector.xml");
  const TDateTime lastRun = EncodeDateTime(2030, 1, 2, 3, 4, 5, 0);
  WriteSavedLastRuns(config, {{"0123456789abcdef", lastRun}});
  const std::string good = ReadBytes(config + ".delivered-saved");
  ASSERT_EQ(ReadSavedLastRuns(config).at("0123456789abcdef"), lastRun);
  const char* const bad[] = {
      "0123456789abcdeg 4000000000\n",     "0123456789ABCDEF 4000000000\n", "0123456789abcde 4000000000\n",
      "0123456789abcdef  4000000000\n",    "0123456789abcdef -4000000000\n", "0123456789abcdef 1234567890123\n",
      "0123456789abcdef\t4000000000\n",    "0123456789abcdef 40000x0000\n",  "0123456789abcdef \n",
      "../../etc/passwd 4000000000\n",
  };
  for (const char* line : bad) {
    SCOPED_TRACE(line);
    WriteBytes(config + ".delivered-saved", std::string(line) + "fedcba9876543210 4000000000\n");
    const auto read = ReadSavedLastRuns(config);
    EXPECT_EQ(read.size(), 1u);
    EXPECT_EQ(read.count("fedcba9876543210"), 1u);
  }
  WriteBytes(config + ".delivered-saved", std::string(17 * 1024 * 1024, '0') + "\n" + good);
  EXPECT_TRUE(ReadSavedLastRuns(config).empty()) << "a file larger than any the service writes is passed over";
}

}  // namespace
}  // namespace norvo
