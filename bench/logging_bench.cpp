// What a log line costs the caller and how fast the writer thread puts lines on disk.
//
//   logging_bench [--lines N] [--threads T]
//
// T producer threads log N lines each into a temporary folder; reported are the time the
// producers spent per line (composition, lock and hand-over; the file is never touched by
// them), the time until the writer had every line on disk, the lines per second of the writer
// and the size of the file.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "foundation/logging.h"

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
}  // namespace

int main(int argc, char** argv) {
  long lines = 200000;
  int threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--lines") == 0) lines = std::atol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
    else
      lines = 0;  // unknown option: show the usage
  }
  if (lines < 1 || threads < 1 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: logging_bench [--lines N] [--threads T] (N and T at least 1)\n");
    return 2;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "norvo-logbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) return 1;
  norvo::LogDir = tmpl + "/";
  norvo::DefaultLogLevel = -1;  // no header: only the measured lines
  {
    norvo::TQXLogger logger("Bench", false);
    logger.StartLogging();
    logger.SetLogLevel(9);
    const std::string text(80, 'x');
    auto start = Clock::now();
    std::vector<std::thread> producers;
    std::vector<double> spent(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
      producers.emplace_back([&, t] {
        auto begin = Clock::now();
        for (long i = 0; i < lines; ++i) logger.info(5, text, "LoggingBench.Producer");
        spent[static_cast<std::size_t>(t)] = Ms(Clock::now() - begin);
      });
    for (auto& p : producers) p.join();
    auto produced = Clock::now();
    const bool allWritten = logger.WaitUntilWritten(std::chrono::minutes(10));
    auto written = Clock::now();
    if (!allWritten) std::fprintf(stderr, "the writer did not finish within 10 minutes\n");
    double total = static_cast<double>(lines) * threads;
    double callerMs = 0;
    for (double s : spent) callerMs += s;
    std::printf("threads %d, lines %.0f\n", threads, total);
    std::printf("caller time per line   %.0f ns\n", callerMs * 1e6 / total);
    std::printf("all lines handed over  %.1f ms\n", Ms(produced - start));
    std::printf("all lines on disk      %.1f ms (%.0f lines/s)\n", Ms(written - start),
                total / (Ms(written - start) / 1000.0));
    std::printf("dropped lines          %llu\n", static_cast<unsigned long long>(logger.DroppedLines()));
    std::error_code ec;
    const auto size = std::filesystem::file_size(logger.OutputPath(), ec);
    std::printf("file size              %llu bytes\n", ec ? 0ull : static_cast<unsigned long long>(size));
    logger.EndLogging();
  }
  std::filesystem::remove_all(tmpl);
  return 0;
}
