#pragma once

// Byte streams: the abstract stream, a memory stream and a file stream.

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/exception.h"

namespace norvo {

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// A file that cannot be opened or created.
class EFOpenError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EFOpenError"; }
};

// A failed read, write or seek on a stream.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EStreamError"; }
};

class TStream {
 public:
  virtual ~TStream() = default;
  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
  // Writes Count bytes; returns how many were written.
  virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
  // Moves the position; returns the new position.
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }
  virtual std::int64_t Size();
  // The rest of the stream from the position as bytes.
  std::string ReadAll();
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string Bytes) : data_(std::move(Bytes)) {}

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(data_.size()); }

  const std::string& DataString() const { return data_; }

 private:
  std::string data_;
  std::int64_t pos_ = 0;
};

enum TFileMode : int { fmOpenRead = 0, fmOpenWrite = 1, fmOpenReadWrite = 2, fmCreate = 0xFF00 };

class TFileStream : public TStream {
 public:
  // fmCreate creates or truncates the file; the open modes need it to exist.
  // Raises EFOpenError when the file cannot be opened.
  TFileStream(const std::string& FileName, TFileMode Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;

  const std::string& FileName() const { return name_; }

 private:
  std::string name_;
  std::FILE* file_ = nullptr;
  enum { kNone, kRead, kWrote } last_ = kNone;
};

}  // namespace norvo
