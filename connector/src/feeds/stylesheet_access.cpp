#include "feeds/stylesheet_access.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxslt/security.h>
#include <libxslt/xsltInternals.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "connector/config_file.h"
#include "foundation/exception.h"
#include "foundation/log_routines.h"
#include "foundation/logging.h"
#include "foundation/no_follow.h"
#include "foundation/paths_and_flags.h"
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

// A folder resolved, ending in "/"; one that is not there (yet) as its absolute path.
std::string ResolvedFolder(const std::string& AFolder) {
  if (AFolder.empty()) return "";
  const std::string real = RealPath(AFolder);
  return WithSlash(real.empty() ? std::filesystem::absolute(AFolder).lexically_normal().string() : real);
}

bool Inside(const std::string& APath, const std::string& AFolderWithSlash) {
  return !AFolderWithSlash.empty() && APath.compare(0, AFolderWithSlash.size(), AFolderWithSlash) == 0;
}

// The names of the files the service writes in its folders, with those kept beside them under
// their names (the configuration's .bak, .lock, .tmp-..., .delivered-...; the host keys'
// temporaries; the trace log moved aside).
bool IsServiceName(const std::string& AName) {
  for (const std::string& base : {std::string(ConfigFileName), std::string("known_hosts"), std::string("breviklogger.log")}) {
    if (SameText(AName, base) || StartsText(base + ".", AName)) return true;
  }
  return false;
}

std::string NameOf(const std::string& APath) {
  const auto cut = APath.find_last_of('/');
  return cut == std::string::npos ? APath : APath.substr(cut + 1);
}

