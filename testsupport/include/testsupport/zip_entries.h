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
// Entry name -> the bytes its data takes in the archive (compressed); empty when the archive
// cannot be opened.
std::map<std::string, long long> ZipCompressedSizes(const std::string& zipPath);

// The bytes of AData deflated by zlib as a zip entry holds them (raw deflate, no header), at the
// level, memory level and strategy given: 9, 9 and Z_DEFAULT_STRATEGY (0) are zlib's best.
long long DeflatedSize(const std::string& AData, int ALevel, int AMemLevel = 9, int AStrategy = 0);

}  // namespace norvo::testing
