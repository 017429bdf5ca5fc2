/*
 * Writes a deflated zip archive straight to its file, one entry at a time. Create makes the file
 * exclusively. Each Add streams one open file through zlib behind a local header, then patches
 * that header's checksum and sizes in place. Close appends the central directory and end records
 * built from the TEntry list Add kept. FOffset tracks the bytes written, and entry offsets and the
 * directory position are taken from it. Records gain zip64 fields only where a size, offset or
 * count needs them. A failed Add truncates the file back to where that entry began.
 */
#include "foundation/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "foundation/no_follow.h"
#include "foundation/zip_archive.h"

namespace norvo {

namespace {

// Signatures of the zip format's records, each written as a little-endian 32-bit value at the
// start of its record.
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
// Header ID of the zip64 extended information field.
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint16_t kDeflated = 8;
// General purpose flag bit telling readers the name is UTF-8.
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint16_t kVersion = 20;       // deflate
constexpr std::uint16_t kVersionZip64 = 45;  // zip64 fields
// Upper byte of "version made by": the host whose external attributes are stored, so readers take
// them as a Unix mode.
constexpr std::uint16_t kMadeOnUnix = 3 << 8;
// Also the marker that sends readers to a zip64 field for the real value.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
// How every entry is deflated. The zip library that wrote the archives before deflated at zlib's
// best level (9, the largest memory level): partners' size limits were set by those archives.
// Level 8 comes within 2 % of their size in less than half the time of level 9; zlib's default
// level (6) made them 15 % larger (bench/zip_size_bench).
constexpr int kDeflateLevel = 8;
constexpr int kDeflateMemLevel = MAX_MEM_LEVEL;
// A file this large (or an entry starting this far in) gets its sizes in a zip64 field from the
// start: a deflated file can come out a little larger than it is.
constexpr std::uint64_t kZip64From = 0xF0000000u;

// Little-endian, as every zip field is: 0x1234 is written as 0x34 then 0x12.
void Put16(std::string& AOut, std::uint16_t AValue) {
  AOut += static_cast<char>(AValue & 0xFF);
  AOut += static_cast<char>(AValue >> 8);
}

void Put32(std::string& AOut, std::uint32_t AValue) {
  for (int i = 0; i < 4; ++i) AOut += static_cast<char>((AValue >> (8 * i)) & 0xFF);
}

void Put64(std::string& AOut, std::uint64_t AValue) {
  for (int i = 0; i < 8; ++i) AOut += static_cast<char>((AValue >> (8 * i)) & 0xFF);
}

// Values from 0xFFFFFFFF up become that marker; Close writes a zip64 field or record wherever it
// clamps.
std::uint32_t Clamp32(std::uint64_t AValue) { return AValue >= kMax32 ? kMax32 : static_cast<std::uint32_t>(AValue); }

// The local time of AWhen as the archive keeps it (MS-DOS date and time, from 1980 on).
void DosTime(time_t AWhen, std::uint16_t& ATime, std::uint16_t& ADate) {
  std::tm tm {};
  // A time that cannot be converted, or one before 1980, cannot be packed, and is written as the
  // earliest date the format holds.
  if (::localtime_r(&AWhen, &tm) == nullptr || tm.tm_year < 80) {
    ATime = 0;
    ADate = (1 << 5) | 1;  // 1980-01-01
    return;
  }
  // Seconds are kept in two-second units: 14:35:27 packs as (14 << 11) | (35 << 5) | 13 = 29805
  // and reads back as 14:35:26.
  ATime = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  // Years since 1980 take 7 bits, the month 1 to 12 takes 4 and the day takes 5.
  ADate = static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// A name of plain ASCII needs no UTF-8 flag; any byte from 0x80 up makes Add set it.
bool PlainAscii(const std::string& AText) {
  for (char c : AText)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// An archive never closed is removed, not finished.
TZipWriter::~TZipWriter() {
  if (FFd >= 0) Discard();
}

// Returns false only when the path already exists; any other failure throws. With O_EXCL and
// O_NOFOLLOW, no existing file or link at the path is written through.
bool TZipWriter::Create(const std::string& APath) {
  if (FFd >= 0) Discard();
  const int fd = ::open(APath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw EQXZipException("Unable to create zip archive \"" + APath + "\": " + std::strerror(errno));
  }
  struct stat st {};
  ::fstat(fd, &st);
  FPath = APath;
  FFd = fd;
  // Device and inode let Discard tell this file from one later put at the same path.
  FDevice = st.st_dev;
  FInode = st.st_ino;
  FOffset = 0;
  FEntries.clear();
  return true;
}

// FOffset grows only after all the bytes are written, because Fail throws first.
void TZipWriter::Write(const std::string& ABytes) {
  if (!WriteAll(FFd, ABytes)) Fail("Unable to write zip archive \"" + FPath + "\"", errno);
  FOffset += ABytes.size();
}

// An error of 0 is reported as EIO so the message always names a reason.
void TZipWriter::Fail(const std::string& AWhat, int AError) {
  throw EQXZipException(AWhat + ": " + std::strerror(AError != 0 ? AError : EIO));
}

// Appends the whole content of the open file AFile as one deflated entry. The header goes first
// with zero sizes, then the data, then the real checksum and sizes are written back over the
// header. The entry is recorded for Close only once all of that succeeded.
void TZipWriter::Add(int AFile, const std::string& AName) {
  if (FFd < 0) throw EQXZipException("No zip archive is open");
  // The name length is a 16-bit header field.
  if (AName.size() > 0xFFFF) throw EQXZipException("The name \"" + AName + "\" is too long for a zip archive");
  struct stat st {};
  if (::fstat(AFile, &st) != 0) Fail("Unable to read \"" + AName + "\"", errno);
  // Reading starts from the beginning whatever the descriptor's position.
  if (::lseek(AFile, 0, SEEK_SET) != 0) Fail("Unable to read \"" + AName + "\"", errno);
  TEntry entry;
  entry.Name = AName;
  entry.Flags = PlainAscii(AName) ? 0 : kUtf8Name;
  entry.Offset = FOffset;
  entry.Mode = static_cast<std::uint32_t>(st.st_mode);
  DosTime(st.st_mtime, entry.Time, entry.Date);
  // Decided once, from the size fstat gave, because the header's room for a zip64 field is fixed
  // when the header is written.
  const bool zip64 = static_cast<std::uint64_t>(st.st_size) >= kZip64From;
  entry.Zip64 = zip64;

  // Whatever fails from here, the archive goes back to the entries it held before.
  const std::uint64_t start = FOffset;
  auto undo = [&] {
    // Truncating to start drops this entry's partial bytes, and the seek puts the next write back
    // where it began.
    if (::ftruncate(FFd, static_cast<off_t>(start)) == 0) ::lseek(FFd, static_cast<off_t>(start), SEEK_SET);
    FOffset = start;
  };
  z_stream z {};
  // A negative window size asks zlib for raw deflate with no zlib header or trailer, the form zip
  // stores.
  if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kDeflateMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EQXZipException("Unable to deflate \"" + AName + "\": zlib could not start");
  try {
    // The local header, its sizes and checksum written once the file is deflated.
    std::string header;
    Put32(header, kLocalHeader);
    Put16(header, zip64 ? kVersionZip64 : kVersion);
    Put16(header, entry.Flags);
    Put16(header, kDeflated);
    Put16(header, entry.Time);
    Put16(header, entry.Date);
    // Checksum, compressed size and size: zero for now, or the zip64 marker, patched once the data
    // is written.
    Put32(header, 0);
    Put32(header, zip64 ? kMax32 : 0);
    Put32(header, zip64 ? kMax32 : 0);
    Put16(header, static_cast<std::uint16_t>(AName.size()));
    // Extra field length 20: the 2-byte ID, the 2-byte length and two 8-byte sizes.
    Put16(header, zip64 ? 20 : 0);
    header += AName;
    if (zip64) {
      Put16(header, kZip64Extra);
      Put16(header, 16);
      Put64(header, 0);
      Put64(header, 0);
    }
    Write(header);

    uLong crc = crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> in(1 << 16);
    std::vector<unsigned char> out(1 << 16);
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    for (bool last = false; !last;) {
      ssize_t n = 0;
      do {
        n = ::read(AFile, in.data(), in.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) Fail("Unable to read \"" + AName + "\"", errno);
      // A read of 0 bytes ends the loop after one more pass that calls deflate with Z_FINISH and
      // no input, flushing what zlib still holds.
      last = n == 0;
      // The checksum covers the uncompressed bytes.
      crc = crc32(crc, in.data(), static_cast<uInt>(n));
      size += static_cast<std::uint64_t>(n);
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(n);
      // deflate is called again while it fills the whole output buffer, since it may then have
      // more to give.
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        if (deflate(&z, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR)
          throw EQXZipException("Unable to deflate \"" + AName + "\"");
        const std::size_t produced = out.size() - z.avail_out;
        Write(std::string(reinterpret_cast<const char*>(out.data()), produced));
        compressed += produced;
      } while (z.avail_out == 0);
    }
    // A file that started under 0xF0000000 bytes but reached 4 GiB has no zip64 room in its
    // header, so it is refused.
    if (!zip64 && (size >= kMax32 || compressed >= kMax32))
      throw EQXZipException("Unable to add \"" + AName + "\" to the zip archive: it grew while it was added");
    entry.Crc = static_cast<std::uint32_t>(crc);
    entry.Size = size;
    entry.Compressed = compressed;

    std::string sizes;
    Put32(sizes, entry.Crc);
    Put32(sizes, zip64 ? kMax32 : static_cast<std::uint32_t>(compressed));
    Put32(sizes, zip64 ? kMax32 : static_cast<std::uint32_t>(size));
    std::string extra;
    Put64(extra, size);
    Put64(extra, compressed);
    // The checksum sits 14 bytes in, after the 4-byte signature and five 2-byte fields; the zip64
    // sizes follow the 30-byte fixed header, the name, and the field's 4-byte ID and length.
    // pwrite leaves the file offset at the end of the data.
    if (::pwrite(FFd, sizes.data(), sizes.size(), static_cast<off_t>(start + 14)) != static_cast<ssize_t>(sizes.size()) ||
        (zip64 && ::pwrite(FFd, extra.data(), extra.size(), static_cast<off_t>(start + 30 + AName.size() + 4)) !=
                      static_cast<ssize_t>(extra.size())))
      Fail("Unable to write zip archive \"" + FPath + "\"", errno);
  } catch (...) {
    // On any failure zlib's state is freed and the file goes back to its previous end, so earlier
    // entries stay intact.
    deflateEnd(&z);
    undo();
    throw;
  }
  deflateEnd(&z);
  FEntries.push_back(entry);
}

// Writes the central directory from FEntries, then the end records, and closes the file; with no
// file open it does nothing. Any failure on the way calls Discard, which removes the file if it is
// still the one Create made.
void TZipWriter::Close() {
  if (FFd < 0) return;
  try {
    const std::uint64_t directoryAt = FOffset;
    std::string directory;
    for (const TEntry& e : FEntries) {
      // An entry whose local header holds its sizes in a zip64 field holds them so here too.
      const bool bigSizes = e.Zip64 || e.Size >= kMax32 || e.Compressed >= kMax32;
      std::string extra;
      if (bigSizes) {
        Put64(extra, e.Size);
        Put64(extra, e.Compressed);
      }
      // An offset at or past 4 GiB goes in the same field after the two sizes.
      if (e.Offset >= kMax32) Put64(extra, e.Offset);
      std::string zip64;
      if (!extra.empty()) {
        Put16(zip64, kZip64Extra);
        Put16(zip64, static_cast<std::uint16_t>(extra.size()));
        zip64 += extra;
      }
      const std::uint16_t needed = zip64.empty() ? kVersion : kVersionZip64;
      Put32(directory, kCentralHeader);
      Put16(directory, kMadeOnUnix | needed);
      Put16(directory, needed);
      Put16(directory, e.Flags);
      Put16(directory, kDeflated);
      Put16(directory, e.Time);
      Put16(directory, e.Date);
      Put32(directory, e.Crc);
      Put32(directory, bigSizes ? kMax32 : static_cast<std::uint32_t>(e.Compressed));
      Put32(directory, bigSizes ? kMax32 : static_cast<std::uint32_t>(e.Size));
      Put16(directory, static_cast<std::uint16_t>(e.Name.size()));
      Put16(directory, static_cast<std::uint16_t>(zip64.size()));
      Put16(directory, 0);  // comment
      Put16(directory, 0);  // disk
      Put16(directory, 0);  // internal attributes
      // The Unix mode goes in the upper 16 bits of the external attributes, where kMadeOnUnix
      // tells readers to look.
      Put32(directory, e.Mode << 16);
      Put32(directory, Clamp32(e.Offset));
      directory += e.Name;
      directory += zip64;
      // The directory is flushed at each 1 MiB, so its buffer stays bounded however many entries
      // there are.
      if (directory.size() >= (1u << 20)) {
        Write(directory);
        directory.clear();
      }
    }
    Write(directory);
    const std::uint64_t directorySize = FOffset - directoryAt;
    const std::uint64_t count = FEntries.size();
    std::string end;
    // The zip64 end record and locator are added only when the count or a position does not fit
    // the classic end record's 16- or 32-bit fields.
    if (count >= 0xFFFF || directoryAt >= kMax32 || directorySize >= kMax32) {
      const std::uint64_t zip64EndAt = FOffset;
      Put32(end, kZip64End);
      // Size of the rest of this record: 44 bytes after the 12 of signature and this size field.
      Put64(end, 44);
      Put16(end, kMadeOnUnix | kVersionZip64);
      Put16(end, kVersionZip64);
      Put32(end, 0);
      Put32(end, 0);
      Put64(end, count);
      Put64(end, count);
      Put64(end, directorySize);
      Put64(end, directoryAt);
      Put32(end, kZip64Locator);
      Put32(end, 0);
      // The locator points at the zip64 end record; 1 is the total number of disks.
      Put64(end, zip64EndAt);
      Put32(end, 1);
    }
    Put32(end, kEnd);
    Put16(end, 0);
    Put16(end, 0);
    // Counts of 0xFFFF and up are written as 0xFFFF, sending readers to the zip64 record.
    Put16(end, static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    Put16(end, static_cast<std::uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
    Put32(end, Clamp32(directorySize));
    Put32(end, Clamp32(directoryAt));
    Put16(end, 0);  // comment
    Write(end);
    const int fd = FFd;
    // The descriptor is dropped before close, so Discard never closes it again.
    FFd = -1;
    if (::close(fd) != 0) Fail("Unable to write zip archive \"" + FPath + "\"", errno);
    FEntries.clear();
  } catch (...) {
    Discard();
    throw;
  }
}

// Closes the file and forgets the path and entries; before forgetting, it removes the file if the
// path still names one with the recorded device and inode, checked without following a link.
void TZipWriter::Discard() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  // Only the file this writer made goes, never one put under its name since.
  struct stat st {};
  if (!FPath.empty() && ::lstat(FPath.c_str(), &st) == 0 && st.st_dev == FDevice && st.st_ino == FInode)
    ::unlink(FPath.c_str());
  FPath.clear();
  FEntries.clear();
}

}  // namespace norvo
