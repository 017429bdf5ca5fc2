#pragma once
// The XSLT step of a batch file: libxslt under the rules of TStylesheetAccess (no file writes, no
// network, reads only beside the stylesheet and never what the service writes), the
// result written in the ANSI code page without byte-order mark. XML output begins with the XML
// declaration of the code page (<?xml version="1.0" encoding="windows-1252"?>, none when it is
// UTF-8); text output, HTML output (whose meta element names the code page) and a result without
// an element get none, and a declaration the stylesheet omits stays omitted.

#include <string>

#include "foundation/exception.h"

namespace norvo {

class EXSLTTransformError : public Exception {
 public:
  using Exception::Exception;
  std::string ClassName() const override { return "EXSLTTransformError"; }
};

// Transforms the XML file ASourceFilename (ANSI code page) with the stylesheet AXSLTFilename and
// writes the result to ATargetFilename, which may be the source itself. The result goes to a
// temporary file beside the target first and is renamed into place only when the whole
// transform succeeded, so a failing stylesheet never empties or truncates a batch file.
// Raises EXSLTTransformError (or the file error) on failure; a read the rules refuse fails the
// step with a message that names the file.
void TransformXSLTFile(const std::string& ASourceFilename, const std::string& ATargetFilename,
                       const std::string& AXSLTFilename);

}  // namespace norvo
