#include "feeds/stylesheet_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/xsltInternals.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "connector/config_file.h"
#include "foundation/folder_files.h"
#include "foundation/registry.h"
#include "foundation/string_utils.h"

namespace norvo {

namespace {

// The access rules of the stylesheet that runs on this thread; none outside a transform.
thread_local TStylesheetAccess* tAccess = nullptr;

xmlExternalEntityLoader gPreviousLoader = nullptr;

std::string RealPath(const std::string& APath) {
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(APath.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

std::string WithSlash(std::string APath) {
  if (APath.empty() || APath.back() != '/') APath += '/';
  return APath;
}

// The path with links and ".." resolved. A file that does not exist (yet) is resolved through its
// folder, so a missing lookup table stays a missing file and not a refusal. "" when neither is
// possible.
std::string Resolve(const std::string& APath) {
  if (APath.empty() || APath.front() != '/' || APath.find('\0') != std::string::npos) return "";
  errno = 0;
  std::string real = RealPath(APath);
  if (!real.empty() || errno != ENOENT) return real;
  const std::filesystem::path path(APath);
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "";
  const std::string folder = RealPath(path.parent_path().string());
  return folder.empty() ? "" : WithSlash(folder) + name;
}

bool Inside(const std::string& APath, const std::string& AFolderWithSlash) {
  return !AFolderWithSlash.empty() && APath.compare(0, AFolderWithSlash.size(), AFolderWithSlash) == 0;
}

// The configuration and the files kept beside it under its name (.bak, .lock, .tmp,
// .delivered-..., .unreadable).
bool IsConfigurationName(const std::string& AName) {
  const std::string config = ConfigFileName;
  return SameText(AName, config) || StartsText(config + ".", AName);
}

std::string NameOf(const std::string& APath) {
  const auto cut = APath.find_last_of('/');
  return cut == std::string::npos ? APath : APath.substr(cut + 1);
}

// The same file as one of the configuration's files in AFolder (a hard link under another name).
bool SameAsConfigurationFile(const struct stat& AFile, const std::string& AFolder) {
  if (AFolder.empty()) return false;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(AFolder.c_str()), closedir);
  if (!dir) return false;
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsConfigurationName(entry->d_name)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == AFile.st_dev &&
        st.st_ino == AFile.st_ino) {
      return true;
    }
  }
  return false;
}

// The local path a URL the parser asks for stands for, or "" for another scheme (the network).
// A plain path is taken as it stands when such a file exists, else with its %-escapes undone,
// as libxml2's own loader opens it.
std::string LocalPathOf(const char* AURL) {
  if (AURL == nullptr) return "";
  const std::string url = AURL;
  std::unique_ptr<xmlURI, void (*)(xmlURIPtr)> uri(xmlParseURI(AURL), xmlFreeURI);
  if (uri && uri->scheme != nullptr) {
    if (!SameText(uri->scheme, "file")) return "";
    return uri->path != nullptr ? uri->path : "";
  }
  struct stat st {};
  if (lstat(url.c_str(), &st) == 0 || !uri || uri->path == nullptr) return url;
  return uri->path;
}

// libxslt's check for a read (document(), xsl:include, xsl:import): APath is the local path of
// the URL the stylesheet asked for.
int CheckRead(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* APath) {
  if (tAccess == nullptr) return 1;
  try {
    const std::string path = APath != nullptr ? APath : "";
    if (tAccess->MayRead(path)) return 1;
    tAccess->NoteRefused(path);
  } catch (...) {
    // An error in the check refuses the read.
  }
  return 0;
}

// libxslt's check for writes, folders and the network: refused to stylesheets.
int CheckForbidden(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char*) { return tAccess == nullptr ? 1 : 0; }

// Every file the XML parser opens for a stylesheet (the stylesheet itself, its includes and
// imports, document() targets, DTDs and external entities) comes through here: what the rules
// refuse is not opened, and what they allow is read from the path that was checked.
xmlParserInputPtr LoadEntity(const char* AURL, const char* AID, xmlParserCtxtPtr ACtxt) {
  if (tAccess == nullptr) return gPreviousLoader(AURL, AID, ACtxt);
  try {
    const std::string path = LocalPathOf(AURL);
    if (path.empty()) return nullptr;  // the network stays closed, as before
    if (!tAccess->MayRead(path)) {
      tAccess->NoteRefused(path);
      return nullptr;
    }
    std::string content;
    const TFolderFileStatus status = ReadFileInsideFolder(tAccess->Folder(), Resolve(path), content);
    if (status == TFolderFileStatus::Missing) return nullptr;
    if (status != TFolderFileStatus::Read) {
      tAccess->NoteRefused(path);
      return nullptr;
    }
    if (content.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
    xmlParserInputBufferPtr buffer =
        xmlParserInputBufferCreateMem(content.data(), static_cast<int>(content.size()), XML_CHAR_ENCODING_NONE);
    if (buffer == nullptr) return nullptr;
    xmlParserInputPtr input = xmlNewIOInputStream(ACtxt, buffer, XML_CHAR_ENCODING_NONE);
    if (input == nullptr) {
      xmlFreeParserInputBuffer(buffer);
      return nullptr;
    }
    // The URL stays the base of what the document names in turn.
    input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(AURL)));
    return input;
  } catch (...) {
    return nullptr;
  }
}

void InstallHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    gPreviousLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(&LoadEntity);
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_FILE, &CheckRead);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, &CheckForbidden);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, &CheckForbidden);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, &CheckForbidden);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, &CheckForbidden);
    // Every transform context takes the default preferences; they stay for the process.
    xsltSetDefaultSecurityPrefs(prefs);
  });
}

}  // namespace

TStylesheetAccess::TStylesheetAccess(const std::string& AStylesheetPath, const std::string& AConfigFolder)
    : FConfigFolder(AConfigFolder), FPrevious(tAccess) {
  InstallHooks();
  std::filesystem::path folder = std::filesystem::absolute(AStylesheetPath).parent_path();
  const std::string resolved = RealPath(folder.string());
  // A stylesheet whose folder does not resolve reads nothing.
  FFolder = resolved.empty() ? std::string() : WithSlash(resolved);
  const std::string root = RegistryRoot();
  const std::string realRoot = RealPath(root);
  FRegistryRoot = WithSlash(realRoot.empty() ? std::filesystem::absolute(root).lexically_normal().string() : realRoot);
  tAccess = this;
}

TStylesheetAccess::~TStylesheetAccess() { tAccess = FPrevious; }

bool TStylesheetAccess::MayRead(const std::string& APath) const {
  const std::string path = Resolve(APath);
  if (path.empty() || !Inside(path, FFolder)) return false;
  if (IsConfigurationName(NameOf(path)) || IsConfigurationName(NameOf(APath))) return false;
  if (Inside(WithSlash(path), FRegistryRoot)) return false;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && SameAsConfigurationFile(st, FConfigFolder)) return false;
  return true;
}

void TStylesheetAccess::NoteRefused(const std::string& APath) {
  if (std::find(FRefused.begin(), FRefused.end(), APath) == FRefused.end()) FRefused.push_back(APath);
}

std::string TStylesheetAccess::RefusalText() const {
  if (FRefused.empty()) return "";
  std::string names;
  for (const auto& path : FRefused) names += (names.empty() ? "\"" : ", \"") + path + "\"";
  return "the stylesheet may not read " + names +
         " (a stylesheet reads only files in its own folder and below it, never the connector's "
         "configuration or settings)";
}

}  // namespace norvo
