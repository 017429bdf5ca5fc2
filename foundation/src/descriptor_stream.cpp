/*
 * Presents an open file descriptor as a std::istream through a private stream buffer. Single bytes
 * and short reads come through a 16 KiB buffer that underflow refills with one read, while xsgetn
 * copies what is buffered first and sends large remainders straight to the caller. Seeks go to
 * lseek and empty the buffer, except a tellg, which is worked out from the descriptor position
 * minus the bytes still buffered.
 */
#include "foundation/descriptor_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ios>
#include <string>
#include <vector>

#include "foundation/no_follow.h"

namespace norvo {

namespace {

constexpr std::size_t kBufferSize = 16 * 1024;
// A read at least this large goes straight from the file to the caller's buffer.
constexpr std::size_t kDirectRead = 4 * 1024;

class TDescriptorBuffer : public std::streambuf {
 public:
  // Starting with an empty get area makes the first read call underflow.
  explicit TDescriptorBuffer(int AFd) : fd_(AFd), buffer_(kBufferSize) { Empty(); }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::size_t n = ReadSome(buffer_.data(), buffer_.size());
    if (n == 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

  std::streamsize xsgetn(char_type* AOut, std::streamsize ACount) override {
    std::streamsize done = 0;
    while (done < ACount) {
      // Takes what is buffered, up to what is still wanted: with ACount 10000 and 100 bytes
      // buffered, 100 are copied and the next pass reads the other 9900 directly.
      const std::streamsize buffered = std::min<std::streamsize>(ACount - done, egptr() - gptr());
      if (buffered > 0) {
        std::memcpy(AOut + done, gptr(), static_cast<std::size_t>(buffered));
        setg(eback(), gptr() + buffered, egptr());
        done += buffered;
        continue;
      }
      // A large read goes from the file to the caller without a copy through the buffer.
      const std::size_t left = static_cast<std::size_t>(ACount - done);
      if (left >= kDirectRead) {
        const std::size_t n = ReadSome(AOut + done, left);
        if (n == 0) break;
        done += static_cast<std::streamsize>(n);
      } else if (traits_type::eq_int_type(underflow(), traits_type::eof())) {
        break;
      }
    }
    return done;
  }

  pos_type seekoff(off_type AOffset, std::ios_base::seekdir ADir, std::ios_base::openmode AWhich) override {
    const pos_type failed(off_type(-1));
    if ((AWhich & std::ios_base::in) == 0) return failed;
    off_t target = 0;
    int whence = SEEK_SET;
    if (ADir == std::ios_base::cur) {
      const off_t at = ::lseek(fd_.Get(), 0, SEEK_CUR);
      if (at < 0) return failed;
      // The descriptor is ahead of the reader by the unread buffered bytes: at 16384 with 384
      // unread, the position is 16000.
      const off_t here = at - static_cast<off_t>(egptr() - gptr());
      if (AOffset == 0) return pos_type(here);  // tellg: the buffer stays
      target = here + AOffset;
    } else {
      target = AOffset;
      whence = ADir == std::ios_base::beg ? SEEK_SET : SEEK_END;
    }
    const off_t moved = ::lseek(fd_.Get(), target, whence);
    if (moved < 0) return failed;
    // Buffered bytes belong to the old position and are dropped.
    Empty();
    return pos_type(moved);
  }

  pos_type seekpos(pos_type APos, std::ios_base::openmode AWhich) override {
    return seekoff(off_type(APos), std::ios_base::beg, AWhich);
  }

 private:
  void Empty() { setg(buffer_.data(), buffer_.data(), buffer_.data()); }

  // Up to ACount bytes from the descriptor's position; 0 at the end. A failed read raises, which
  // the stream turns into badbit.
  std::size_t ReadSome(char* AOut, std::size_t ACount) {
    // Reads interrupted by a signal are retried.
    for (;;) {
      const ssize_t n = ::read(fd_.Get(), AOut, ACount);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw std::ios_base::failure(std::string("Cannot read the file: ") + std::strerror(errno));
    }
  }

  TFileHandle fd_;
  std::vector<char> buffer_;
};

}  // namespace

TDescriptorStream::TDescriptorStream(int AFd) : std::istream(nullptr), buffer_(std::make_unique<TDescriptorBuffer>(AFd)) {
  rdbuf(buffer_.get());
  // A negative descriptor still gets a buffer, but the stream starts bad.
  if (AFd < 0) setstate(std::ios_base::badbit);
}

TDescriptorStream::~TDescriptorStream() = default;

}  // namespace norvo
