#pragma once
// What the benchmarks share: the memory their process holds (Linux: /proc/self), a demo database
// of benchmark size, medians and growth, and the options of those that grow a configuration.

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "retailpro/demo_database.h"

namespace norvo::bench {

// A value of /proc/self/status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long StatusKiB(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, n, key) == 0) return std::strtol(line.c_str() + n + 1, nullptr, 10);
  }
  return -1;
}

// Resets the peak resident size (VmHWM) to the current one.
inline bool ResetPeakRSS() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

// Writes a demo database of AItems inventory items (20 customers and invoices) to APath in a child
// process, so that the measured runs start from a process that never held it, and prints how long
// it took. False when the generation failed.
inline bool GenerateDemoDatabase(const std::string& APath, long long AItems) {
  norvo::TDemoDatabaseOptions options;
  options.Items = AItems;
  options.Customers = 20;
  options.Invoices = 20;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    norvo::CreateDemoDatabase(APath, options);
    std::_Exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::printf("demo database with %lld inventory items generated in %.1f s\n", AItems,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  return true;
}

// The median of the values; 0 for none.
inline double Median(std::vector<double> AValues) {
  std::sort(AValues.begin(), AValues.end());
  const std::size_t n = AValues.size();
  return n == 0 ? 0 : n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

// The wall-clock seconds the work takes.
inline double SecondsOf(const std::function<void()>& AWork) {
  const auto start = std::chrono::steady_clock::now();
  AWork();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// "x2.01": how a figure grew from the one before; "-" without one before.
inline std::string GrowthText(double ANow, double ABefore) {
  char text[32];
  if (ABefore > 0) std::snprintf(text, sizeof text, "x%.2f", ANow / ABefore);
  else std::snprintf(text, sizeof text, "-");
  return text;
}

// The options of a benchmark over growing numbers of feeds:
//   [--feeds 250,500,1000,2000,4000] [--rounds N] [--tmp FOLDER]
// and its temporary folder, made under --tmp (default /dev/shm, memory, where it can be written).
struct TFeedCountOptions {
  std::vector<int> Counts = {250, 500, 1000, 2000, 4000};
  int Rounds = 5;
  std::string Tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
};

// Reads the options over the defaults given; prints the usage and exits 2 on anything else.
inline TFeedCountOptions ReadFeedCountOptions(int argc, char** argv, TFeedCountOptions AOptions) {
  const auto usage = [&] {
    std::fprintf(stderr, "usage: %s [--feeds N,N,...] [--rounds N] [--tmp FOLDER]\n", argv[0]);
    std::exit(2);
  };
  if ((argc - 1) % 2 != 0) usage();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--feeds") {
      AOptions.Counts.clear();
      const std::string list = argv[i + 1];
      for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        AOptions.Counts.push_back(std::atoi(list.substr(at, comma - at).c_str()));
        at = comma + 1;
      }
    } else if (arg == "--rounds") {
      AOptions.Rounds = std::max(1, std::atoi(argv[i + 1]));
    } else if (arg == "--tmp") {
      AOptions.Tmp = argv[i + 1];
    } else {
      usage();
    }
  }
  return AOptions;
}

// A new temporary folder "<ATmp>/<APrefix>-XXXXXX"; empty when it cannot be made.
inline std::string MakeTemporaryFolder(const std::string& ATmp, const std::string& APrefix) {
  std::string pattern = ATmp + "/" + APrefix + "-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace norvo::bench
