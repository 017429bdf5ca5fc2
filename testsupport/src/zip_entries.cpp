/*
 * Opens zip archives with libzip and gives tests, keyed by entry name, each entry's contents,
 * compression method or compressed size. It also measures how many bytes raw deflate produces for
 * some data at given zlib settings, for comparison with those sizes.
 */
#include "testsupport/zip_entries.h"

#include <zip.h>
#include <zlib.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace norvo::testing {
namespace {

// Calls visit for the statistics of every entry, with the open archive.
void ForEachEntry(const std::string& zipPath, const std::function<void(zip_t*, zip_int64_t, const zip_stat_t&)>& visit) {
  int err = 0;
  zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
  // An archive that cannot be opened gets no visits, so every map built from it comes back empty
  // instead of failing.
  if (za == nullptr) return;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, 0, &st);
    visit(za, i, st);
  }
  zip_close(za);
}

}  // namespace

std::map<std::string, std::string> ZipEntries(const std::string& zipPath) {
  std::map<std::string, std::string> result;
  ForEachEntry(zipPath, [&](zip_t* za, zip_int64_t i, const zip_stat_t& st) {
    // The buffer is sized from the uncompressed size reported by zip_stat_index.
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    // Entries sharing a name overwrite one another, leaving the later one.
    result[st.name] = data;
  });
  return result;
}

std::map<std::string, int> ZipCompressionMethods(const std::string& zipPath) {
  std::map<std::string, int> result;
  ForEachEntry(zipPath, [&](zip_t*, zip_int64_t, const zip_stat_t& st) { result[st.name] = st.comp_method; });
  return result;
}

std::map<std::string, long long> ZipCompressedSizes(const std::string& zipPath) {
  std::map<std::string, long long> result;
  ForEachEntry(zipPath, [&](zip_t*, zip_int64_t, const zip_stat_t& st) {
    result[st.name] = static_cast<long long>(st.comp_size);
  });
  return result;
}

long long DeflatedSize(const std::string& AData, int ALevel, int AMemLevel, int AStrategy) {
  z_stream z{};
  // Negative window bits select raw deflate with no zlib header or checksum, the form stored
  // inside zip entries.
  if (deflateInit2(&z, ALevel, Z_DEFLATED, -MAX_WBITS, AMemLevel, AStrategy) != Z_OK)
    throw std::runtime_error("zlib does not take these settings");
  // Only the byte count is kept, so one 64 KiB buffer is reused; 100 KiB of output takes two
  // passes adding 65536 and 36864.
  std::vector<unsigned char> out(1 << 16);
  long long size = 0;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.data()));
  z.avail_in = static_cast<uInt>(AData.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&z, Z_FINISH);
    if (rc == Z_STREAM_ERROR) {
      deflateEnd(&z);
      throw std::runtime_error("zlib could not deflate");
    }
    size += static_cast<long long>(out.size() - z.avail_out);
  }
  deflateEnd(&z);
  return size;
}

}  // namespace norvo::testing
