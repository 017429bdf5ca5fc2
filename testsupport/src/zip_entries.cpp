#include "testsupport/zip_entries.h"

#include <zip.h>

#include <functional>

namespace norvo::testing {
namespace {

// Calls visit for the statistics of every entry, with the open archive.
void ForEachEntry(const std::string& zipPath, const std::function<void(zip_t*, zip_int64_t, const zip_stat_t&)>& visit) {
  int err = 0;
  zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, &err);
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
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(za, i, 0);
    zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    result[st.name] = data;
  });
  return result;
}

std::map<std::string, int> ZipCompressionMethods(const std::string& zipPath) {
  std::map<std::string, int> result;
  ForEachEntry(zipPath, [&](zip_t*, zip_int64_t, const zip_stat_t& st) { result[st.name] = st.comp_method; });
  return result;
}

}  // namespace norvo::testing
