/*
 * Archives files through two paths kept behind one object. NewZip makes a new archive that
 * TZipWriter fills as each file is added. OpenZip hands an existing archive to libzip, whose added
 * files are only staged as sources and read when zip_close writes the archive. Whether FWriter or
 * FZipper is open decides which path AppendFile, AppendFiles, CloseZip and Unzip take, and both
 * NewZip and OpenZip first drop whatever was open. Each public step runs inside Framed, which logs
 * entry and exit and logs, then rethrows, any exception; a file that fails to reopen at close time
 * leaves its reason in FReadFailure for the close message.
 */
#include "foundation/zip_archive.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/logging.h"
#include "foundation/no_follow.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace fs = std::filesystem;

namespace {

// Falls back to fixed text when there is no archive or libzip gives no message, so callers can
// always append the result to a message.
std::string ZipErrorText(zip_t* za) {
  if (za == nullptr) return "no archive";
  const char* text = zip_strerror(za);
  return text != nullptr ? text : "unknown zip error";
}

// zip_open reports failure only as an error code; a temporary zip_error_t turns it into libzip's
// text and is released before returning.
std::string ZipOpenErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The folder part of a path, with its trailing separator ("" when there is none).
std::string FolderOf(const std::string& APath) {
  // For "in/data*.csv" this gives "in/"; for "data*.csv" it gives "", which AppendFiles reads as
  // the current folder.
  const auto pos = APath.find_last_of('/');
  return pos == std::string::npos ? std::string() : APath.substr(0, pos + 1);
}

// Everything after the last '/', or the whole path when there is none: "in/data*.csv" gives
// "data*.csv".
std::string NameOf(const std::string& APath) {
  const auto pos = APath.find_last_of('/');
  return pos == std::string::npos ? APath : APath.substr(pos + 1);
}

// Shell-style matching of AName against AMask; FNM_PERIOD makes a leading dot match only a literal
// dot, so "*" does not match ".hidden".
bool MatchesMask(const std::string& AName, const std::string& AMask) {
  return fnmatch(AMask.c_str(), AName.c_str(), FNM_PERIOD) == 0;
}

// A stored entry name that would leave the target folder (absolute, or with a ".." part).
bool EscapesFolder(const std::string& AEntryName) {
  // An empty name counts as escaping, as does any name starting with either separator.
  if (AEntryName.empty() || AEntryName.front() == '/' || AEntryName.front() == '\\') return true;
  // std::filesystem splits on '/' only here, so "a/../b" is caught by this loop while a name with
  // backslashes stays one part.
  const fs::path p(AEntryName);
  for (const auto& part : p) {
    if (part == "..") return true;
  }
  // Backslash names are judged coarsely: any name holding both a backslash and ".." anywhere is
  // refused, even when the dots sit inside a part.
  return AEntryName.find('\\') != std::string::npos && AEntryName.find("..") != std::string::npos;
}

// A file of the archive as the archive reads it when it is written. The batch folder may be
// written by other users: the file is opened then without following a link, only as the regular
// file AddFile checked (same device and inode), and read through that descriptor. One file is
// open at a time, however many the archive holds.
struct CheckedFile {
  std::string path;
  // The stat taken when AddFile opened the file; its device and inode identify the file to reopen,
  // and its size and time are what STAT reports.
  struct stat checked;
  // -1 while closed; set by OPEN and reset by CLOSE, so FREE closes only a descriptor still open.
  int fd;
  // Last failure of this source, handed to libzip by ZIP_SOURCE_ERROR; initialised by AddFile and
  // released by FREE.
  zip_error_t error;
  std::string* failure;  // why the file could not be opened, for the archive's own message
};

// The libzip source callback for one checked file. libzip calls it with OPEN, READ and CLOSE while
// zip_close writes the archive, and with FREE once the source is dropped. FREE deletes the state,
// so once zip_source_function succeeds the state belongs to libzip.
zip_int64_t ReadCheckedFile(void* AState, void* AData, zip_uint64_t ALength, zip_source_cmd_t ACommand) {
  auto* file = static_cast<CheckedFile*>(AState);
  switch (ACommand) {
    case ZIP_SOURCE_OPEN: {
      file->fd = OpenRegularFile(AT_FDCWD, file->path, O_RDONLY);
      // errno is saved before fstat or close can change it.
      int err = errno;
      struct stat opened {};
      // A descriptor to a different file at the same path (other device or inode) is closed and
      // reported as EINVAL, which the message below tells apart from an ordinary open failure.
      if (file->fd >= 0 && (::fstat(file->fd, &opened) != 0 || opened.st_dev != file->checked.st_dev ||
                            opened.st_ino != file->checked.st_ino)) {
        ::close(file->fd);
        file->fd = -1;
        err = EINVAL;
      }
      if (file->fd < 0) {
        zip_error_set(&file->error, ZIP_ER_OPEN, err);
        *file->failure = err == EINVAL ? Quoted(file->path) + " is no longer the regular file that was added"
                                       : OpenFailureReason(file->path, err);
        return -1;
      }
      return 0;
    }
    case ZIP_SOURCE_READ: {
      for (;;) {
        // Each read asks for at most 1 GiB (1 << 30) whatever length libzip asks for; a return of
        // 0 tells libzip the file has ended.
        const ssize_t n = ::read(file->fd, AData, std::min<zip_uint64_t>(ALength, 1u << 30));
        if (n >= 0) return n;
        // A read interrupted by a signal is retried; any other error is stored for
        // ZIP_SOURCE_ERROR.
        if (errno != EINTR) {
          zip_error_set(&file->error, ZIP_ER_READ, errno);
          return -1;
        }
      }
    }
    case ZIP_SOURCE_CLOSE:
      if (file->fd >= 0) ::close(file->fd);
      file->fd = -1;
      return 0;
    case ZIP_SOURCE_STAT: {
      // libzip passes the buffer size in ALength; a buffer too small for zip_stat_t is refused
      // instead of overrun.
      if (ALength < sizeof(zip_stat_t)) {
        zip_error_set(&file->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      auto* st = static_cast<zip_stat_t*>(AData);
      zip_stat_init(st);
      // Size and time come from the stat taken when the file was added, not from the reopened
      // file.
      st->size = static_cast<zip_uint64_t>(file->checked.st_size);
      st->mtime = file->checked.st_mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      // Copies the stored error into libzip's buffer for it to report.
      return zip_error_to_data(&file->error, AData, ALength);
    case ZIP_SOURCE_FREE:
      if (file->fd >= 0) ::close(file->fd);
      zip_error_fini(&file->error);
      delete file;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      // Tells libzip which commands this source answers; -1 ends the list.
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      // Any other command, such as seeking, is refused, so libzip reads the file straight through.
      zip_error_set(&file->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TQXZip

TQXZip::TQXZip(const std::string& AZipFilePath, TQXLogger* ALogger)
    : FZipFilePath(AZipFilePath), FLogger(ALogger) {}

// These forward to the logger only when one was given, so an object built with a null logger logs
// nothing.
void TQXZip::exc(const std::exception& E, const std::string& AMethod) {
  if (FLogger != nullptr) FLogger->exc(E, AMethod);
}

void TQXZip::info(int ALevel, const std::string& AMsg, const std::string& AArea) {
  if (FLogger != nullptr) FLogger->info(ALevel, AMsg, AArea);
}

void TQXZip::logenter(int ALevel, const std::string& AArea) {
  if (FLogger != nullptr) FLogger->logenter(ALevel, AArea);
}

void TQXZip::logexit(int ALevel, const std::string& AArea) {
  if (FLogger != nullptr) FLogger->logexit(ALevel, AArea);
}

// ---------------------------------------------------------------------------------------------
// TQXSystemZip

TQXSystemZip::TQXSystemZip(const std::string& AZipFilePath, TQXLogger* ALogger)
    : TQXZip(AZipFilePath, ALogger) {
  Init();
}

// Destroying the object writes any archive still open, since Fini does.
TQXSystemZip::~TQXSystemZip() {
  try {
    Fini();
  } catch (...) {
    // A destructor never raises; Fini has logged the failure.
  }
}

// Runs AWork between logenter and logexit at level 7 and returns its result; an exception is
// passed to exc with the operation's name and rethrown unchanged, so logexit is skipped for failed
// work.
template <typename F>
auto TQXSystemZip::Framed(const std::string& AOperation, F&& AWork) -> decltype(AWork()) {
  logenter(7, AOperation);
  try {
    // A void AWork has no result to hold, so the two forms are chosen at compile time.
    if constexpr (std::is_void_v<decltype(AWork())>) {
      AWork();
      logexit(7, AOperation);
    } else {
      auto result = AWork();
      logexit(7, AOperation);
      return result;
    }
  } catch (const std::exception& e) {
    exc(e, AOperation);
    throw;
  }
}

// Drops whatever is open without writing it: the writer's file and a libzip archive with all its
// staged additions.
void TQXSystemZip::DiscardOpenArchive() {
  FWriter.Discard();
  if (FZipper != nullptr) {
    zip_discard(FZipper);
    FZipper = nullptr;
    FOpenPath.clear();
  }
}

void TQXSystemZip::Init() {
  Framed("Init", [&] { FZipper = nullptr; });
}

void TQXSystemZip::Fini() {
  Framed("Fini", [&] {
    // Like the archive class it stands for, releasing an open archive writes it.
    if (FWriter.IsOpen()) {
      // FOpenPath is cleared before Close, which can throw, so a failed write leaves no path
      // behind.
      FOpenPath.clear();
      FWriter.Close();
    }
    if (FZipper != nullptr) {
      // FZipper is cleared before zip_close so that a throw below leaves no handle to be released
      // again.
      zip_t* za = FZipper;
      FZipper = nullptr;
      FOpenPath.clear();
      if (zip_close(za) != 0) {
        // A failed reopen of an added file left its reason in FReadFailure, which names the file
        // better than libzip's text.
        const std::string text = FReadFailure.empty() ? ZipErrorText(za) : FReadFailure;
        // zip_close leaves the archive open when it fails; zip_discard releases it.
        zip_discard(za);
        throw EQXZipException("Unable to write zip archive: " + text);
      }
    }
  });
}

bool TQXSystemZip::NewZip(const std::string& zipFilePath) {
  return Framed("NewZip", [&]() -> bool {
    std::error_code ec;
    // An existing path returns false before anything open is dropped; Create's O_EXCL still
    // refuses a file that appears in between.
    if (fs::exists(zipFilePath, ec)) return false;
    DiscardOpenArchive();
    // A new archive is written to its file as files are added (TZipWriter): its size on disk is
    // what it holds so far.
    if (!FWriter.Create(zipFilePath)) return false;
    FOpenPath = zipFilePath;
    FReadFailure.clear();
    return true;
  });
}

bool TQXSystemZip::OpenZip(const std::string& zipPath) {
  return Framed("OpenZip", [&]() -> bool {
    std::error_code ec;
    // A missing path returns false with the current archive left open; an existing file libzip
    // cannot read throws after the current archive is dropped.
    if (!fs::exists(zipPath, ec)) return false;
    DiscardOpenArchive();
    int code = 0;
    // With flags 0 the file must already be a zip archive; nothing is created.
    zip_t* za = zip_open(zipPath.c_str(), 0, &code);
    if (za == nullptr) {
      throw EQXZipException("Unable to open zip archive \"" + zipPath + "\": " + ZipOpenErrorText(code));
    }
    FZipper = za;
    FOpenPath = zipPath;
    FReadFailure.clear();
    return true;
  });
}

void TQXSystemZip::AppendFiles(const std::string& filePattern, bool recurse) {
  Framed("AppendFiles", [&] {
    const std::string area = "AppendFiles";
    const std::string folder = FolderOf(filePattern);
    const std::string mask = NameOf(filePattern);
    info(9, "     FZipName......" + FZipName, area);
    info(9, "     filePattern..." + filePattern, area);
    info(9, std::string("     recurse.......") + (recurse ? "1" : "0"), area);
    info(9, "     path.........." + folder, area);
    info(9, "     Files:", area);
    // Checked after logging so the arguments appear in the log even when nothing is open.
    if (FZipper == nullptr && !FWriter.IsOpen()) throw EQXZipException("No zip archive is open");

    std::vector<std::string> names;
    std::error_code ec;
    const fs::path searchIn = folder.empty() ? fs::path(".") : fs::path(folder);
    for (fs::directory_iterator it(searchIn, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (MatchesMask(name, mask)) names.push_back(name);
    }
    // Sorting makes the entry order independent of the order the folder is listed in.
    std::sort(names.begin(), names.end());

    for (const auto& name : names) {
      const std::string fullName = PathCombine(folder, name);
      info(9, "          " + fullName, area);
      AddFile(fullName, name);
    }
    info(9, "     Completed without error", area);
  });
}

void TQXSystemZip::AppendFile(const std::string& filePath) {
  Framed("AppendFile", [&] {
    info(9, "     filePath......" + filePath, "AppendFile");
    if (FZipper == nullptr && !FWriter.IsOpen()) throw EQXZipException("No zip archive is open");
    // The entry takes the file's last path part unless FZipName is set.
    AddFile(filePath, NameOf(filePath));
    info(9, "     Completed without error", "AppendFile");
  });
}

// Opens the file without following a link and checks it, then either writes it into the new
// archive at once or stages it for libzip to read at close. The descriptor closes at the end of
// the block, so staged files stay closed until zip_close reopens them.
void TQXSystemZip::AddFile(const std::string& AFullName, const std::string& AName) {
  struct stat checked {};
  // A set FZipName overrides the file's own name for the entry.
  const std::string entryName = FZipName.empty() ? AName : FZipName;
  {
    TFileHandle fd(OpenRegularFile(AT_FDCWD, AFullName, O_RDONLY));
    if (!fd.Valid()) {
      const int err = errno;
      struct stat named {};
      std::string reason = OpenFailureReason(AFullName, err);
      // A missing file gets a short reason instead of the general one.
      if (err == ENOENT) reason = "no such file";
      // When opening failed with EINVAL and the path itself, not a link's target, is a folder, the
      // reason says so.
      if (err == EINVAL && ::fstatat(AT_FDCWD, AFullName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISDIR(named.st_mode)) {
        reason = "it is a folder";
      }
      throw EQXZipException("Unable to add \"" + AFullName + "\" to the zip archive: " + reason);
    }
    // This stat is the identity ReadCheckedFile later demands of the reopened file.
    if (::fstat(fd.Get(), &checked) != 0) {
      throw EQXZipException("Unable to read \"" + AFullName + "\": " + std::strerror(errno));
    }
    // A new archive takes the file at once, read through the descriptor just checked.
    if (FWriter.IsOpen()) {
      FWriter.Add(fd.Get(), entryName);
      return;
    }
  }
  // The state holds FReadFailure's address so a failed reopen can explain the close failure.
  auto* state = new CheckedFile{AFullName, checked, -1, {}, &FReadFailure};
  zip_error_init(&state->error);
  // From here the source owns the state: its FREE command deletes it.
  zip_source_t* src = zip_source_function(FZipper, &ReadCheckedFile, state);
  if (src == nullptr) {
    // No source took the state, so it is released here.
    zip_error_fini(&state->error);
    delete state;
    throw EQXZipException("Unable to read \"" + AFullName + "\": " + ZipErrorText(FZipper));
  }
  const zip_int64_t index = zip_file_add(FZipper, entryName.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    const std::string text = ZipErrorText(FZipper);
    // The archive did not take the source, so freeing it runs FREE, which deletes the state.
    zip_source_free(src);
    throw EQXZipException("Unable to add \"" + AFullName + "\" to the zip archive: " + text);
  }
  // Compression flags of 0 ask libzip for its default deflate level.
  zip_set_file_compression(FZipper, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
}

// Writes whatever is open and does nothing when nothing is. The new-archive path finishes the file
// written so far; the libzip path writes the archive, reading every staged file now.
void TQXSystemZip::CloseZip() {
  Framed("CloseZip", [&] {
    if (FWriter.IsOpen()) {
      FOpenPath.clear();
      FWriter.Close();
      return;
    }
    if (FZipper == nullptr) return;
    zip_t* za = FZipper;
    FZipper = nullptr;
    // The path is kept for the message, as FOpenPath is cleared before the write.
    const std::string path = FOpenPath;
    FOpenPath.clear();
    if (zip_close(za) != 0) {
      const std::string text = FReadFailure.empty() ? ZipErrorText(za) : FReadFailure;
      zip_discard(za);
      throw EQXZipException("Unable to write zip archive \"" + path + "\": " + text);
    }
  });
}

// This class cannot remove entries: every call throws EQXZipUnsupportedOperation.
void TQXSystemZip::DeleteEntry(const std::string& entryName) {
  throw EQXZipUnsupportedOperation("The system zip archive class cannot delete entries (\"" + entryName + "\")");
}

// Extracts every entry whose full name or last part matches pattern into dirPath, keeping the
// entries' folders. It stops at the first entry that would land outside dirPath or cannot be
// extracted, leaving whatever was written before it.
void TQXSystemZip::Unzip(const std::string& dirPath, const std::string& pattern, bool /*verbose*/) {
  Framed("Unzip", [&] {
    // An archive TZipWriter is still writing has no central directory yet, so it cannot be read
    // back.
    if (FWriter.IsOpen()) throw EQXZipException("A new zip archive is read only once it is closed");
    if (FZipper == nullptr) throw EQXZipException("No zip archive is open");
    const zip_int64_t count = zip_get_num_entries(FZipper, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      // ZIP_FL_ENC_GUESS lets libzip decide how the stored name is encoded; an entry without a
      // name is skipped.
      const char* rawName = zip_get_name(FZipper, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (rawName == nullptr) continue;
      const std::string entryName = rawName;
      // "*.csv" matches both "a.csv" and "in/a.csv", the latter through its last part.
      if (!MatchesMask(entryName, pattern) && !MatchesMask(NameOf(entryName), pattern)) continue;
      if (EscapesFolder(entryName)) {
        throw EQXZipException("Zip entry \"" + entryName + "\" would be extracted outside \"" + dirPath + "\"");
      }
      const fs::path target = fs::path(dirPath) / entryName;
      // A name ending in '/' is a folder entry: only the folder is made.
      if (!entryName.empty() && entryName.back() == '/') {
        fs::create_directories(target);
        continue;
      }
      fs::create_directories(target.parent_path());
      zip_file_t* zf = zip_fopen_index(FZipper, static_cast<zip_uint64_t>(i), 0);
      if (zf == nullptr) {
        throw EQXZipException("Unable to read zip entry \"" + entryName + "\": " + ZipErrorText(FZipper));
      }
      // An existing file at the target is truncated and overwritten.
      std::ofstream out(target, std::ios::binary | std::ios::trunc);
      char buffer[65536];
      zip_int64_t n = 0;
      bool failed = !out;
      // zip_fread returns the bytes read, 0 at the end, or -1 on error; a failed write also ends
      // the loop.
      while (!failed && (n = zip_fread(zf, buffer, sizeof buffer)) > 0) {
        out.write(buffer, static_cast<std::streamsize>(n));
        failed = !out;
      }
      // A negative last count means the entry could not be read to its end.
      if (!failed && n < 0) failed = true;
      // The entry is closed before any throw so it is not left open.
      zip_fclose(zf);
      if (failed) throw EQXZipException("Unable to extract zip entry \"" + entryName + "\" to \"" + target.string() + "\"");
    }
  });
}

}  // namespace norvo
