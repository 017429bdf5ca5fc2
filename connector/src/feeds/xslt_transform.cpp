#include "feeds/xslt_transform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <libexslt/exslt.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "connector/connector_common.h"
#include "foundation/ansi_codepage.h"

namespace norvo {

namespace {

// Error texts of libxml2 and libxslt for the transform that runs on this thread.
thread_local std::string* tErrors = nullptr;

void CollectGenericError(void* /*ctx*/, const char* fmt, ...) {
  if (tErrors == nullptr) return;
  char buffer[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  *tErrors += buffer;
}

void CollectStructuredError(void* /*ctx*/, const xmlError* error) {
  if (tErrors == nullptr || error == nullptr || error->message == nullptr) return;
  *tErrors += error->message;
}

// Installs the collectors for the lifetime of one transform and puts back what was there before.
class ErrorCapture {
 public:
  ErrorCapture()
      : FOldGeneric(xmlGenericError),
        FOldGenericContext(xmlGenericErrorContext),
        FOldStructured(xmlStructuredError),
        FOldStructuredContext(xmlStructuredErrorContext),
        FOldXslt(xsltGenericError),
        FOldXsltContext(xsltGenericErrorContext) {
    tErrors = &FText;
    xmlSetGenericErrorFunc(nullptr, CollectGenericError);
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(CollectStructuredError));
    xsltSetGenericErrorFunc(nullptr, CollectGenericError);
  }
  ~ErrorCapture() {
    xmlSetStructuredErrorFunc(FOldStructuredContext, FOldStructured);
    xmlSetGenericErrorFunc(FOldGenericContext, FOldGeneric);
    xsltSetGenericErrorFunc(FOldXsltContext, FOldXslt);
    tErrors = nullptr;
  }
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  std::string Text() const {
    std::string t = FText;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == ' ')) t.pop_back();
    for (char& c : t) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return t;
  }

 private:
  std::string FText;
  xmlGenericErrorFunc FOldGeneric;
  void* FOldGenericContext;
  xmlStructuredErrorFunc FOldStructured;
  void* FOldStructuredContext;
  xmlGenericErrorFunc FOldXslt;
  void* FOldXsltContext;
};

std::string ReadWholeFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  if (!in) throw EInOutError("Unable to open \"" + APath + "\" for reading");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct StyleFree {
  void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
struct PrefsFree {
  void operator()(xsltSecurityPrefs* p) const { xsltFreeSecurityPrefs(p); }
};

std::unique_ptr<xsltSecurityPrefs, PrefsFree> LockedDownPrefs() {
  std::unique_ptr<xsltSecurityPrefs, PrefsFree> prefs(xsltNewSecurityPrefs());
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(prefs.get(), XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  return prefs;
}

void WriteAndRename(const std::string& ABytes, const std::string& ATarget) {
  const std::filesystem::path target(ATarget);
  std::string tmp = ATarget + ".xslt-tmp";
  // Made fresh: a file or link of that name (left by a run that died, or planted) is removed, never
  // written through; the mode is set on the new file itself.
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw EInOutError("Unable to create \"" + tmp + "\"");
  if (::fchmod(fd, BatchFileMode) != 0) {
    ::close(fd);
    ::unlink(tmp.c_str());
    throw EInOutError("Unable to set the mode of \"" + tmp + "\"");
  }
  std::size_t written = 0;
  bool ok = true;
  while (written < ABytes.size()) {
    const ssize_t n = ::write(fd, ABytes.data() + written, ABytes.size() - written);
    if (n <= 0) {
      ok = false;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), ATarget.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw EInOutError("Unable to write \"" + ATarget + "\"");
  }
}

}  // namespace

void TransformXSLTFile(const std::string& ASourceFilename, const std::string& ATargetFilename,
                       const std::string& AXSLTFilename) {
  // Stylesheets written for other engines often use the common EXSLT functions (node-set...).
  static const bool exsltReady = [] {
    exsltRegisterAll();
    return true;
  }();
  (void)exsltReady;
  ErrorCapture errors;
  const int parseOptions = XML_PARSE_NONET | XML_PARSE_NOWARNING;

  // The batch file is in the ANSI code page and has no declaration that says so.
  const std::string source = ReadWholeFile(ASourceFilename);
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(source.data(), static_cast<int>(source.size()),
                                                     ASourceFilename.c_str(), AnsiCodePage().c_str(),
                                                     parseOptions));
  if (!doc) throw EXSLTTransformError("Unable to load \"" + ASourceFilename + "\": " + errors.Text());

  auto prefs = LockedDownPrefs();
  xsltSecurityPrefsPtr previousDefault = xsltGetDefaultSecurityPrefs();
  xsltSetDefaultSecurityPrefs(prefs.get());
  struct RestoreDefault {
    xsltSecurityPrefsPtr p;
    ~RestoreDefault() { xsltSetDefaultSecurityPrefs(p); }
  } restore{previousDefault};

  xmlDoc* styleDoc = xmlReadFile(AXSLTFilename.c_str(), nullptr, parseOptions);
  if (styleDoc == nullptr) throw EXSLTTransformError("Unable to load \"" + AXSLTFilename + "\": " + errors.Text());
  std::unique_ptr<xsltStylesheet, StyleFree> style(xsltParseStylesheetDoc(styleDoc));
  if (!style) {
    xmlFreeDoc(styleDoc);
    throw EXSLTTransformError("\"" + AXSLTFilename + "\" is not a valid stylesheet: " + errors.Text());
  }
  // The result is text in our own hands: UTF-8 without declaration, converted to ANSI below.
  if (style->encoding != nullptr) xmlFree(style->encoding);
  style->encoding = xmlStrdup(BAD_CAST "UTF-8");
  style->omitXmlDeclaration = 1;

  xsltTransformContextPtr ctxt = xsltNewTransformContext(style.get(), doc.get());
  if (ctxt == nullptr) throw EXSLTTransformError("Unable to create the transform context: " + errors.Text());
  xsltSetCtxtSecurityPrefs(prefs.get(), ctxt);
  std::unique_ptr<xmlDoc, DocFree> result(xsltApplyStylesheetUser(style.get(), doc.get(), nullptr, nullptr, nullptr, ctxt));
  const bool failed = ctxt->state != XSLT_STATE_OK;
  xsltFreeTransformContext(ctxt);
  if (!result || failed) {
    throw EXSLTTransformError("Transforming \"" + ASourceFilename + "\" with \"" + AXSLTFilename +
                              "\" failed: " + errors.Text());
  }

  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, result.get(), style.get()) != 0) {
    throw EXSLTTransformError("Unable to serialise the transform result: " + errors.Text());
  }
  std::string utf8(text != nullptr ? reinterpret_cast<const char*>(text) : "", static_cast<std::size_t>(length));
  xmlFree(text);
  WriteAndRename(Utf8ToAnsi(utf8), ATargetFilename);
}

}  // namespace norvo
