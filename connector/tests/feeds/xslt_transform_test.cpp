#include "feeds/xslt_transform.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "feeds/stylesheet_access.h"
#include "foundation/ansi_codepage.h"
#include "foundation/logging.h"
#include "foundation/paths_and_flags.h"
#include "foundation/registry.h"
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

// The first line of XML the stylesheet step writes in the ANSI code page.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n";

// A batch file as the service writes it: ANSI code page (Windows-1252), no declaration.
const std::string kBatch =
    "<InventoryItems><InventoryItem><ATT id='ALU'>A-1</ATT><ATT id='Description1'>Caf\xE9 &amp; Cr\xE8me</ATT>"
    "</InventoryItem>\r\n</InventoryItems>";

TEST(XsltTransform, TransformsAnAnsiBatchFileInPlace) {
  testing::TempDir dir;
  WriteFileBytes(dir.file("b.xml"), kBatch);
  WriteFileBytes(dir.file("t.xslt"), kItemsToProducts);
  TransformXSLTFile(dir.file("b.xml"), dir.file("b.xml"), dir.file("t.xslt"));
  EXPECT_EQ(ReadWholeFile(dir.file("b.xml")),
            kDeclaration + "<Products><P alu=\"A-1\">Caf\xE9 &amp; Cr\xE8me</P></Products>");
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

// The batch folder may be written by the service's group: a link put in place of the batch file
// must not make the step read what it points to into a file the service then sends.
TEST(XsltTransform, ALinkInPlaceOfTheBatchFileIsRefusedAndNothingBehindItIsRead) {
  testing::TempDir dir;
  testing::TempDir elsewhere;
  const std::string secret =
      "<InventoryItems><InventoryItem><ATT id='ALU'>root-only</ATT><ATT id='Description1'>secret</ATT>"
      "</InventoryItem></InventoryItems>";
  WriteFileBytes(elsewhere.file("secret.xml"), secret);
  WriteFileBytes(dir.file("t.xslt"), kItemsToProducts);
  fs::create_symlink(elsewhere.file("secret.xml"), dir.file("b.xml"));
  try {
    TransformXSLTFile(dir.file("b.xml"), dir.file("b.xml"), dir.file("t.xslt"));
    ADD_FAILURE() << "the link was followed";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Message(), "Unable to open \"" + dir.file("b.xml") + "\" for reading: \"" + dir.file("b.xml") +
                               "\" is not a regular file");
  }
  EXPECT_TRUE(fs::is_symlink(dir.file("b.xml")));
  EXPECT_FALSE(fs::exists(dir.file("b.xml.xslt-tmp")));
  EXPECT_EQ(ReadWholeFile(elsewhere.file("secret.xml")), secret);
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

// The files the stylesheet step writes are in the ANSI code page; XML output begins with the
// declaration of that code page, and the bytes of the values stay as they are.
TEST(XsltTransform, XmlOutputDeclaresTheCodePageItIsWrittenIn) {
  testing::TempDir dir;
  const auto style = [](const std::string& AOutput, const std::string& ABody) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>" + AOutput +
           "<xsl:template match='/'>" + ABody + "</xsl:template></xsl:stylesheet>";
  };
  const std::string value = "<xsl:value-of select=\"//ATT[@id='Description1']\"/>";
  const std::string ascii = "<xsl:value-of select=\"//ATT[@id='ALU']\"/>";
  const std::string html = "<html><head><title>t</title></head><body>" + value + "</body></html>";
  struct Case {
    const char* name;
    std::string codePage;
    std::string stylesheet;
    std::string expected;
  } cases[] = {
      {"no xsl:output", "WINDOWS-1252", style("", "<d>" + value + "</d>"),
       kDeclaration + "<d>Caf\xE9 &amp; Cr\xE8me</d>\n"},
      {"xml asking for UTF-8", "WINDOWS-1252", style("<xsl:output method='xml' encoding='UTF-8'/>", "<d>" + value + "</d>"),
       kDeclaration + "<d>Caf\xE9 &amp; Cr\xE8me</d>\n"},
      {"standalone", "WINDOWS-1252", style("<xsl:output standalone='yes'/>", "<d>" + ascii + "</d>"),
       "<?xml version=\"1.0\" encoding=\"windows-1252\" standalone=\"yes\"?>\n<d>A-1</d>\n"},
      {"declaration omitted, ASCII output", "WINDOWS-1252", style("<xsl:output omit-xml-declaration='yes'/>", "<d>" + ascii + "</d>"),
       "<d>A-1</d>\n"},
      // As the stylesheet says, whatever the data: the partner's reader is told the code page otherwise.
      {"declaration omitted, output beyond ASCII", "WINDOWS-1252",
       style("<xsl:output omit-xml-declaration='yes'/>", "<d>" + value + "</d>"), "<d>Caf\xE9 &amp; Cr\xE8me</d>\n"},
      {"declaration omitted, standalone", "WINDOWS-1252",
       style("<xsl:output omit-xml-declaration='yes' standalone='yes'/>", "<d>" + value + "</d>"),
       "<d>Caf\xE9 &amp; Cr\xE8me</d>\n"},
      {"declaration asked for", "WINDOWS-1252",
       style("<xsl:output omit-xml-declaration='no'/>", "<d>" + ascii + "</d>"), kDeclaration + "<d>A-1</d>\n"},
      {"text", "WINDOWS-1252", style("<xsl:output method='text'/>", value), "Caf\xE9 & Cr\xE8me"},
      {"text without method", "WINDOWS-1252", style("", ascii + ";" + value), "A-1;Caf\xE9 &amp; Cr\xE8me\n"},
      {"nothing", "WINDOWS-1252", style("", ""), ""},
      {"another code page", "ISO-8859-15", style("", "<d>" + value + "</d>"),
       "<?xml version=\"1.0\" encoding=\"iso-8859-15\"?>\n<d>Caf\xE9 &amp; Cr\xE8me</d>\n"},
      {"UTF-8 code page", "UTF-8", style("", "<d>" + value + "</d>"), "<d>Caf\xC3\xA9 &amp; Cr\xC3\xA8me</d>\n"},
  };
  for (const auto& c : cases) {
    SetAnsiCodePage(c.codePage);
    WriteFileBytes(dir.file("b.xml"), Utf8ToAnsi(CharsetToUtf8(kBatch, "WINDOWS-1252")));
    WriteFileBytes(dir.file("t.xslt"), c.stylesheet);
    TransformXSLTFile(dir.file("b.xml"), dir.file("b.xml"), dir.file("t.xslt"));
    const std::string written = ReadWholeFile(dir.file("b.xml"));
    EXPECT_EQ(written, c.expected) << c.name;
    // XML a reader takes as it stands: with its declaration, or in ASCII or UTF-8 without one.
    const bool readable = written.rfind("<?xml", 0) == 0 || IsAscii(written) || c.codePage == "UTF-8";
    if (written.rfind("<", 0) == 0 && readable) {
      EXPECT_TRUE(testing::WellFormed(written)) << c.name;
    }
  }
  // HTML output is no XML: no XML declaration, and its meta element names the code page.
  SetAnsiCodePage("WINDOWS-1252");
  for (const std::string& output : {std::string("<xsl:output method='html'/>"), std::string()}) {
    WriteFileBytes(dir.file("b.xml"), kBatch);
    WriteFileBytes(dir.file("t.xslt"), style(output, html));
    TransformXSLTFile(dir.file("b.xml"), dir.file("b.xml"), dir.file("t.xslt"));
    const std::string written = ReadWholeFile(dir.file("b.xml"));
    EXPECT_EQ(written.find("<?xml"), std::string::npos) << written;
    EXPECT_NE(written.find("charset=windows-1252"), std::string::npos) << written;
    EXPECT_NE(written.find("<body>Caf\xE9 &amp; Cr\xE8me</body>"), std::string::npos) << written;
  }
  ResetAnsiCodePage();
}

