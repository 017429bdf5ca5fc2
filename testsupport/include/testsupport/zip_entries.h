#pragma once
// Reading a zip archive back with libzip itself, to check what our code wrote.
#include <map>
#include <string>

namespace norvo::testing {

// Entry name -> content; empty when the archive cannot be opened.
std::map<std::string, std::string> ZipEntries(const std::string& zipPath);
// Entry name -> its compression method (ZIP_CM_DEFLATE, ZIP_CM_STORE...); empty when the archive
// cannot be opened.
std::map<std::string, int> ZipCompressionMethods(const std::string& zipPath);

}  // namespace norvo::testing
