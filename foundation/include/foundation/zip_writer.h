#pragma once
// A new zip archive written to its file as files are added: each file is deflated into the
// archive when it is added, and closing the archive writes its central directory. So the file on
// disk holds every entry added so far, and its size is what the archive takes up until then.
// Entries and archives past 4 GiB, or of more than 65535 entries, take the zip64 fields.
//
//   TZipWriter writer;
//   writer.Create("/data/Batch/.C7.zip.tmp");   // a new file; false when one is there
//   writer.Add(fd, "C7_1.xml");                 // an open regular file, read to its end
//   writer.Close();                             // the central directory; the file is whole
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvo {

class TZipWriter {
 public:
  TZipWriter() = default;
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Creates the archive file APath (never through a link; mode 0666 past the umask). False when
  // something stands under that name; raises EQXZipException when it cannot be created.
  bool Create(const std::string& APath);
  bool IsOpen() const { return FFd >= 0; }
  const std::string& Path() const { return FPath; }

  // Deflates what the open file AFile holds from its start to its end into the archive as the
  // entry AName, dated by the file's modification time. A failure raises EQXZipException and
  // leaves the archive as it was before (the entries added so far).
  void Add(int AFile, const std::string& AName);

  // Writes the central directory and closes the file. A failure raises EQXZipException; the file
  // is then removed.
  void Close();
  // Closes and removes the file, whole or not.
  void Discard();

 private:
  struct TEntry {
    std::string Name;
    std::uint16_t Flags = 0;
    std::uint16_t Time = 0;
    std::uint16_t Date = 0;
    std::uint32_t Crc = 0;
    std::uint64_t Compressed = 0;
    std::uint64_t Size = 0;
    std::uint64_t Offset = 0;  // of its local header
    std::uint32_t Mode = 0;    // the file's mode, for the external attributes
    bool Zip64 = false;        // its local header holds its sizes in a zip64 field
  };
  void Write(const std::string& ABytes);
  [[noreturn]] void Fail(const std::string& AWhat, int AError);

  std::string FPath;
  int FFd = -1;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  std::uint64_t FOffset = 0;  // bytes written so far
  std::vector<TEntry> FEntries;
};

}  // namespace norvo
