#pragma once

// Line reading and writing over a byte stream: TTextStream in UTF-16 (two bytes
// per character, low byte first), TAnsiTextStream adds the same for 8-bit text
// (one byte per character; UTF-8 lines pass through unchanged).

#include <memory>
#include <string>

#include "foundation/streams.h"

namespace norvo {

class TTextStream : public TStream {
 public:
  // Takes ownership of the inner stream.
  explicit TTextStream(std::unique_ptr<TStream> Stream);

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return FStream->Size(); }

  // Reads one line ended by CR LF, LF or a lone CR (the character after a CR is
  // consumed only when it is LF). Returns the number of characters in Buffer, or -1
  // when the stream was already at its end (Buffer is then empty).
  virtual int ReadLn(std::u16string& Buffer);
  // Writes Buffer and CR LF; returns the number of bytes written.
  virtual int WriteLn(const std::u16string& Buffer);

  TStream& Stream() { return *FStream; }
  bool IsEOF();

 protected:
  template <class Char>
  int ReadLine(std::basic_string<Char>& Buffer, int CharSize);

  std::unique_ptr<TStream> FStream;
};

class TAnsiTextStream : public TTextStream {
 public:
  using TTextStream::TTextStream;
  using TTextStream::ReadLn;
  using TTextStream::WriteLn;

  virtual int ReadLn(std::string& Buffer);
  virtual int WriteLn(const std::string& Buffer);
};

}  // namespace norvo
