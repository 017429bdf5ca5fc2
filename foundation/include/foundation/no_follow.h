#pragma once
// Opening files and folders without following symbolic links, for a program run by root that
// works in folders other users may write: a name there may have been swapped for a link to any
// file of the system, so what root opens, creates, chmods or chowns is reached through
// descriptors and never through a link.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvo {

// Opens the existing regular file AName in the folder ADir (a descriptor, or AT_FDCWD with a
// path) without following a link in its last component. AFlags: the access mode and O_APPEND
// (O_CLOEXEC is added). A link, folder, FIFO, socket or device is not opened: -1 with errno
// ELOOP for a link, EINVAL for the others; a missing file gives ENOENT.
int OpenRegularFile(int ADir, const std::string& AName, int AFlags);

// Why OpenRegularFile failed on APath, from the errno it left (AError), for a message: for a link,
// folder, FIFO, socket or device "\"<APath>\" is not a regular file", else the system's text.
std::string OpenFailureReason(const std::string& APath, int AError);

// Creates AName in ADir as a new regular file (O_CREAT | O_EXCL | O_NOFOLLOW: whatever stands
// under the name, a dangling link included, makes it fail with EEXIST), mode AMode past the
// umask; the descriptor is open for writing, or -1 with errno.
int CreateNewFile(int ADir, const std::string& AName, mode_t AMode);

// Writes all of ABytes to AFd (a short write is carried on); false with errno when the system
// refuses.
bool WriteAll(int AFd, std::string_view ABytes);

// Replaces AName in ADir with a file holding ABytes: written fresh (CreateNewFile, mode AMode)
// under a hidden temporary name beside it, flushed, and renamed over AName once whole, so nothing
// is written through whatever stood under the name. One root writes in a folder of the service's
// is the service's (GiveNewFileToService). False with errno, the temporary removed.
bool ReplaceFileAt(int ADir, const std::string& AName, std::string_view ABytes, mode_t AMode);

// Opens the folder AName in ADir without following a link in its last component; -1 with errno
// (ENOTDIR or ELOOP for anything but a folder).
int OpenFolder(int ADir, const std::string& AName);

// As OpenFolder, but only to reach what is in the folder (an O_PATH descriptor for the *at
// calls and ListFolder): it needs no right to read the folder, only to pass through it.
int OpenFolderPath(int ADir, const std::string& AName);

// Whether a program run by AUser follows a link that AOwner made, in a folder others may write
// in: only one that root or AUser made (an administrator's link keeps working). One that another
// user made could point the program at any file AUser may reach.
bool IsFollowedLink(uid_t AOwner, uid_t AUser);

// Opens the folder APath to read it (a folder of this program's that others of its group may
// write in). A link in its place is followed only as IsFollowedLink says for this process's user,
// through the link's own descriptor (its owner and its text read from that one), so a link swapped
// in meanwhile is never the one followed; a relative target is taken from the link's folder, as
// the system takes it. -1 with errno when it cannot be opened; ALinkRefused is set when it is a
// link another user made.
int OpenFolderFollowingOwnLink(const std::string& APath, bool& ALinkRefused);

// The entries of the folder ADir (an open descriptor of either kind; without "." and ".."), each with whether it is a folder;
// a link is no folder here, whatever it points to. Empty when the folder cannot be read.
std::vector<std::pair<std::string, bool>> ListFolder(int ADir);

// Moves whatever stands under AName in ADir (a link, a second name of another file, a folder...)
// to a free name beside it, AName + ".aside" (then ".aside-2", ".aside-3"...), as it is: nothing
// it points to is opened. The name it has now, or empty with errno.
std::string MoveAside(int ADir, const std::string& AName);

// Owner, group and mode set on an open descriptor (never by name); AUid or AGid -1 keeps it.
// False with errno when the system refuses.
bool SetOwnerAndMode(int AFd, uid_t AUid, gid_t AGid, mode_t AMode);

// Closes the descriptor it holds when it goes.
class TFileHandle {
 public:
  explicit TFileHandle(int AFd = -1) : fd_(AFd) {}
  ~TFileHandle();
  TFileHandle(TFileHandle&& AOther) noexcept : fd_(AOther.Release()) {}
  TFileHandle& operator=(TFileHandle&& AOther) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int AFd = -1);

 private:
  int fd_;
};

}  // namespace norvo