// A path that does not resolve, resolved through the longest part of it that does: where the
// file would be. "" when no part resolves, or when the rest names "." or "..".
std::string ResolveMissing(const std::string& APath) {
  std::vector<std::string> parts;
  for (std::size_t at = 0; at < APath.size();) {
    const std::size_t slash = std::min(APath.find('/', at), APath.size());
    if (slash > at) parts.push_back(APath.substr(at, slash - at));
    at = slash + 1;
  }
  for (std::size_t known = parts.size(); known-- > 0;) {
    std::string prefix = "/";
    for (std::size_t i = 0; i < known; ++i) prefix += parts[i] + "/";
    const std::string real = RealPath(prefix);
    if (real.empty()) continue;
    std::string path = WithSlash(real);
    for (std::size_t i = known; i < parts.size(); ++i) {
      if (parts[i] == "." || parts[i] == "..") return "";
      path += (i > known ? "/" : "") + parts[i];
    }
    return path;
  }
  return "";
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

// Every file the XML parser opens for a stylesheet (its includes and imports, document()
// targets, DTDs and external entities) comes through here: what the rules refuse is not opened,
// and what they allow is read from the file that was decided on.
xmlParserInputPtr LoadEntity(const char* AURL, const char* AID, xmlParserCtxtPtr ACtxt) {
  if (tAccess == nullptr) return gPreviousLoader(AURL, AID, ACtxt);
  try {
    if (AURL == nullptr) return nullptr;
    const std::string& path = tAccess->LocalPath(AURL);
    if (path.empty()) return nullptr;  // the network stays closed, as before
    std::string content;
    if (tAccess->Read(path, content) != TStylesheetAccess::TReadResult::Read) return nullptr;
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
    : FPrevious(tAccess) {
  InstallHooks();
  const std::filesystem::path folder = std::filesystem::absolute(AStylesheetPath).parent_path();
  const std::string resolved = RealPath(folder.string());
  // A stylesheet whose folder does not resolve reads nothing.
  FFolder = resolved.empty() ? std::string() : WithSlash(resolved);
  // The service's folders: the configuration's and the program's (the same one in console mode).
  for (const std::string& service : {AConfigFolder, AppDir}) {
    if (service.empty()) continue;
    const std::string at = ResolvedFolder(service);
    if (std::find(FServiceFolders.begin(), FServiceFolders.end(), at) != FServiceFolders.end()) continue;
    FServiceFolders.push_back(at);
    FInodeFolders.emplace_back(at, false);
    const std::string batch = ResolvedFolder(at + "Batch");
    FClosedFolders.push_back(batch);
    FInodeFolders.emplace_back(batch, true);
  }
  // The logs: today's folder (before logging starts, the default one below the program's folder)
  // and the service's own.
  const std::string logs = LogDir.empty() || LogDir.front() == '/' ? LogDir : AppDir + LogDir;
  for (const std::string& folder : {logs, ProgramLogDir()}) {
    if (folder.empty()) continue;
    const std::string at = ResolvedFolder(folder);
    if (std::find(FClosedFolders.begin(), FClosedFolders.end(), at) != FClosedFolders.end()) continue;
    FClosedFolders.push_back(at);
    FInodeFolders.emplace_back(at, true);
  }
  if (!TraceLogDir.empty()) FInodeFolders.emplace_back(ResolvedFolder(TraceLogDir), false);
  FSettingsFolder = ResolvedFolder(RegistryRoot());
  FClosedFolders.push_back(FSettingsFolder);
  tAccess = this;
}

TStylesheetAccess::~TStylesheetAccess() { tAccess = FPrevious; }

bool TStylesheetAccess::MayRead(const std::string& APath) { return Decide(APath).Verdict != TVerdict::Refused; }

const TStylesheetAccess::TDecision& TStylesheetAccess::Decide(const std::string& APath) {
  const auto known = FDecisions.find(APath);
  if (known != FDecisions.end()) return known->second;
  return FDecisions.emplace(APath, Judge(APath)).first->second;
}

TStylesheetAccess::TDecision TStylesheetAccess::Judge(const std::string& APath) {
  TDecision decision;  // refused
  if (APath.empty() || APath.front() != '/' || APath.find('\0') != std::string::npos) return decision;
  errno = 0;
  const std::string path = RealPath(APath);
  if (path.empty()) {
    if (errno != ENOENT && errno != ENOTDIR) return decision;
    // Not there, not even its folder: no document, when it would be a file the stylesheet may read.
    const std::string where = ResolveMissing(APath);
    if (where.empty() || !Inside(where, FFolder) || IsServiceFile(where, APath)) return decision;
    decision.Verdict = TVerdict::Missing;
    return decision;
  }
  if (!Inside(path, FFolder) || IsServiceFile(path, APath)) return decision;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) decision.Verdict = TVerdict::Missing;
    return decision;
  }
  if (st.st_nlink > 1 && IsServiceFileInode(st.st_dev, st.st_ino)) return decision;
  decision.Verdict = TVerdict::Allowed;
  decision.Resolved = path;
  decision.Device = st.st_dev;
  decision.Inode = st.st_ino;
  return decision;
}

bool TStylesheetAccess::IsServiceFile(const std::string& AResolved, const std::string& ANamed) const {
  if (IsServiceName(NameOf(AResolved)) || IsServiceName(NameOf(ANamed))) return true;
  for (const auto& folder : FClosedFolders) {
    if (Inside(WithSlash(AResolved), folder)) return true;
  }
  return false;
}

bool TStylesheetAccess::IsServiceFileInode(dev_t ADevice, ino_t AInode) {
  if (!FServiceInodes) {
    FServiceInodes.emplace();
    // The regular files in the open folder AFolder (all, or only the service's names), and with
    // ADepth those in its sub-folders too, down to that depth; no link is followed.
    auto collect = [&](auto& self, int AFolder, bool AAll, int ADepth) -> void {
      for (const auto& [name, isFolder] : ListFolder(AFolder)) {
        if (isFolder) {
          if (ADepth > 0) {
            TFileHandle sub(OpenFolderPath(AFolder, name));
            if (sub.Valid()) self(self, sub.Get(), AAll, ADepth - 1);
          }
          continue;
        }
        struct stat st {};
        if ((AAll || IsServiceName(name)) && fstatat(AFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
          FServiceInodes->emplace(st.st_dev, st.st_ino);
        }
      }
    };
    for (const auto& [folder, all] : FInodeFolders) {
      TFileHandle dir(OpenFolderPath(AT_FDCWD, folder));
      if (dir.Valid()) collect(collect, dir.Get(), all, 0);
    }
    // The settings: one folder per key, as deep as keys go.
    TFileHandle settings(FSettingsFolder.empty() ? -1 : OpenFolderPath(AT_FDCWD, FSettingsFolder));
    if (settings.Valid()) collect(collect, settings.Get(), true, 16);
  }
  return FServiceInodes->count({ADevice, AInode}) > 0;
}

const std::string& TStylesheetAccess::LocalPath(const std::string& AURL) {
  const auto known = FLocalPaths.find(AURL);
  if (known != FLocalPaths.end()) return known->second;
  std::string path;
  std::unique_ptr<xmlURI, void (*)(xmlURIPtr)> uri(xmlParseURI(AURL.c_str()), xmlFreeURI);
  if (uri && uri->scheme != nullptr) {
    if (SameText(uri->scheme, "file") && uri->path != nullptr) path = uri->path;
  } else {
    // A plain path is taken as it stands when such a file exists, else with its %-escapes undone,
    // as libxml2's own loader opens it.
    struct stat st {};
    path = ::lstat(AURL.c_str(), &st) == 0 || !uri || uri->path == nullptr ? AURL : std::string(uri->path);
  }
  return FLocalPaths.emplace(AURL, path).first->second;
}

TStylesheetAccess::TReadResult TStylesheetAccess::Read(const std::string& APath, std::string& AContent) {
  AContent.clear();
  const TDecision& decision = Decide(APath);
  if (decision.Verdict == TVerdict::Missing) return TReadResult::Missing;
  if (decision.Verdict == TVerdict::Refused) {
    NoteRefused(APath);
    return TReadResult::Refused;
  }
  TFileHandle file(::open(decision.Resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!file.Valid() && errno == ENOENT) return TReadResult::Missing;
  // Only the regular file decided on is read: nothing put in its place since.
  if (!file.Valid() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != decision.Device ||
      st.st_ino != decision.Inode) {
    NoteRefused(APath);
    return TReadResult::Refused;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError("Unable to read " + decision.Resolved);
    }
    AContent.append(buffer, static_cast<std::size_t>(n));
  }
  return TReadResult::Read;
}

void TStylesheetAccess::NoteRefused(const std::string& APath) {
  if (std::find(FRefused.begin(), FRefused.end(), APath) == FRefused.end()) FRefused.push_back(APath);
}

std::string TStylesheetAccess::RefusalText() const {
  if (FRefused.empty()) return "";
  std::string names;
  for (const auto& path : FRefused) names += (names.empty() ? "\"" : ", \"") + path + "\"";
  return "the stylesheet may not read " + names +
         " (a stylesheet reads only files in its own folder and below it, never the files this service "
         "writes: its batch files, configuration, host keys, logs or settings)";
}

}  // namespace norvo
