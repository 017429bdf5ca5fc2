#pragma once
// What a feed's XSLT stylesheet may read and write while it runs. Stylesheets are often written
// by the partner who receives the files, and what they read goes into the batch file. So a
// stylesheet never writes a file, creates a folder or uses the network, and it reads only files
// in its own folder and below it (a lookup table beside it keeps working), never what this
// service writes, wherever the stylesheet sits: not the "Batch" folder (its input is handed to
// it, never read by name, and other feeds' files are other partners' rows), not the
// configuration with its backup, lock, temporary and delivered-row files (every
// "NorvoConnector.xml*"), not the SFTP host keys ("known_hosts*"), not the log folders and the
// trace log ("breviklogger.log*"), nor the settings below the registry root. The rule holds for
// document(), xsl:include, xsl:import and every DTD or external entity the XML parser loads;
// paths are resolved first (symbolic links followed, ".." taken), so neither a link nor a
// relative path leads out, and a file with a second name (a hard link) in the stylesheet's folder
// is refused when it is one of those files at the time the path is decided. A second name made of
// an earlier version of such a file, before the service replaced it (each save writes a new file
// and renames it into place), is a file of its own by then, no longer one of the service's, and is
// read like any other file there.
//
// A path is decided once per transform, when it is first named: a stylesheet that calls
// document() on every row pays for the checks once. What is read then is the very file that was
// decided on; a file put in its place later is refused. A path into a folder that does not exist
// inside the stylesheet's folder reads as no document, as a missing file does.
//
// The rules are enforced through libxslt's default security preferences and libxml2's
// external-entity loader, both installed once for the process; they apply only on a thread that
// holds a TStylesheetAccess and let everything else through as before.
#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norvo {

class TStylesheetAccess {
 public:
  // Applies the rules to the stylesheet at AStylesheetPath (its folder as named, resolved) on
  // this thread until the object goes. AConfigFolder is the service's folder (that of its
  // configuration, its "Batch" folder and its host keys); the program's folder (AppDir) counts as
  // well when it is another one.
  TStylesheetAccess(const std::string& AStylesheetPath, const std::string& AConfigFolder);
  ~TStylesheetAccess();
  TStylesheetAccess(const TStylesheetAccess&) = delete;
  TStylesheetAccess& operator=(const TStylesheetAccess&) = delete;

  // True when the stylesheet may read the local file APath (absolute, as the engine resolved it),
  // or look for it when it is not there.
  bool MayRead(const std::string& APath);

  // The local path the parser's URL AURL stands for, "" for another scheme (the network); worked
  // out once per URL.
  const std::string& LocalPath(const std::string& AURL);

  enum class TReadResult {
    Read,     // the content was read
    Missing,  // no such file: the stylesheet gets no document
    Refused,  // the rules refuse it (noted), or it is not the file decided on, or no regular file
  };
  // Reads the local file APath for the parser, when the rules allow it.
  TReadResult Read(const std::string& APath, std::string& AContent);

  // The local files refused so far, as the engine named them, each once.
  const std::vector<std::string>& Refused() const { return FRefused; }
  // "" when nothing was refused; otherwise a message that names the refused files.
  std::string RefusalText() const;

  // Records a refused read.
  void NoteRefused(const std::string& APath);

 private:
  enum class TVerdict { Allowed, Missing, Refused };
  struct TDecision {
    TVerdict Verdict = TVerdict::Refused;
    std::string Resolved;  // the file as resolved (Allowed)
    dev_t Device = 0;      // and which file it was when decided
    ino_t Inode = 0;
  };
  const TDecision& Decide(const std::string& APath);
  TDecision Judge(const std::string& APath);
  // True when AResolved (resolved, in the stylesheet's folder) is one of the files the service writes.
  bool IsServiceFile(const std::string& AResolved, const std::string& ANamed) const;
  // True when the file (dev, inode) is one of the files the service writes under another name.
  bool IsServiceFileInode(dev_t ADevice, ino_t AInode);

  std::string FFolder;                       // the stylesheet's folder, resolved, ending in "/"
  std::vector<std::string> FServiceFolders;  // the service's folders, resolved, ending in "/"
  std::vector<std::string> FClosedFolders;   // folders never read: Batch, logs, settings; ending in "/"
  // Folders whose files are looked for under another name: all their files, or only the service's.
  std::vector<std::pair<std::string, bool>> FInodeFolders;
  std::string FSettingsFolder;  // the registry root: all its files, in its folders at any depth
  std::unordered_map<std::string, TDecision> FDecisions;
  std::unordered_map<std::string, std::string> FLocalPaths;
  std::optional<std::set<std::pair<dev_t, ino_t>>> FServiceInodes;  // looked up when first needed
  std::vector<std::string> FRefused;
  TStylesheetAccess* FPrevious;
};

}  // namespace norvo
