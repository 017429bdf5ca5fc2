// A record file of delivered rows that is cut short or garbled (the file is writable by the
// service's group) is dropped as damaged: it never crashes the service nor skips a row.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/delivered_rows.h"
#include "foundation/date_time.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

const char kIdentity[] = "feed identity";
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

class DeliveredRowsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = EncodeDateTime(2030, 1, 2, 3, 0, 0, 0);
    next_ = EncodeDateTime(2030, 1, 2, 4, 0, 0, 0);
    TDeliveredRows rows(path_, kIdentity);
    rows.Load(base_);
    rows.BeginEntry(kEntry);
    rows.Take("row 1");
    rows.Take("row 2", false);
    rows.CommitEntry(base_, next_);
    valid_ = ReadBytes(path_);
    ASSERT_GT(valid_.size(), 76u);
  }

  // Loads what the file holds: the versions the record gives for the entry, and whether the file is left.
  std::size_t Load(bool* kept) {
    TDeliveredRows rows(path_, kIdentity);
    rows.Load(base_);
    *kept = ::access(path_.c_str(), F_OK) == 0;
    return rows.EntryCount(kEntry);
  }

  // The start of a record: magic, identity, both last-runs and the count of entries.
  std::string Header(std::uint32_t entries) const {
    std::string out = valid_.substr(0, 8);
    const TRowVersion identity = RowVersionOf(kIdentity);
    Append(out, identity.Low);
    Append(out, identity.High);
    Append(out, base_);
    Append(out, next_);
    Append(out, entries);
    return out;
  }

  testing::TempDir dir_;
  std::string path_ = dir_.file("NorvoConnector.xml.delivered-0123456789abcdef");
  TDateTime base_ = 0, next_ = 0;
  std::string valid_;
};

TEST_F(DeliveredRowsFile, TheValidRecordLoads) {
  bool kept = false;
  EXPECT_EQ(Load(&kept), 2u);
  EXPECT_TRUE(kept);
  WriteBytes(path_, Sealed(Header(0)));
  EXPECT_EQ(Load(&kept), 0u);
  EXPECT_TRUE(kept) << "a record of no entries is a valid one";
}

TEST_F(DeliveredRowsFile, EveryPrefixOfAValidRecordIsDropped) {
  for (std::size_t length = 0; length < valid_.size(); ++length) {
    SCOPED_TRACE("first " + std::to_string(length) + " bytes");
    WriteBytes(path_, valid_.substr(0, length));
    bool kept = true;
    EXPECT_EQ(Load(&kept), 0u);
    EXPECT_FALSE(kept);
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
                        std::size_t versions) {
    std::string out;
    Append(out, nameLength);
    out += name;
    Append(out, count);
    Append(out, window);
    out.append(versions * 16, 'v');
    return out;
  };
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
  const std::string body = valid_.substr(0, valid_.size() - 16);
  for (std::size_t at = 0; at < body.size(); ++at) {
    for (const unsigned char value : {0x00, 0x7f, 0x80, 0xff}) {
      std::string changed = body;
      changed[at] = static_cast<char>(value);
      WriteBytes(path_, Sealed(changed));
      bool kept = false;
      const std::size_t count = Load(&kept);
      // Dropped, or loaded: then it holds at most the versions the file has room for.
      if (!kept) {
        EXPECT_EQ(count, 0u) << "byte " << at;
      } else {
        EXPECT_LE(count * 16, body.size()) << "byte " << at;
      }
    }
  }
  // The unchanged checksum over a changed body marks the record damaged.
  std::string changed = valid_;
  changed[20] = static_cast<char>(changed[20] ^ 1);
  WriteBytes(path_, changed);
  bool kept = true;
  EXPECT_EQ(Load(&kept), 0u);
  EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace norvo
