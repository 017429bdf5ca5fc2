#pragma once
// The XSLT step of a batch file: libxslt with its security preferences set (no file writes, no
// network), the result written in the ANSI code page without byte-order mark or XML declaration.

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
// Raises EXSLTTransformError (or the file error) on failure.
void TransformXSLTFile(const std::string& ASourceFilename, const std::string& ATargetFilename,
                       const std::string& AXSLTFilename);

}  // namespace norvo
