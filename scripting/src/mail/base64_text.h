#pragma once
// Base64 through OpenSSL's encoder and decoder.
#include <string>

namespace norvo {

// The decoded bytes; line breaks and blanks in the text are skipped. Text that is no valid Base64
// raises EConvertError.
std::string DecodeBase64(const std::string& AText);
// The Base64 text of the bytes, in lines of 76 characters ending in CR LF.
std::string EncodeBase64Lines(const std::string& ABytes);

}  // namespace norvo
