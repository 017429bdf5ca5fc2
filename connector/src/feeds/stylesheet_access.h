#pragma once
// What a feed's XSLT stylesheet may read and write while it runs. Stylesheets are often written
// by the partner who receives the files, and what they read goes into the batch file. So a
// stylesheet never writes a file, creates a folder or uses the network, and it reads only files
// in its own folder and below it (a lookup table beside it keeps working), never the connector's
// configuration with its backup, lock, temporary and delivered-row files (every
// "NorvoConnector.xml*") nor the settings below the registry root, wherever it sits. The rule
// holds for document(), xsl:include, xsl:import and every DTD or external entity the XML parser
// loads; paths are resolved first (symbolic links followed, ".." taken), so neither a link nor a
// relative path leads out.
//
// The rules are enforced through libxslt's default security preferences and libxml2's
// external-entity loader, both installed once for the process; they apply only on a thread that
// holds a TStylesheetAccess and let everything else through as before.
#include <string>
#include <vector>

namespace norvo {

class TStylesheetAccess {
 public:
  // Applies the rules to the stylesheet at AStylesheetPath (its folder as named, resolved) on
  // this thread until the object goes. The connector's configuration files are also looked for in
  // AConfigFolder, so a hard link to one of them under another name is refused as well.
  TStylesheetAccess(const std::string& AStylesheetPath, const std::string& AConfigFolder);
  ~TStylesheetAccess();
  TStylesheetAccess(const TStylesheetAccess&) = delete;
  TStylesheetAccess& operator=(const TStylesheetAccess&) = delete;

  // True when the stylesheet may read the local file APath (absolute, as the engine resolved it).
  bool MayRead(const std::string& APath) const;

  // The stylesheet's folder, resolved (without the final "/"); "" when it does not resolve.
  std::string Folder() const { return FFolder.size() > 1 ? FFolder.substr(0, FFolder.size() - 1) : FFolder; }

  // The local files refused so far, as the engine named them, each once.
  const std::vector<std::string>& Refused() const { return FRefused; }
  // "" when nothing was refused; otherwise a message that names the refused files.
  std::string RefusalText() const;

  // Records a refused read.
  void NoteRefused(const std::string& APath);

 private:
  std::string FFolder;        // the stylesheet's folder, resolved, ending in "/"
  std::string FRegistryRoot;  // the settings' root folder, resolved, ending in "/"
  std::string FConfigFolder;
  std::vector<std::string> FRefused;
  TStylesheetAccess* FPrevious;
};

}  // namespace norvo
