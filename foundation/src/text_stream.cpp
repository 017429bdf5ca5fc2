/*
 * Reads and writes CR LF-terminated text lines on an owned TStream, either as two-byte
 * little-endian characters (TTextStream) or as single bytes (TAnsiTextStream). Both ReadLn
 * variants share the ReadLine template, which differs only in character size. Read, Write and Seek
 * pass straight through to the wrapped stream.
 */
#include "foundation/text_stream.h"

namespace norvo {

namespace {

constexpr char16_t kCR = 13;
constexpr char16_t kLF = 10;

}  // namespace

TTextStream::TTextStream(std::unique_ptr<TStream> Stream) : FStream(std::move(Stream)) {}

std::int64_t TTextStream::Read(void* Buffer, std::int64_t Count) { return FStream->Read(Buffer, Count); }

std::int64_t TTextStream::Write(const void* Buffer, std::int64_t Count) { return FStream->Write(Buffer, Count); }

std::int64_t TTextStream::Seek(std::int64_t Offset, TSeekOrigin Origin) { return FStream->Seek(Offset, Origin); }

// True only when the wrapped stream's position equals its size.
bool TTextStream::IsEOF() { return FStream->Position() == FStream->Size(); }

template <class Char>
int TTextStream::ReadLine(std::basic_string<Char>& Buffer, int CharSize) {
  Buffer.clear();
  auto readChar = [&](char16_t& ch) {
    unsigned char bytes[2] = {0, 0};
    // A partly available character, such as one byte left when two are needed, counts as the end
    // of the stream.
    if (FStream->Read(bytes, CharSize) < CharSize) return false;
    ch = CharSize == 2 ? static_cast<char16_t>(bytes[0] | (bytes[1] << 8)) : static_cast<char16_t>(bytes[0]);
    return true;
  };
  char16_t ch = 0;
  if (!readChar(ch)) return -1;
  bool ended = false;
  while (ch != kCR && ch != kLF) {
    Buffer.push_back(static_cast<Char>(ch));
    if (!readChar(ch)) {
      ended = true;
      break;
    }
  }
  if (!ended && ch == kCR) {
    // A CR LF pair is one line end; after a lone CR the next line starts at once.
    char16_t next = 0;
    // A CR without an LF rewinds by one character, so the peeked character starts the next line; a
    // CR at the end of the stream needs no rewind.
    if (readChar(next) && next != kLF) FStream->Seek(-CharSize, soCurrent);
  }
  return static_cast<int>(Buffer.size());
}

int TTextStream::ReadLn(std::u16string& Buffer) { return ReadLine(Buffer, 2); }

// Writes UTF-16LE, low byte first, followed by CR LF, and returns the byte count reported by the
// stream.
int TTextStream::WriteLn(const std::u16string& Buffer) {
  std::string bytes;
  bytes.reserve((Buffer.size() + 2) * 2);
  auto put = [&](char16_t c) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  };
  for (char16_t c : Buffer) put(c);
  put(kCR);
  put(kLF);
  return static_cast<int>(FStream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size())));
}

int TAnsiTextStream::ReadLn(std::string& Buffer) { return ReadLine(Buffer, 1); }

// Writes the bytes unchanged followed by "\r\n"; the result is the byte count, not the character
// count.
int TAnsiTextStream::WriteLn(const std::string& Buffer) {
  std::string bytes = Buffer + "\r\n";
  return static_cast<int>(FStream->Write(bytes.data(), static_cast<std::int64_t>(bytes.size())));
}

}  // namespace norvo