// What a stylesheet may read: a program folder with the configuration and its companions, the
// settings, a file outside, and a stylesheet folder with its lookup tables.
class XsltReads : public ::testing::Test {
 protected:
  void SetUp() override {
    savedAppDir_ = AppDir;
    savedLogDir_ = LogDir;
    savedTraceLogDir_ = TraceLogDir;
    AppDir = app_;
    // The service's logs, as the service names them, and a trace log beside the stylesheets.
    LogDir = app_ + "logs/";
    TraceLogDir = styles_;
    setenv("PROGRAMDATA", (app_ + "data").c_str(), 1);
    setenv("NORVO_REGISTRY_ROOT", (root_.path() + "registry").c_str(), 1);
    ASSERT_TRUE(RegistryWriteString(SettingsKey, "SMTPPassword", "S3cret-Registry"));
    fs::create_directories(styles_ + "sub");
    fs::create_directories(app_ + "Batch");
    fs::create_directories(app_ + "logs");
    fs::create_directories(app_ + "data/BrevikSoftware/Corvane/Logs");
    for (const char* name : {"NorvoConnector.xml", "NorvoConnector.xml.bak", "NorvoConnector.xml.lock",
                             "NorvoConnector.xml.tmp", "NorvoConnector.xml.delivered-0123456789abcdef",
                             "known_hosts", "known_hosts.tmp-Ab12Cd", "Batch/OTHER_20261201_101010.xml",
                             "logs/Norvo9Service_20261201.log", "data/BrevikSoftware/Corvane/Logs/Norvo9Service_20261201.log"}) {
      WriteFileBytes(app_ + name, "<config><feed ftppassword='S3cret-Config'/></config>");
    }
    WriteFileBytes(styles_ + "breviklogger.log", "<s>S3cret-Trace</s>");
    WriteFileBytes(root_.file("secret.xml"), "<s>S3cret-Outside</s>");
    fs::permissions(root_.file("secret.xml"), fs::perms::owner_read | fs::perms::owner_write);
    WriteFileBytes(root_.file("registry/copy.xml"), "<s>S3cret-Registry</s>");
    WriteFileBytes(app_ + "outside.xsl", Templates("S3cret-Outside"));
    WriteFileBytes(styles_ + "lookup.xml", "<l><v>from-lookup</v></l>");
    WriteFileBytes(styles_ + "sub/deep.xml", "<l><v>from-deep</v></l>");
    WriteFileBytes(styles_ + "common.xsl", Templates("from-include"));
    WriteFileBytes(styles_ + "sub/base.xsl", Templates("from-import"));
    WriteFileBytes(styles_ + "lookup.dtd", "<!ENTITY who 'from-dtd'>");
    WriteFileBytes(styles_ + "typed.xml", "<!DOCTYPE l SYSTEM 'lookup.dtd'><l><v>&who;</v></l>");
  }
  void TearDown() override {
    AppDir = savedAppDir_;
    LogDir = savedLogDir_;
    TraceLogDir = savedTraceLogDir_;
    unsetenv("NORVO_REGISTRY_ROOT");
    unsetenv("PROGRAMDATA");
  }

