// The stylesheet step on a large unchunked inventory batch file: the memory it holds against the
// file's size, and what a stylesheet that calls document() on every row costs against one that
// reads its lookup tables once.
//
//   xslt_step_bench [--rows N]
//
// The batch file (N rows, default 90007, 16 values a row in the inventory feed's own XML, about
// 500 bytes) and the stylesheets are written to a temporary folder laid out as the service's
// folder. Each transform runs in a child process of its own, so its peak resident size (VmHWM,
// after resetting the kernel's high-water mark) counts only the step: the peak is reported less
// the resident size before it, and as a multiple of the file's size.

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "feeds/xslt_transform.h"
#include "foundation/paths_and_flags.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The demo's stylesheet: each item as a product with its name and price.
const char* kProducts = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes"/>
  <xsl:template match="/InventoryItems">
    <Products>
      <xsl:for-each select="InventoryItem">
        <Product sku="{ATT[@id='ALU']}">
          <Name><xsl:value-of select="ATT[@id='Description1']"/></Name>
          <Price><xsl:value-of select="ATT[@id='Price']"/></Price>
        </Product>
      </xsl:for-each>
    </Products>
  </xsl:template>
</xsl:stylesheet>
)";

// The same with each item's department name looked up in a table beside the stylesheet, and an
// override in a table of a folder that is not there (no document), through document() calls on
// every row.
const char* kProductsWithLookup = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes"/>
  <xsl:template match="/InventoryItems">
    <Products>
      <xsl:for-each select="InventoryItem">
        <xsl:variable name="dept" select="ATT[@id='Dept']"/>
        <Product sku="{ATT[@id='ALU']}">
          <Name><xsl:value-of select="ATT[@id='Description1']"/></Name>
          <Price><xsl:value-of select="ATT[@id='Price']"/></Price>
          <Dept><xsl:value-of select="document('lookup/departments.xml')/d/e[@k=$dept]"/></Dept>
          <Override><xsl:value-of select="document('local/overrides.xml')/o/e[@k=$dept]"/></Override>
        </Product>
      </xsl:for-each>
    </Products>
  </xsl:template>
</xsl:stylesheet>
)";

// The same lookups with the tables read once into variables: the work of the lookups themselves.
const char* kProductsWithTable = R"xsl(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="yes"/>
  <xsl:variable name="departments" select="document('lookup/departments.xml')"/>
  <xsl:variable name="overrides" select="document('local/overrides.xml')"/>
  <xsl:template match="/InventoryItems">
    <Products>
      <xsl:for-each select="InventoryItem">
        <xsl:variable name="dept" select="ATT[@id='Dept']"/>
        <Product sku="{ATT[@id='ALU']}">
          <Name><xsl:value-of select="ATT[@id='Description1']"/></Name>
          <Price><xsl:value-of select="ATT[@id='Price']"/></Price>
          <Dept><xsl:value-of select="$departments/d/e[@k=$dept]"/></Dept>
          <Override><xsl:value-of select="$overrides/o/e[@k=$dept]"/></Override>
        </Product>
      </xsl:for-each>
    </Products>
  </xsl:template>
</xsl:stylesheet>
)xsl";

void Fail(const std::string& why) {
  std::fprintf(stderr, "xslt_step_bench: %s\n", why.c_str());
  std::exit(1);
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) Fail("cannot write " + path);
}

// A batch file of n inventory rows in the inventory feed's own XML (Windows-1252, no declaration).
long long WriteBatchFile(const std::string& path, long long n) {
  std::ofstream out(path, std::ios::binary);
  out << "<InventoryItems>";
  for (long long i = 0; i < n; ++i) {
    const std::string id = std::to_string(1000000 + i);
    out << "<InventoryItem><ATT id='Item Sid'>5" << id << "01</ATT><ATT id='SbsNo'>1</ATT>"
        << "<ATT id='UPC'>40" << id << "7</ATT><ATT id='ALU'>A" << id << "</ATT>"
        << "<ATT id='Description1'>Caf\xE9 mug " << i % 500 << "</ATT><ATT id='Description2'>350 ml</ATT>"
        << "<ATT id='Cost'>" << (i % 97) + 1 << ".25</ATT><ATT id='Price'>" << (i % 97) + 3 << ".99</ATT>"
        << "<ATT id='Dept'>D" << i % 40 << "</ATT><ATT id='Vend Code'>NWC</ATT>"
        << "<ATT id='Qty'>" << i % 13 << "</ATT><ATT id='Min Qty'>0</ATT><ATT id='Max Qty'>24</ATT>"
        << "<ATT id='Tax Code'>1</ATT><ATT id='Modified Date'>2026-12-01 10:10:10</ATT>"
        << "<ATT id='Active'>1</ATT></InventoryItem>\r\n";
  }
  out << "</InventoryItems>";
  out.close();
  if (!out) Fail("cannot write " + path);
  return static_cast<long long>(fs::file_size(path));
}

