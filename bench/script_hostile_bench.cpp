// Hostile scripts against the script engine: how long they take and how much memory they hold
// next to the script's own size.
//   script_hostile_bench [depth=30000] [calls=40000] [variables=60000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bo/quilbo_rest_bo_decorator.h"
#include "common/quilbo_script_language_common.h"
#include "foundation/streams.h"
#include "foundation/text_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Result of one script run: wall time, the rise of the peak resident size over the size before the
// run, and the engine's error message cut to 100 characters.
struct TRun {
  double seconds;
  long peakKiB;  // peak resident size above the size before the run
  std::string error;
};

// Resets the kernel's high-water mark first, so the VmHWM read at the end reflects only this run;
// the peak is then VmHWM minus VmRSS before the run.
TRun RunScript(const std::string& AScript, std::chrono::milliseconds AMaxRunTime) {
  norvo::bench::ResetPeakRSS();
  const long before = norvo::bench::StatusKiB("VmRSS:");
  const auto start = Clock::now();
  std::string error;
  {
    norvo::TQuilboScriptLanguageCommon engine;
    engine.MaxRunTime = AMaxRunTime;
    engine.SetScript(AScript);
    engine.OpenScript();
    engine.Execute(false);
    error = engine.ErrorMessage;
  }
  const double seconds = Seconds(start);
  return {seconds, norvo::bench::StatusKiB("VmHWM:") - before, error.substr(0, 100)};
}

// The ratio turns KiB back into bytes: a peak of +1024 KiB for a 10240-byte script gives
// 1024*1024/10240 = 102.4 x script.
void Report(const char* AWhat, std::size_t AScriptBytes, const TRun& ARun) {
  std::printf("%-44s script %8.1f KiB  %7.3f s  peak +%8ld KiB (%.1f x script)  %s\n", AWhat,
              static_cast<double>(AScriptBytes) / 1024, ARun.seconds, ARun.peakKiB,
              static_cast<double>(ARun.peakKiB) * 1024 / static_cast<double>(AScriptBytes),
              ARun.error.empty() ? "no error" : ARun.error.c_str());
}

// Depth 2 gives "SET X = LEN(LEN("a"))" followed by CRLF; the length of the text grows linearly
// with the depth.
std::string NestedLen(int ADepth) {
  std::string expression;
  for (int i = 0; i < ADepth; ++i) expression += "LEN(";
  expression += "\"a\"";
  expression.append(static_cast<std::size_t>(ADepth), ')');
  return "SET X = " + expression + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Arguments are positional; std::atoi turns a non-number into 0.
  const int depth = argc > 1 ? std::atoi(argv[1]) : 30'000;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 40'000;
  const int variables = argc > 3 ? std::atoi(argv[3]) : 60'000;

  // Depths 1 and 64 give a baseline for the chosen depth; each run may last up to 60 s.
  for (int d : {1, 64, depth}) {
    const std::string script = NestedLen(d);
    const std::string label = "SET X = LEN( nested " + std::to_string(d) + " deep";
    Report(label.c_str(), script.size(), RunScript(script, std::chrono::seconds(60)));
  }

  {
    std::string script;
    for (int i = 0; i < calls; ++i) script += "DO P\r\n";
    script += "QUIT\r\nPROCEDURE P\r\nINC(N)\r\nRETURN\r\n";
    const std::string label = std::to_string(calls) + " DO P lines, MaxRunTime 1 s";
    Report(label.c_str(), script.size(), RunScript(script, std::chrono::seconds(1)));
  }
  {
    std::string script;
    // Each line calls a procedure of its own, so the script defines `calls` procedures.
    for (int i = 0; i < calls; ++i) script += "DO P" + std::to_string(i) + "\r\n";
    for (int i = 0; i < calls; ++i) script += "PROCEDURE P" + std::to_string(i) + "\r\nRETURN\r\n";
    const std::string label = std::to_string(calls) + " calls of distinct procedures, 1 s";
    Report(label.c_str(), script.size(), RunScript(script, std::chrono::seconds(1)));
  }

  // Names are set in lower case and read in upper case; each read of "value" adds 5 to found, so
  // found / 5 counts the reads that returned it.
  for (int n : {10'000, variables}) {
    auto processor = std::make_shared<norvo::TQuilboScriptLanguageCommon>();
    norvo::TQuilboRESTBOProcessor request(processor, nullptr);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) request.SetVariable("attr" + std::to_string(i), "value");
    std::size_t found = 0;
    for (int i = 0; i < n; ++i) found += request.Variable("ATTR" + std::to_string(i)).size();
    std::printf("%-44s %7.3f s (%zu values read back)\n",
                (std::to_string(n) + " request variables set and read").c_str(), Seconds(start), found / 5);
  }
  return 0;
}