  // A stylesheet whose named template "t" writes AText.
  static std::string Templates(const std::string& AText) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:template name='t'><i>" + AText + "</i></xsl:template></xsl:stylesheet>";
  }
  // A stylesheet that copies the document AHref into its output.
  static std::string CopyOf(const std::string& AHref) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:template match='/'><out><xsl:copy-of select=\"document('" + AHref + "')\"/></out></xsl:template>"
           "</xsl:stylesheet>";
  }
  // The same with AHref taken relative to the stylesheet's input.
  static std::string CopyOfBesideInput(const std::string& AHref) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:template match='/'><out><xsl:copy-of select=\"document('" + AHref + "', /)\"/></out></xsl:template>"
           "</xsl:stylesheet>";
  }
  // A stylesheet that includes or imports AHref and calls its template.
  static std::string Pulls(const std::string& AHow, const std::string& AHref) {
    return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
           "<xsl:" + AHow + " href='" + AHref + "'/>"
           "<xsl:template match='/'><out><xsl:call-template name='t'/></out></xsl:template></xsl:stylesheet>";
  }

  // Runs the stylesheet AText saved as AStylesheet on a batch file; the text of the result.
  std::string Transform(const std::string& AStylesheet, const std::string& AText) {
    WriteFileBytes(AStylesheet, AText);
    WriteFileBytes(batch_, kBatch);
    TransformXSLTFile(batch_, batch_, AStylesheet);
    return ReadWholeFile(batch_);
  }

  testing::TempDir root_;
  const std::string app_ = root_.path() + "app/";
  const std::string styles_ = app_ + "xslt/";
  const std::string batch_ = app_ + "Batch/b.xml";

 private:
  std::string savedAppDir_;
  std::string savedLogDir_;
  std::string savedTraceLogDir_;
};

