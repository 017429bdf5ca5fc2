#pragma once
// What the benchmarks share: the memory their process holds (Linux: /proc/self) and a demo
// database of benchmark size.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace norvo::bench
