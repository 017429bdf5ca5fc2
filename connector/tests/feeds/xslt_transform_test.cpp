#include "feeds/xslt_transform.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/connector_test_environment.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

using testing::ReadWholeFile;
using testing::WriteFileBytes;

const char* kItemsToProducts = R"(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" indent="no"/>
  <xsl:template match="/InventoryItems">
    <Products><xsl:for-each select="InventoryItem"><P alu="{ATT[@id='ALU']}"><xsl:value-of select="ATT[@id='Description1']"/></P></xsl:for-each></Products>
  </xsl:template>
</xsl:stylesheet>
)";

// A batch file as the service writes it: ANSI code page (Windows-1252), no declaration.
const std::string kBatch =
    "<InventoryItems><InventoryItem><ATT id='ALU'>A-1</ATT><ATT id='Description1'>Caf\xE9 &amp; Cr\xE8me</ATT>"
    "</InventoryItem>\r\n</InventoryItems>";

TEST(XsltTransform, TransformsAnAnsiBatchFileInPlace) {
  testing::TempDir dir;
  WriteFileBytes(dir.file("b.xml"), kBatch);
  WriteFileBytes(dir.file("t.xslt"), kItemsToProducts);
  TransformXSLTFile(dir.file("b.xml"), dir.file("b.xml"), dir.file("t.xslt"));
  EXPECT_EQ(ReadWholeFile(dir.file("b.xml")), "<Products><P alu=\"A-1\">Caf\xE9 &amp; Cr\xE8me</P></Products>");
  EXPECT_FALSE(fs::exists(dir.file("b.xml.xslt-tmp")));
}

TEST(XsltTransform, AFailingStepLeavesTheBatchFileAsItWas) {
  testing::TempDir dir;
  WriteFileBytes(dir.file("good.xslt"), kItemsToProducts);
  WriteFileBytes(dir.file("broken.xslt"), "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
                                 "<xsl:template match='/'><xsl:value-of select='(('/></xsl:template></xsl:stylesheet>");
  WriteFileBytes(dir.file("notxml.xslt"), "this is no stylesheet");
  const std::string csv = "\"ALU\",\"UPC\"\r\n\"A-1\",\"123\"\r\n";
  struct Case {
    const char* name;
    std::string source;
    std::string stylesheet;
  } cases[] = {
      {"broken stylesheet", kBatch, dir.file("broken.xslt")},
      {"stylesheet that is no XML", kBatch, dir.file("notxml.xslt")},
      {"missing stylesheet", kBatch, dir.file("missing.xslt")},
      {"CSV source", csv, dir.file("good.xslt")},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir.file("b.xml"), c.source);
    EXPECT_THROW(TransformXSLTFile(dir.file("b.xml"), dir.file("b.xml"), c.stylesheet), std::exception) << c.name;
    EXPECT_EQ(ReadWholeFile(dir.file("b.xml")), c.source) << c.name;
    EXPECT_FALSE(fs::exists(dir.file("b.xml.xslt-tmp"))) << c.name;
  }
}

TEST(XsltTransform, AStylesheetCannotWriteFiles) {
  testing::TempDir dir;
  WriteFileBytes(dir.file("b.xml"), kBatch);
  const std::string escape = dir.file("written-by-stylesheet.txt");
  WriteFileBytes(dir.file("w.xslt"),
        "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
        "xmlns:exsl='http://exslt.org/common' extension-element-prefixes='exsl'>"
        "<xsl:template match='/'><exsl:document href='" + escape + "' method='text'>owned</exsl:document>"
        "<out/></xsl:template></xsl:stylesheet>");
  EXPECT_THROW(TransformXSLTFile(dir.file("b.xml"), dir.file("b.xml"), dir.file("w.xslt")), EXSLTTransformError);
  EXPECT_FALSE(fs::exists(escape));
  EXPECT_EQ(ReadWholeFile(dir.file("b.xml")), kBatch);
}

}  // namespace
}  // namespace norvo
