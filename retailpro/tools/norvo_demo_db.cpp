// norvo-demo-db: builds the embedded Retail Pro 9 demo database.
//
//   norvo-demo-db <file> [--items N] [--customers N] [--invoices N] [--seed N] [--no-seed-rows]
//                        [--no-local-upc] [--quiet]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "retailpro/demo_database.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: norvo-demo-db <file> [--items N] [--customers N] [--invoices N] [--seed N]\n"
               "                     [--no-seed-rows] [--no-local-upc] [--quiet]\n"
               "Builds the Retail Pro 9 demo database (SQLite) with N inventory items (default 60).\n"
               "Holds subsidiaries 1, 2; stores 1.1 1.2 2.1 2.2 (1.3 inactive); every 10th item, 12th customer "
               "inactive; seed rows near 01/31/2024 08:00 (unless --no-seed-rows).\n");
}

// Accepts only a whole decimal number that is not negative: "40" gives 40, while "4x" fails
// because end stops at 'x', "" fails on the empty text and "-3" fails on the sign.
bool Number(const char* text, long long& out) {
  char* end = nullptr;
  out = std::strtoll(text, &end, 10);
  return *text && *end == 0 && out >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  norvo::TDemoDatabaseOptions options;
  std::string file;
  bool quiet = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    long long n = 0;
    // Reads the option's number from the next argument and advances i past it, so "--items 40"
    // sets Items to 40 and the loop resumes after "40"; a missing or bad number prints the usage
    // and exits with status 2.
    auto value = [&](long long& out) {
      if (i + 1 >= argc || !Number(argv[i + 1], out)) {
        Usage();
        std::exit(2);
      }
      ++i;
    };
    if (a == "--items") {
      value(n);
      options.Items = n;
    } else if (a == "--customers") {
      value(n);
      options.Customers = n;
    } else if (a == "--invoices") {
      value(n);
      options.Invoices = n;
    } else if (a == "--seed") {
      value(n);
      options.Seed = static_cast<std::uint64_t>(n);
    } else if (a == "--no-seed-rows") {
      options.SeedRows = false;
    } else if (a == "--no-local-upc") {
      options.LocalUPC = false;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && file.empty()) {
      file = a;
    } else {
      Usage();
      return 2;
    }
  }
  // The file is required, so options alone end with status 2, the same as a bad option.
  if (file.empty()) {
    Usage();
    return 2;
  }
  try {
    const auto start = std::chrono::steady_clock::now();
    // The returned table and row-count pairs are printed one per line unless --quiet; the time on
    // the steady clock covers only the build.
    const auto counts = norvo::CreateDemoDatabase(file, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!quiet) {
      for (const auto& [table, rows] : counts) std::printf("%-22s %12lld\n", table.c_str(), static_cast<long long>(rows));
      std::printf("%s written in %.1f s\n", file.c_str(), seconds);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norvo-demo-db: %s\n", e.what());
    return 1;
  }
}