TEST_F(XsltReads, AStylesheetReadsOnlyItsOwnFolderAndNeverTheConfigurationOrSettings) {
  fs::create_symlink(root_.file("secret.xml"), styles_ + "link.xml");
  fs::create_symlink("../NorvoConnector.xml", styles_ + "config-link.xml");
  fs::create_hard_link(app_ + "NorvoConnector.xml", styles_ + "hard.xml");
  WriteFileBytes(styles_ + "entity.xml", "<!DOCTYPE l [<!ENTITY e SYSTEM '../NorvoConnector.xml'>]><l>&e;</l>");
  WriteFileBytes(styles_ + "dtd.xml", "<!DOCTYPE l SYSTEM '" + root_.file("secret.xml") + "'><l/>");
  fs::create_hard_link(app_ + "Batch/OTHER_20261201_101010.xml", styles_ + "batch-copy.xml");
  fs::create_hard_link(app_ + "logs/Norvo9Service_20261201.log", styles_ + "log-copy.xml");
  fs::create_hard_link(app_ + "known_hosts", styles_ + "keys.xml");
  WriteFileBytes(root_.file("registry/SOFTWARE/BrevikSoftware/values.ini"), "<s>S3cret-Settings</s>");
  fs::create_hard_link(root_.file("registry/SOFTWARE/BrevikSoftware/values.ini"), styles_ + "settings.xml");
  struct Case {
    std::string stylesheet;  // where the stylesheet sits
    std::string text;        // what it does
    std::string named;       // the refusal names this file
  } cases[] = {
      {styles_ + "s.xsl", CopyOf(root_.file("secret.xml")), root_.file("secret.xml")},
      {styles_ + "s.xsl", CopyOf("file://" + root_.file("secret.xml")), root_.file("secret.xml")},
      {styles_ + "s.xsl", CopyOf("../NorvoConnector.xml"), app_ + "NorvoConnector.xml"},
      {styles_ + "s.xsl", CopyOf("sub/../../NorvoConnector.xml"), app_ + "NorvoConnector.xml"},
      {styles_ + "s.xsl", CopyOf("%2e%2e/NorvoConnector.xml"), app_ + "NorvoConnector.xml"},
      {app_ + "s.xsl", CopyOf("NorvoConnector.xml"), app_ + "NorvoConnector.xml"},
      {app_ + "s.xsl", CopyOf("../app/NorvoConnector.xml"), app_ + "NorvoConnector.xml"},
      {app_ + "s.xsl", CopyOf("NorvoConnector.xml.bak"), app_ + "NorvoConnector.xml.bak"},
      {app_ + "s.xsl", CopyOf("NorvoConnector.xml.lock"), app_ + "NorvoConnector.xml.lock"},
      {app_ + "s.xsl", CopyOf("NorvoConnector.xml.tmp"), app_ + "NorvoConnector.xml.tmp"},
      {app_ + "s.xsl", CopyOf("NorvoConnector.xml.delivered-0123456789abcdef"),
       app_ + "NorvoConnector.xml.delivered-0123456789abcdef"},
      {styles_ + "s.xsl", CopyOf("link.xml"), styles_ + "link.xml"},
      {styles_ + "s.xsl", CopyOf("config-link.xml"), styles_ + "config-link.xml"},
      {styles_ + "s.xsl", CopyOf("hard.xml"), styles_ + "hard.xml"},
      {root_.file("s.xsl"), CopyOf("registry/copy.xml"), root_.file("registry/copy.xml")},
      {styles_ + "s.xsl", CopyOf("entity.xml"), app_ + "NorvoConnector.xml"},
      {styles_ + "s.xsl", CopyOf("dtd.xml"), root_.file("secret.xml")},
      {styles_ + "s.xsl", Pulls("include", "../outside.xsl"), app_ + "outside.xsl"},
      {styles_ + "s.xsl", Pulls("import", app_ + "outside.xsl"), app_ + "outside.xsl"},
      // What the service writes, with the stylesheet in the program folder (as the demo has it):
      // another partner's batch file, its own input by name, a file that is not there (yet), the
      // input's folder through a path relative to the input, the host keys, the logs.
      {app_ + "s.xsl", CopyOf("Batch/OTHER_20261201_101010.xml"), app_ + "Batch/OTHER_20261201_101010.xml"},
      {app_ + "s.xsl", CopyOf("Batch/b.xml"), app_ + "Batch/b.xml"},
      {app_ + "s.xsl", CopyOf("Batch/C1_20261201_101011.xml"), app_ + "Batch/C1_20261201_101011.xml"},
      {app_ + "s.xsl", CopyOf("Batch/"), app_ + "Batch/"},
      {styles_ + "s.xsl", CopyOfBesideInput("OTHER_20261201_101010.xml"), app_ + "Batch/OTHER_20261201_101010.xml"},
      {app_ + "s.xsl", CopyOf("known_hosts"), app_ + "known_hosts"},
      {app_ + "s.xsl", CopyOf("known_hosts.tmp-Ab12Cd"), app_ + "known_hosts.tmp-Ab12Cd"},
      {app_ + "s.xsl", CopyOf("logs/Norvo9Service_20261201.log"), app_ + "logs/Norvo9Service_20261201.log"},
      {app_ + "s.xsl", CopyOf("data/BrevikSoftware/Corvane/Logs/Norvo9Service_20261201.log"),
       app_ + "data/BrevikSoftware/Corvane/Logs/Norvo9Service_20261201.log"},
      {styles_ + "s.xsl", CopyOf("breviklogger.log"), styles_ + "breviklogger.log"},
      // The same files under a second name beside the stylesheet.
      {styles_ + "s.xsl", CopyOf("batch-copy.xml"), styles_ + "batch-copy.xml"},
      {styles_ + "s.xsl", CopyOf("log-copy.xml"), styles_ + "log-copy.xml"},
      {styles_ + "s.xsl", CopyOf("keys.xml"), styles_ + "keys.xml"},
      {styles_ + "s.xsl", CopyOf("settings.xml"), styles_ + "settings.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stylesheet + ": " + c.text);
    WriteFileBytes(c.stylesheet, c.text);
    WriteFileBytes(batch_, kBatch);
    try {
      TransformXSLTFile(batch_, batch_, c.stylesheet);
      ADD_FAILURE() << "the read was not refused";
    } catch (const EXSLTTransformError& e) {
      EXPECT_NE(e.Message().find("the stylesheet may not read \"" + c.named), std::string::npos) << e.Message();
    }
    EXPECT_EQ(ReadWholeFile(batch_), kBatch);
    for (const auto& name : testing::FileNames(app_ + "Batch")) {
      if (name != "OTHER_20261201_101010.xml") {
        EXPECT_EQ(ReadWholeFile(app_ + "Batch/" + name).find("S3cret"), std::string::npos) << name;
      }
    }
  }
}

TEST_F(XsltReads, LookupTablesAndIncludesBesideTheStylesheetKeepWorking) {
  const std::string s = styles_ + "s.xsl";
  EXPECT_EQ(Transform(s, CopyOf("lookup.xml")), kDeclaration + "<out><l><v>from-lookup</v></l></out>\n");
  EXPECT_EQ(Transform(s, CopyOf("sub/deep.xml")), kDeclaration + "<out><l><v>from-deep</v></l></out>\n");
  EXPECT_EQ(Transform(s, CopyOf(styles_ + "lookup.xml")), kDeclaration + "<out><l><v>from-lookup</v></l></out>\n");
  EXPECT_EQ(Transform(s, CopyOf("typed.xml")), kDeclaration + "<out><l><v>from-dtd</v></l></out>\n");
  EXPECT_EQ(Transform(s, Pulls("include", "common.xsl")), kDeclaration + "<out><i>from-include</i></out>\n");
  EXPECT_EQ(Transform(s, Pulls("import", "sub/base.xsl")), kDeclaration + "<out><i>from-import</i></out>\n");
  // A stylesheet in the program folder reads what lies below it, but not the configuration.
  EXPECT_EQ(Transform(app_ + "s.xsl", CopyOf("xslt/lookup.xml")), kDeclaration + "<out><l><v>from-lookup</v></l></out>\n");
  // The stylesheet the configuration names may be a link to a shared one: it reads beside the link.
  WriteFileBytes(root_.file("shared.xsl"), CopyOf("lookup.xml"));
  fs::create_symlink(root_.file("shared.xsl"), styles_ + "linked.xsl");
  WriteFileBytes(batch_, kBatch);
  TransformXSLTFile(batch_, batch_, styles_ + "linked.xsl");
  EXPECT_EQ(ReadWholeFile(batch_), kDeclaration + "<out><l><v>from-lookup</v></l></out>\n");
  // A folder name with blanks and letters beyond ASCII.
  const std::string spaced = app_ + "My Styles \xC3\xA9/";
  fs::create_directories(spaced);
  WriteFileBytes(spaced + "lookup.xml", "<l><v>from-spaced</v></l>");
  EXPECT_EQ(Transform(spaced + "s.xsl", CopyOf("lookup.xml")), kDeclaration + "<out><l><v>from-spaced</v></l></out>\n");
  // A lookup table that is not there reads as nothing, as before, also in a folder that is not there.
  EXPECT_EQ(Transform(s, CopyOf("missing.xml")), kDeclaration + "<out/>\n");
  EXPECT_EQ(Transform(s, CopyOf("local/overrides.xml")), kDeclaration + "<out/>\n");
  EXPECT_EQ(Transform(s, CopyOf("local/deeper/overrides.xml")), kDeclaration + "<out/>\n");
  EXPECT_EQ(Transform(app_ + "s.xsl", CopyOf("local/overrides.xml")), kDeclaration + "<out/>\n");
  // A folder whose name begins like the service's is the stylesheet's own.
  fs::create_directories(app_ + "Batch-tables");
  WriteFileBytes(app_ + "Batch-tables/t.xml", "<l><v>from-batch-tables</v></l>");
  EXPECT_EQ(Transform(app_ + "s.xsl", CopyOf("Batch-tables/t.xml")),
            kDeclaration + "<out><l><v>from-batch-tables</v></l></out>\n");
}

// A stylesheet that calls document() on every row pays for the checks once: each path is decided
// when it is first named, and what is read then is the very file decided on.
TEST_F(XsltReads, EachPathIsDecidedOncePerTransform) {
  const std::string lookup = styles_ + "lookup.xml";
  const std::string late = styles_ + "late.xml";
  std::string content;
  {
    TStylesheetAccess access(styles_ + "s.xsl", app_);
    EXPECT_TRUE(access.MayRead(lookup));
    EXPECT_TRUE(access.MayRead(late));
    // A link to the configuration put in place of the table after it was decided on is not read.
    fs::remove(lookup);
    fs::create_symlink("../NorvoConnector.xml", lookup);
    EXPECT_TRUE(access.MayRead(lookup));
    EXPECT_EQ(access.Read(lookup, content), TStylesheetAccess::TReadResult::Refused);
    EXPECT_EQ(content.find("S3cret"), std::string::npos);
    EXPECT_EQ(access.Refused(), std::vector<std::string>{lookup});
    // A table that was not there stays so for this transform.
    WriteFileBytes(late, "<l><v>late</v></l>");
    EXPECT_EQ(access.Read(late, content), TStylesheetAccess::TReadResult::Missing);
  }
  // The next transform decides afresh.
  TStylesheetAccess next(styles_ + "s.xsl", app_);
  EXPECT_FALSE(next.MayRead(lookup));
  EXPECT_EQ(next.Read(late, content), TStylesheetAccess::TReadResult::Read);
  EXPECT_EQ(content, "<l><v>late</v></l>");
}

}  // namespace
}  // namespace norvo
