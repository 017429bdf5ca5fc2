#pragma once
// The configuration file "NorvoConnector.xml": how TConfig reads and writes it, and the
// helpers its reader and its log dump use. The file is plain text in the ANSI code page
// (Windows-1252 unless set otherwise), without byte-order mark or XML declaration, with
// CR LF line ends and one attribute per line. The reader also takes hand-edited files: comments
// anywhere, a byte-order mark, an XML declaration that names the encoding. A save writes the file
// in the form it was read in (TConfigFileForm) while that holds every value, else in UTF-8 after a
// byte-order mark.
#include <sys/types.h>

#include <string>

#include "connector/config_model.h"
#include "foundation/exception.h"

namespace norvo {

// The one spelling of the file name, in the program folder.
inline constexpr const char* ConfigFileName = "NorvoConnector.xml";
// The registry key the service's installation writes its folder into, as the value
// "ServiceDirectory".
inline constexpr const char* ServiceDirectoryKey = "SOFTWARE\\BrevikSoftware\\NorvoV9\\Norvo9Connector";
// The folder of the service's configuration file: the ServiceDirectory setting when it is set,
// else the program folder (AppDir); with a trailing "/".
std::string ServiceConfigFolder();
// The file, its ".bak" and its lock hold endpoint passwords in clear: owner only (0600), or owner
// and the service's group (0660) when the folder of the file belongs to that group, so that its
// members may run the configurator.
mode_t ConfigFileMode(const std::string& AFilePath);

// A configuration text that cannot be taken as a configuration (not well-formed, no
// content, no feeds element). The configuration in memory is left as it was.
class EConfigError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EConfigError"; }
};

// A configuration text that is not well-formed XML; the message says where the reader stopped
// (Line, 0 when unknown) and what it expected there.
class EConfigSyntaxError : public EConfigError {
 public:
  // Its class name in log lines stays "EConfigError", as it always was.
  EConfigSyntaxError(const std::string& AMessage, int ALine);
  int Line = 0;
};

// Turns raw CR, LF and TAB characters inside quoted attribute values of an XML text
// into character references, so that a parser keeps them instead of turning them
// into blanks. Everything else (text content, comments, CDATA, processing
// instructions) is left as it is.
std::string ProtectAttributeWhitespace(const std::string& Text);

// The bytes of a configuration file as UTF-8 text: after a UTF-8 byte-order mark they are UTF-8;
// a file whose XML declaration names its encoding is read in that encoding (a file written by
// hand on Linux is UTF-8); any other file is in the ANSI code page, as the program writes it. A
// single-byte charset loses no byte (CharsetToUtf8Lossless: 0x81 of Windows-1252 is U+0081).
// AForm, when given, receives how the bytes hold the text.
std::string ConfigBytesToUtf8(const std::string& Bytes, TConfigFileForm* AForm = nullptr);
// The bytes of a configuration file that holds AUtf8Text, written as AForm says (its byte-order
// mark, its declaration, its charset) while that charset holds every character: a file read in
// the ANSI code page comes back byte for byte. A character the charset cannot hold makes the file
// UTF-8 after a byte-order mark (a declaration then names UTF-8): never a "?" or a look-alike.
std::string ConfigTextToBytes(const std::string& AUtf8Text, const TConfigFileForm& AForm);

// Every line end (CR LF, a lone LF or a lone CR) as CR LF.
std::string NormalizeLineEndsToCRLF(const std::string& Text);

}  // namespace norvo
