/*
 * Tests the line-reading text streams over memory and file streams, and also the raw memory stream
 * and the deserializer base. The 8-bit stream and the two-byte stream each take ownership of an
 * inner byte stream passed as a unique_ptr. Some tests keep a raw pointer to the inner memory
 * stream so they can inspect the bytes written. ReadLn returns the line's length, 0 for an empty
 * line and -1 once no data is left, and WriteLn appends CR LF. Seeking the text stream back to the
 * start lets the same data be read again.
 */
#include "foundation/text_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/abstract_error.h"
#include "foundation/deserializer.h"

namespace norvo {
namespace {

// Builds a memory stream holding the given bytes, ready to be handed to a text stream that takes
// ownership of it.
std::unique_ptr<TMemoryStream> Bytes(const std::string& s) { return std::make_unique<TMemoryStream>(s); }

// Every ReadLn result of an 8-bit stream until -1, as "text/result" pairs.
std::vector<std::string> AnsiLines(const std::string& bytes) {
  TAnsiTextStream ts(Bytes(bytes));
  std::vector<std::string> out;
  // The guard stops after 100 reads, so a stream that never returns -1 fails the comparison
  // instead of hanging.
  for (int guard = 0; guard < 100; ++guard) {
    // Starting from "stale" shows whether ReadLn overwrites its output even at the end; the
    // expected "/-1" entries need it emptied.
    std::string line = "stale";
    const int n = ts.ReadLn(line);
    out.push_back(line + "/" + std::to_string(n));
    if (n < 0) break;
  }
  return out;
}

// Counts are in bytes, so "Grüße" gives 7 because ü and ß each take two bytes in UTF-8.
TEST(TextStreamTest, AnsiReadLnLineEnds) {
  using V = std::vector<std::string>;
  struct Case {
    std::string bytes;
    V lines;
  } cases[] = {
      {"A\r\nB", V{"A/1", "B/1", "/-1"}},
      {"A\nB\n", V{"A/1", "B/1", "/-1"}},
      {"A\n\n", V{"A/1", "/0", "/-1"}},
      {"A", V{"A/1", "/-1"}},
      {"", V{"/-1"}},
      // A lone CR ends its line; the character after it belongs to the next line.
      {"A\rB\r\n", V{"A/1", "B/1", "/-1"}},
      {"A\r\rB", V{"A/1", "/0", "B/1", "/-1"}},
      {"A\r", V{"A/1", "/-1"}},
      {"A\r\n\r\nB", V{"A/1", "/0", "B/1", "/-1"}},
      {"Grüße\r\n", V{"Grüße/7", "/-1"}},  // UTF-8 bytes pass through
  };
  // Streaming the input bytes names the failing case.
  for (const auto& c : cases) EXPECT_EQ(AnsiLines(c.bytes), c.lines) << c.bytes;
}

TEST(TextStreamTest, Utf16RoundTripAndLayout) {
  auto inner = std::make_unique<TMemoryStream>();
  TMemoryStream* raw = inner.get();
  TTextStream ts(std::move(inner));
  // 𝄞 is a surrogate pair, so size() counts it as two char16_t units and the expected counts
  // follow that.
  const std::u16string first = u"Zoë – €5 𝄞";  // beyond 8 bits, and a surrogate pair
  // WriteLn returns bytes written: the units plus CR and LF, two bytes each, so the empty line
  // gives (0+2)*2 = 4 and "B" gives 6.
  EXPECT_EQ(ts.WriteLn(first), static_cast<int>((first.size() + 2) * 2));
  EXPECT_EQ(ts.WriteLn(u""), 4);
  EXPECT_EQ(ts.WriteLn(u"B"), 6);
  // Low byte first, CR LF as two-byte characters.
  EXPECT_EQ(raw->DataString().substr(raw->DataString().size() - 6), std::string("B\0\r\0\n\0", 6));
  // After the writes the position sits at the end of the data.
  EXPECT_TRUE(ts.IsEOF());

  ts.Seek(0, soBeginning);
  std::u16string line;
  // The returned length counts char16_t units, matching first.size() rather than the number of
  // code points.
  EXPECT_EQ(ts.ReadLn(line), static_cast<int>(first.size()));
  EXPECT_EQ(line, first);
  EXPECT_EQ(ts.ReadLn(line), 0);
  EXPECT_EQ(ts.ReadLn(line), 1);
  EXPECT_EQ(line, u"B");
  // At the end ReadLn returns -1 and also leaves the output empty.
  EXPECT_EQ(ts.ReadLn(line), -1);
  EXPECT_TRUE(line.empty());
}

TEST(TextStreamTest, Utf16LoneCrAndOddLength) {
  // "A" CR "B" LF, then one stray byte.
  TTextStream ts(Bytes(std::string("A\0\r\0B\0\n\0X", 9)));
  std::u16string line;
  // A lone two-byte CR ends the line here as it does in the 8-bit stream.
  EXPECT_EQ(ts.ReadLn(line), 1);
  EXPECT_EQ(line, u"A");
  EXPECT_EQ(ts.ReadLn(line), 1);
  EXPECT_EQ(line, u"B");
  EXPECT_EQ(ts.ReadLn(line), -1);  // the odd last byte is not a character
}

TEST(TextStreamTest, AnsiWriteLnAndIsEOF) {
  TAnsiTextStream empty(std::make_unique<TMemoryStream>());
  EXPECT_TRUE(empty.IsEOF());

  auto inner = std::make_unique<TMemoryStream>();
  TMemoryStream* raw = inner.get();
  TAnsiTextStream ts(std::move(inner));
  // 10 is the 8 text bytes plus CR and LF.
  EXPECT_EQ(ts.WriteLn(std::string("line one")), 10);
  EXPECT_EQ(raw->DataString(), "line one\r\n");
  ts.Seek(0, soBeginning);
  EXPECT_FALSE(ts.IsEOF());
  std::string line;
  EXPECT_EQ(ts.ReadLn(line), 8);
  EXPECT_TRUE(ts.IsEOF());
}

TEST(TextStreamTest, OverAFile) {
  // The process id in the name keeps test runs that happen at the same time from sharing a file.
  const auto path = std::filesystem::temp_directory_path() / ("norvo_text_stream_" + std::to_string(::getpid()));
  {
    // The inner block destroys the writer, and with it the file stream it owns, before the file is
    // opened again for reading.
    TAnsiTextStream out(std::make_unique<TFileStream>(path.string(), fmCreate));
    out.WriteLn(std::string("first"));
    out.WriteLn(std::string("second"));
  }
  TAnsiTextStream in(std::make_unique<TFileStream>(path.string(), fmOpenRead));
  std::string line;
  EXPECT_EQ(in.ReadLn(line), 5);
  EXPECT_EQ(in.ReadLn(line), 6);
  EXPECT_EQ(line, "second");
  EXPECT_EQ(in.ReadLn(line), -1);
  // Rewinding from the beginning reads the script again.
  in.Seek(0, soBeginning);
  EXPECT_EQ(in.ReadLn(line), 5);
  std::filesystem::remove(path);
  // Opening a path below a removed file throws EFOpenError from the constructor.
  EXPECT_THROW(TFileStream((path / "missing").string(), fmOpenRead), EFOpenError);
}

TEST(TextStreamTest, MemoryStreamReadWriteSeek) {
  TMemoryStream s;
  EXPECT_EQ(s.Write("hello", 5), 5);
  EXPECT_EQ(s.Position(), 5);
  // Seeking -2 from the end of the 5 bytes lands at 3, so the 7-byte write replaces "lo" and the
  // size grows to 10.
  s.Seek(-2, soEnd);
  EXPECT_EQ(s.Write("LOWORLD", 7), 7);  // overwrites and grows
  EXPECT_EQ(s.DataString(), "helLOWORLD");
  s.SetPosition(0);
  char buf[4];
  EXPECT_EQ(s.Read(buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "helL");
  // ReadAll returns everything from the current position, here 4, to the end.
  EXPECT_EQ(s.ReadAll(), "OWORLD");
  // A read at the end returns 0.
  EXPECT_EQ(s.Read(buf, 4), 0);
}

TEST(DeserializerTest, BaseIsAbstractAndKnowsItsStream) {
  TMemoryStream stream("ab");
  // The deserializer reads from a stream it holds by reference, along with a plural and a singular
  // name.
  TDeserializer d(stream, "nodes", "node");
  EXPECT_EQ(d.PluralName(), "nodes");
  EXPECT_EQ(d.SingularName(), "node");
  EXPECT_FALSE(d.EndOfStream());
  // EndOfStream follows the stream's position, so moving the stream directly changes the result.
  stream.Seek(0, soEnd);
  EXPECT_TRUE(d.EndOfStream());
  std::string name;
  Variant value;
  // The record-walking methods of the base all throw EAbstractError.
  EXPECT_THROW(d.First(), EAbstractError);
  EXPECT_THROW(d.Next(), EAbstractError);
  EXPECT_THROW(d.GetNameAndValue(name, value), EAbstractError);
  EXPECT_THROW(d.EndOfRecord(), EAbstractError);
  EXPECT_THROW(d.EndOfCollection(), EAbstractError);
}

}  // namespace
}  // namespace norvo