struct Outcome {
  double Seconds = 0;
  long BeforeKiB = 0;
  long PeakKiB = 0;
};

// Transforms a fresh copy of the batch file with the stylesheet in a child process.
Outcome TransformInChild(const std::string& batch, const std::string& stylesheet) {
  const std::string work = batch + ".work";
  fs::copy_file(batch, work, fs::copy_options::overwrite_existing);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) Fail("pipe");
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    Outcome o;
    norvo::bench::ResetPeakRSS();
    o.BeforeKiB = norvo::bench::StatusKiB("VmRSS:");
    const auto start = Clock::now();
    try {
      norvo::TransformXSLTFile(work, work, stylesheet);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "transform failed: %s\n", e.what());
      std::_Exit(2);
    }
    o.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    o.PeakKiB = norvo::bench::StatusKiB("VmHWM:");
    if (write(pipeFds[1], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) std::_Exit(3);
    std::_Exit(0);
  }
  close(pipeFds[1]);
  Outcome o;
  const bool got = read(pipeFds[0], &o, sizeof o) == static_cast<ssize_t>(sizeof o);
  close(pipeFds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !got) {
    Fail("the transform with " + stylesheet + " failed");
  }
  fs::remove(work);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  long long rows = 90007;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc) {
      rows = std::atoll(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--rows N]\n", argv[0]);
      return 2;
    }
  }
  char pattern[] = "/tmp/xslt-step-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) Fail("cannot make a temporary folder");
  const std::string folder = std::string(pattern) + "/";
  norvo::AppDir = folder;
  fs::create_directories(folder + "Batch");
  fs::create_directories(folder + "xslt/lookup");
  WriteText(folder + "xslt/products.xslt", kProducts);
  WriteText(folder + "xslt/products-lookup.xslt", kProductsWithLookup);
  WriteText(folder + "xslt/products-table.xslt", kProductsWithTable);
  std::string departments = "<d>";
  for (int i = 0; i < 40; ++i) departments += "<e k='D" + std::to_string(i) + "'>Department " + std::to_string(i) + "</e>";
  WriteText(folder + "xslt/lookup/departments.xml", departments + "</d>");

  const std::string batch = folder + "Batch/C1_20261201_101010-temp.xml";
  const long long bytes = WriteBatchFile(batch, rows);
  const double fileMiB = static_cast<double>(bytes) / (1024.0 * 1024.0);
  std::printf("batch file: %lld rows, %.1f MiB\n", rows, fileMiB);

  const Outcome plain = TransformInChild(batch, folder + "xslt/products.xslt");
  const double stepMiB = static_cast<double>(plain.PeakKiB - plain.BeforeKiB) / 1024.0;
  std::printf("stylesheet step: %.2f s, peak %.0f MiB above the %.0f MiB before it (%.1f times the file)\n",
              plain.Seconds, stepMiB, static_cast<double>(plain.BeforeKiB) / 1024.0, stepMiB / fileMiB);

  const Outcome table = TransformInChild(batch, folder + "xslt/products-table.xslt");
  const Outcome lookup = TransformInChild(batch, folder + "xslt/products-lookup.xslt");
  std::printf("with two lookup tables read once: %.2f s; read by document() calls on every row: %.2f s (%.2f times)\n",
              table.Seconds, lookup.Seconds, table.Seconds > 0 ? lookup.Seconds / table.Seconds : 0.0);
  fs::remove_all(folder);
  return 0;
}
