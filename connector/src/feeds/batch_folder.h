#pragma once
// The "Batch" folder as a run writes it. A batch file, or a zip archive, is written under a
// temporary name that is plainly not a batch file (".<name>.<6 random characters>.part") and
// takes its final name only when the store entry's export is complete, so the folder holds
// whole sets of files only. Nothing here goes through a name that another user of the folder
// could have replaced with a link: the folder is opened once (a link in its place is followed
// only when root or this program's user made it), a temporary file is always made fresh (never
// an existing file or a link), its mode is set on its descriptor, and it is renamed into place
// within the opened folder.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace norvo {

class TBatchFolder {
 public:
  // Opens the folder APath; raises EInOutError when it is missing, not a folder, or a link that
  // another user than root or this program's made.
  explicit TBatchFolder(const std::string& APath);
  // Removes the temporaries not yet published.
  ~TBatchFolder();
  TBatchFolder(const TBatchFolder&) = delete;
  TBatchFolder& operator=(const TBatchFolder&) = delete;

  const std::string& Path() const { return FPath; }

  // Creates a fresh temporary file for the file that is to be named AFinalName (a plain name in
  // the folder), mode BatchFileMode, and returns its descriptor (the caller closes it). Its path
  // is in ATempPath. It is listed for Publish and Discard.
  int CreateTemporary(const std::string& AFinalName, std::string& ATempPath);
  // A fresh name for a temporary that another writer creates exclusively (the zip library);
  // nothing is created, but the name is listed for Publish and Discard.
  std::string ReserveTemporary(const std::string& AFinalName);
  // Gives every listed temporary its final name, in the order they were listed (a file of that
  // name is replaced); the list is then empty. Raises EInOutError when a rename fails; the
  // listed temporaries and the files of the set renamed before are removed then.
  void Publish();
  // Removes every listed temporary (a failed or stopped export); the list is then empty.
  void Discard();
  // Sets the mode of a listed temporary that another writer created: it must be a regular file
  // (a link in its place is refused with EInOutError).
  void SetTemporaryMode(const std::string& ATempPath);

  // Removes the temporaries that a run which died (a crash, kill -9, a power cut) left behind,
  // and the files that their writers put beside them under their names (the stylesheet step's,
  // the zip library's): those unchanged for AUnchangedFor. Returns how many went.
  int RemoveStaleTemporaries(std::chrono::seconds AUnchangedFor);

  // AText with every listed temporary (its path, or its name alone) replaced by the final name it
  // is written for: a message speaks of the batch file, never of its hidden temporary.
  std::string WithFinalNames(const std::string& AText) const;

  // Whether AName is the name of a temporary of this folder (".<...>.part").
  static bool IsTemporaryName(const std::string& AName);

 private:
  std::string TemporaryName(const std::string& AFinalName) const;
  static std::string NameOf(const std::string& APath);

  std::string FPath;
  int FFolder = -1;
  // Temporary and final names (plain names in the folder) not yet published.
  std::vector<std::pair<std::string, std::string>> FPending;
};

}  // namespace norvo
