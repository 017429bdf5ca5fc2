/*
 * Puts a common read/write/seek interface over two backends. TStream builds Size and ReadAll only
 * from the virtual Read and Seek. TMemoryStream keeps bytes in a buffer with a position that may
 * lie past the end. TFileStream wraps a stdio FILE and remembers whether it last read or wrote, so
 * it can insert the flush or seek that stdio needs when the direction changes. Failures to open,
 * read, write or seek throw.
 */
#include "foundation/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace norvo {

// Learns the size by seeking to the end and then returns to the saved position. On a TFileStream
// this also resets its last-operation state.
std::int64_t TStream::Size() {
  const std::int64_t pos = Seek(0, soCurrent);
  const std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Reads from the current position, not from the start, in 64 KiB chunks until Read returns 0.
std::string TStream::ReadAll() {
  std::string out;
  char buf[65536];
  for (;;) {
    const std::int64_t n = Read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count) {
  const std::int64_t size = Size();
  // Seek can leave pos_ beyond the data, so reading there yields 0 rather than a negative count.
  if (Count <= 0 || pos_ >= size) return 0;
  const std::int64_t n = std::min(Count, size - pos_);
  std::memcpy(Buffer, data_.data() + pos_, static_cast<std::size_t>(n));
  pos_ += n;
  return n;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  const std::size_t end = static_cast<std::size_t>(pos_ + Count);
  // A write past the end zero-fills the gap. With pos_ 10 on 4 bytes, writing 2 bytes gives 12
  // bytes, and bytes 4 to 9 are zero.
  if (end > data_.size()) data_.resize(end, '\0');
  std::memcpy(data_.data() + pos_, Buffer, static_cast<std::size_t>(Count));
  pos_ += Count;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? pos_ : Size();
  std::int64_t target = base + Offset;
  // Only negative targets are clamped; a target past the end is kept.
  if (target < 0) target = 0;
  pos_ = target;
  return pos_;
}

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : name_(FileName) {
  // fmCreate creates or truncates the file. fmOpenRead is read-only. Any other mode opens
  // read/write and needs the file to exist.
  const char* mode = Mode == fmCreate ? "w+b" : Mode == fmOpenRead ? "rb" : "r+b";
  file_ = std::fopen(FileName.c_str(), mode);
  if (!file_) {
    const std::string reason = std::strerror(errno);
    throw EFOpenError((Mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") + FileName + "\". " +
                      reason);
  }
}

TFileStream::~TFileStream() {
  if (file_) std::fclose(file_);
}

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  if (last_ == kWrote) std::fflush(file_);  // stdio needs a flush between a write and a read
  last_ = kRead;
  const std::size_t n = std::fread(Buffer, 1, static_cast<std::size_t>(Count), file_);
  // A short count at end of file is not an error; only a read that got nothing and set the error
  // flag throws.
  if (n == 0 && std::ferror(file_)) {
    std::clearerr(file_);
    throw EStreamError("Stream read error: " + name_);
  }
  return static_cast<std::int64_t>(n);
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return 0;
  if (last_ == kRead) fseeko(file_, 0, SEEK_CUR);  // and a seek between a read and a write
  last_ = kWrote;
  const std::size_t n = std::fwrite(Buffer, 1, static_cast<std::size_t>(Count), file_);
  if (n != static_cast<std::size_t>(Count)) {
    std::clearerr(file_);
    throw EStreamError("Stream write error: " + name_);
  }
  return static_cast<std::int64_t>(n);
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  const int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  // The seek itself meets stdio's rule for switching direction, so no flush or seek is owed
  // afterwards.
  last_ = kNone;
  if (fseeko(file_, static_cast<off_t>(Offset), whence) != 0) throw EStreamError("Stream seek error: " + name_);
  return static_cast<std::int64_t>(ftello(file_));
}

}  // namespace norvo
