// Batch-file names from a feed's file-name pattern, a client identifier and a description, and
// the search for the newest run's files ("Push Last"): every name built is one plain file name,
// and the files written under the built names are the ones the search finds.
//
// Input: lines pattern, client identifier, and the rest the description.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "connector/batch_file_name.h"
#include "fuzz_support.h"

using namespace norvo;
using norvo::fuzz::Check;
using norvo::fuzz::Shown;

namespace {

// The process's own folder, emptied before every input and removed at the end.
std::string g_folder;

void EmptyFolder() {
  if (DIR* d = ::opendir(g_folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") ::unlink((g_folder + "/" + n).c_str());
    }
    ::closedir(d);
  }
}

void RemoveFolder() {
  EmptyFolder();
  ::rmdir(g_folder.c_str());
}

const std::string& Folder() {
  if (g_folder.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvo-batch-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) norvo::fuzz::PropertyBroken("no temporary folder");
    g_folder = pattern;
    std::atexit(RemoveFolder);
  }
  return g_folder;
}

// Writes an empty file with the given modification time (seconds); false when the name cannot be
// a file here (too long).
bool WriteFile(const std::string& AName, time_t AWhen) {
  const std::string path = Folder() + "/" + AName;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const struct timespec times[2] = {{AWhen, 0}, {AWhen, 0}};
  ::futimens(fd, times);
  ::close(fd);
  return true;
}

void CheckPlainName(const std::string& AName) {
  const bool plain = std::none_of(AName.begin(), AName.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
  });
  Check(plain, "built name \"" + Shown(AName) + "\" is not one plain file name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const auto f = norvo::fuzz::Fields(norvo::fuzz::InputText(AData, ASize), 3);
  const std::string& pattern = f[0];
  const std::string& clientID = f[1];
  const std::string& description = f[2];
  const TExportFormatType formats[] = {etCSV, etXML, etJSON, etXSLT};
  const std::string ending = (pattern.size() % 5 == 4) ? ".zip" : BatchFileExtension(formats[pattern.size() % 5 % 4]);

  // An older run and a newer one, a day and some seconds apart.
  const TDateTime older = 45292.25;          // 01/01/2024 06:00:00
  const TDateTime newer = 45293.5 + 7.0 / 86400;  // 01/02/2024 12:00:07
  const std::string olderName = BuildBatchFileName(pattern, clientID, description, older);
  const std::string newerName = BuildBatchFileName(pattern, clientID, description, newer);
  CheckPlainName(olderName);
  CheckPlainName(newerName);

  EmptyFolder();
  // The newer run wrote two chunks; the older one a single file.
  const bool written = WriteFile(olderName + ending, 1704088800) && WriteFile(newerName + "_1" + ending, 1704196807) &&
                       WriteFile(newerName + "_2" + ending, 1704196807);
  const std::vector<std::string> found = FindLastRunFiles(Folder(), pattern, clientID, description, ending);
  if (!written) return 0;  // a name longer than a file name can be: the search only must not fail

  const std::string chunk1 = Folder() + "/" + newerName + "_1" + ending;
  const std::string chunk2 = Folder() + "/" + newerName + "_2" + ending;
  Check(std::find(found.begin(), found.end(), chunk1) != found.end() &&
            std::find(found.begin(), found.end(), chunk2) != found.end(),
        "the newest run's chunks \"" + Shown(newerName) + "_1/_2" + ending + "\" are not found for pattern \"" +
            Shown(pattern) + "\" (" + std::to_string(found.size()) + " found)");

  // Alone, the older run's file is found.
  EmptyFolder();
  if (WriteFile(olderName + ending, 1704088800)) {
    const std::vector<std::string> alone = FindLastRunFiles(Folder(), pattern, clientID, description, ending);
    Check(alone == std::vector<std::string>{Folder() + "/" + olderName + ending},
          "the file \"" + Shown(olderName + ending) + "\" is not found alone for pattern \"" + Shown(pattern) + "\"");
  }
  return 0;
}
