#pragma once
// Replacing a file so that a crash, a full disk or a power cut at any moment leaves
// either its old or its new content under its name, never a part of either.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace norvo {

// Writes Bytes to FilePath: first to a temporary file in the same folder, created with
// Mode and flushed to disk; when KeepBackup is set and FilePath exists, its exact bytes
// are kept in FilePath + ".bak" (written the same way, with Mode); then the temporary
// file is renamed over FilePath and the folder is flushed. Raises EInOutError with the
// system's reason when any step fails; the temporary file is removed then. A write that
// succeeds also removes the temporary files of FilePath that earlier writes which died left
// behind (FilePath + ".tmp-XXXXXX", unchanged for ten minutes and not in use).
void WriteFileAtomically(const std::string& FilePath, const std::string& Bytes, mode_t Mode, bool KeepBackup);

// WriteFileAtomically without a backup and without the look for the temporary files of earlier
// writes that died: for a writer of many files of one folder, which removes those once for all
// of them (RemoveStaleTempFiles) instead of listing the folder after every write.
void WriteFileAtomicallyUnswept(const std::string& FilePath, const std::string& Bytes, mode_t Mode);

// A file written in pieces, as its writer makes them, and put in place as WriteFileAtomicallyUnswept
// puts one: its bytes go to a temporary file beside it (through a small buffer, so the whole never
// sits in memory), which is flushed to disk and renamed over FilePath only by Commit. A writer
// dropped before Commit (an error, a write given up) removes its temporary file. Raises
// EInOutError with the system's reason when a step fails.
class TAtomicFileWriter {
 public:
  explicit TAtomicFileWriter(const std::string& AFilePath);
  ~TAtomicFileWriter();
  TAtomicFileWriter(const TAtomicFileWriter&) = delete;
  TAtomicFileWriter& operator=(const TAtomicFileWriter&) = delete;

  void Append(std::string_view ABytes);
  // The file, with AMode, takes its name; the writer is done.
  void Commit(mode_t AMode);

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

// Removes from AFolder the temporary files that writes which died (a kill, a crash, a power cut)
// left behind: named after their target + ".tmp-" and six characters, where ATargetName says the
// target's name is one of those meant; a regular file, unchanged for AUnchangedFor and locked by
// no one (a write under way, of this process or another, holds its temporary file locked).
// Whatever cannot be checked or removed is left as it is. The number of files removed.
int RemoveStaleTempFiles(const std::string& AFolder, const std::function<bool(const std::string&)>& ATargetName,
                         std::chrono::seconds AUnchangedFor);

// The whole content of a regular file, read through one descriptor; raises EInOutError when it
// cannot be read. A link under the name is followed only when the link is root's or this
// process's user's: one another user made is refused ("... is a link another user made; it is
// not read"), as are folders, FIFOs and devices.
std::string ReadWholeFile(const std::string& FilePath);

// As ReadWholeFile, for a file that may hold at most AMaxBytes: its size is taken from its
// descriptor before anything is read, and a larger one raises EInOutError ("\"...\" is N bytes,
// more than the M it may hold") without being read.
std::string ReadWholeFile(const std::string& FilePath, std::size_t AMaxBytes);

// The regular file, open for reading as ReadWholeFile opens it: a descriptor the caller closes.
// Raises EInOutError as ReadWholeFile does when it cannot be opened.
int OpenFileForReading(const std::string& FilePath);

// Test seam: called after each step of WriteFileAtomically, so a test can end the
// process there and look at what a crash at that moment leaves behind.
// BackupTempFileWritten: the backup's own temporary file is written, before it is renamed.
enum class TAtomicWriteStage { TempFileWritten, BackupTempFileWritten, BackupWritten, Renamed };
using TAtomicWriteHook = void (*)(TAtomicWriteStage Stage, const std::string& TempPath);
void SetAtomicWriteHook(TAtomicWriteHook Hook);

}  // namespace norvo
