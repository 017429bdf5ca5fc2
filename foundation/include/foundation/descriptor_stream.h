#pragma once
// An input stream over an open file descriptor. A file opened once without following a link
// (OpenRegularFile, no_follow.h) is read through its descriptor, never by its name again: a name
// swapped for a link after the open changes nothing of what is read.
#include <istream>
#include <memory>
#include <streambuf>

namespace norvo {

// Reads the descriptor AFd, which it owns and closes when it goes, from the descriptor's
// position. Reads of 4 KiB and more go straight into the caller's buffer; seeks,
// tellg and so rewinds and sizes work on a regular file. A failed read sets badbit.
class TDescriptorStream : public std::istream {
 public:
  explicit TDescriptorStream(int AFd);
  ~TDescriptorStream() override;
  TDescriptorStream(const TDescriptorStream&) = delete;
  TDescriptorStream& operator=(const TDescriptorStream&) = delete;

 private:
  std::unique_ptr<std::streambuf> buffer_;
};

}  // namespace norvo
