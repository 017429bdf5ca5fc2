#include "connector/config_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/atomic_file.h"
#include "connector/config_model.h"
#include "foundation/ansi_codepage.h"
#include "foundation/date_time.h"
#include "foundation/exception.h"
#include "foundation/secret_mask.h"
#include "foundation/service_account.h"
#include "foundation/string_utils.h"
#include "testsupport/as_user.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

namespace fs = std::filesystem;

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size()) out += "\r\n";
  }
  return out;
}

std::string ReadBytes(const std::string& path) { return ReadWholeFile(path); }

void WriteBytes(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << bytes;
  ::chmod(path.c_str(), mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> kGlobalDefaults = {
    "<config ",
    "  sleepbegin=\"0.000000\"",
    "  sleepend=\"0.000000\"",
    "  lastquerydatetime=\"0.000000\"",
    "  dbhostname=\"\"",
    "  oracledelay=\"0\"",
    "  notifyonstartup=\"False\"",
    "  restartondatabaseissues=\"False\"",
    "  debug=\"False\"",
    "  loglevel=\"0\"",
    "  >",
    "  <feeds>",
};

// The identities the byte-for-byte files give their feeds.
const std::string kFirstFeedId = "0123456789abcdef0123456789abcdef";
const std::string kSecondFeedId = "fedcba9876543210fedcba9876543210";

std::vector<std::string> DefaultFeedLines(const std::string& tablename = "", const std::string& identity = kFirstFeedId) {
  return {
      "    <feed ",
      "      enabled=\"False\"",
      "      tablename=\"" + tablename + "\"",
      "      breakfileonday=\"False\"",
      "      zipfilebeforetransmit=\"False\"",
      "      description=\"\"",
      "      filter=\"0\"",
      "      breakfileonsubsidiary=\"False\"",
      "      breakfileonstore=\"False\"",
      "      schedtype=\"0\"",
      "      scaninterval=\"0\"",
      "      format=\"0\"",
      "      includecsvheaders=\"False\"",
      "      runimmediate=\"False\"",
      "      xmldataformat=\"0\"",
      "      xsltfilename=\"\"",
      "      clientids=\"\"",
      "      chunkexport=\"False\"",
      "      chunksize=\"10000\"",
      "      ftphost=\"\"",
      "      ftpusername=\"\"",
      "      ftppassword=\"\"",
      "      ftpdirectory=\"\"",
      "      sftp=\"False\"",
      "      restendpoint=\"\"",
      "      lastrun=\"12/30/1899 00:00:00\"",
      "      vrgupload=\"False\"",
      "      excludenullnodes=\"False\"",
      "      renumtenderseq=\"False\"",
      "      notifyonbeginend=\"False\"",
      "      notifyonftpproblems=\"False\"",
      "      notifyonftpsuccess=\"False\"",
      "      filenamespec=\"[CLIENTID]_[DATE]_[TIME]\"",
      "      customsql=\"\"",
      "      customsingulartag=\"\"",
      "      custompluraltag=\"\"",
      "      feedid=\"" + identity + "\"",
      "      >",
      "      <days ",
      "        day0=\"\"",
      "        day1=\"\"",
      "        day2=\"\"",
      "        day3=\"\"",
      "        day4=\"\"",
      "        day5=\"\"",
      "        day6=\"\"",
      "        />",
      "      <attributes>",
      "      </attributes>",
      "      <customcolumns>",
      "      </customcolumns>",
      "    </feed>",
  };
}

std::string DefaultFeedFile() {
  std::vector<std::string> lines = kGlobalDefaults;
  for (const auto& l : DefaultFeedLines()) lines.push_back(l);
  lines.push_back("  </feeds>");
  lines.push_back("</config>");
  return Lines(lines);
}

// A configuration with every stored setting away from its default.
void FillEverything(TConfig& config) {
  config.SleepBegin = 0.9375;
  config.SleepEnd = 0.25;
  config.LastQueryDatetime = 45000.5;
  config.DBHostName = "db.local";
  config.OracleDelay = 120;
  config.NotifyOnStartup = true;
  config.RestartOnDatabaseIssues = true;
  config.Debug = true;
  config.LogLevel = 5;

  TFeedConfig& f = config.AddFeed();
  f.Enabled = true;
  f.Tablename = "Custom SQL";
  f.BreakFileOnDay = true;
  f.ZipFileBeforeTransmit = true;
  f.Description = "Caf\xC3\xA9 & <Bar> \"quoted\" 'x'";
  f.Filter = ftByModifiedDatetime;
  f.BreakFileOnSubsidiary = true;
  f.BreakFileOnStore = true;
  f.SchedType = stTimes;
  f.ScanInterval = 15;
  f.Format = etXSLT;
  f.IncludeCSVHeaders = true;
  f.RunImmediate = true;
  f.XMLDataFormat = xtAttributes;
  f.XSLTFilename = "/opt/norvo/t.xsl";
  f.ClientIDs.Add("1.3=ABC");
  f.ClientIDs.Add("1.4=A;B");
  f.ClientIDs.Add("2.1=say \"hi\"");
  f.ChunkExport = true;
  f.ChunkSize = 500;
  f.FTPHost = "ftp.example.com";
  f.FTPUsername = "user";
  f.FTPPassword = "p&ss<\"word>";
  f.FTPDirectory = "/in";
  f.SFTP = true;
  f.RESTEndpoint = "https://h.example/x?a=1&b=2";
  f.LastRun = EncodeDateTime(2024, 3, 4, 13, 5, 9, 0);
  f.VRGUpload = true;
  f.ExcludeNullNodes = true;
  f.RenumTenderSeq = true;
  f.NotifyOnBeginEnd = true;
  f.NotifyOnFTPProblems = true;
  f.NotifyOnFTPSuccess = true;
  f.FileNameSpec = "[DESCRIPTION]_[DATE]";
  f.CustomSQL = "select a -- first\r\nfrom b\r\nwhere c > 1";
  f.CustomSingularTag = "row";
  f.CustomPluralTag = "rows";
  f.Identity = kFirstFeedId;
  f.Days[0][0] = 0.375;
  f.Days[0][1] = 0.75;
  f.Days[3][0] = 0.5;
  f.Attributes.Add("Cust Id", "id", 1);
  TAttributeConfig& addresses = f.Attributes.Add("Addresses", "", 2);
  addresses.SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  addresses.SubresourceAttributes->Add("Zip", "postcode", 1);
  TAttributeConfig& phones = addresses.SubresourceAttributes->Add("Phones", "", 0);
  phones.SubresourceAttributes = std::make_unique<TAttributeConfigList>();
  phones.SubresourceAttributes->Add("Number", "", 0);
  f.Attributes.Add("EMail", "mail", 0);
  f.CustomColumns.Add("COL_A", "a");
  f.CustomColumns.Add("COL&B", "b<");

  TFeedConfig& second = config.AddFeed();
  second.Tablename = "Inventory";
  second.Identity = kSecondFeedId;
}

std::string EverythingFile() {
  std::vector<std::string> lines = {
      "<config ",
      "  sleepbegin=\"0.937500\"",
      "  sleepend=\"0.250000\"",
      "  lastquerydatetime=\"45000.500000\"",
      "  dbhostname=\"db.local\"",
      "  oracledelay=\"120\"",
      "  notifyonstartup=\"True\"",
      "  restartondatabaseissues=\"True\"",
      "  debug=\"True\"",
      "  loglevel=\"5\"",
      "  >",
      "  <feeds>",
      "    <feed ",
      "      enabled=\"True\"",
      "      tablename=\"Custom SQL\"",
      "      breakfileonday=\"True\"",
      "      zipfilebeforetransmit=\"True\"",
      "      description=\"Caf\xE9 &amp; &lt;Bar&gt; &quot;quoted&quot; &apos;x&apos;\"",
      "      filter=\"1\"",
      "      breakfileonsubsidiary=\"True\"",
      "      breakfileonstore=\"True\"",
      "      schedtype=\"1\"",
      "      scaninterval=\"15\"",
      "      format=\"3\"",
      "      includecsvheaders=\"True\"",
      "      runimmediate=\"True\"",
      "      xmldataformat=\"1\"",
      "      xsltfilename=\"/opt/norvo/t.xsl\"",
      "      clientids=\"1.3=ABC;&quot;1.4=A;B&quot;;&quot;2.1=say &quot;&quot;hi&quot;&quot;&quot;\"",
      "      chunkexport=\"True\"",
      "      chunksize=\"500\"",
      "      ftphost=\"ftp.example.com\"",
      "      ftpusername=\"user\"",
      "      ftppassword=\"p&amp;ss&lt;&quot;word&gt;\"",
      "      ftpdirectory=\"/in\"",
      "      sftp=\"True\"",
      "      restendpoint=\"https://h.example/x?a=1&amp;b=2\"",
      "      lastrun=\"03/04/2024 13:05:09\"",
      "      vrgupload=\"True\"",
      "      excludenullnodes=\"True\"",
      "      renumtenderseq=\"True\"",
      "      notifyonbeginend=\"True\"",
      "      notifyonftpproblems=\"True\"",
      "      notifyonftpsuccess=\"True\"",
      "      filenamespec=\"[DESCRIPTION]_[DATE]\"",
      "      customsql=\"select a -- first",  // the line breaks stay raw inside the value
      "from b",
      "where c &gt; 1\"",
      "      customsingulartag=\"row\"",
      "      custompluraltag=\"rows\"",
      "      feedid=\"" + kFirstFeedId + "\"",
      "      >",
      "      <days ",
      "        day0=\"0.375000000;0.750000000;\"",
      "        day1=\"\"",
      "        day2=\"\"",
      "        day3=\"0.500000000;\"",
      "        day4=\"\"",
      "        day5=\"\"",
      "        day6=\"\"",
      "        />",
      "      <attributes>",
      "        <attribute name=\"Cust Id\" alias=\"id\" order=\"1\" />",
      "        <attribute name=\"Addresses\" alias=\"\" order=\"2\">",
      "          <subresource>",
      "            <attributes>",
      "              <attribute name=\"Zip\" alias=\"postcode\" order=\"1\" />",
      "              <attribute name=\"Phones\" alias=\"\" order=\"0\">",
      "                <subresource>",
      "                  <attributes>",
      "                    <attribute name=\"Number\" alias=\"\" order=\"0\" />",
      "                  </attributes>",
      "                </subresource>",
      "              </attribute>",
      "            </attributes>",
      "          </subresource>",
      "        </attribute>",
      "        <attribute name=\"EMail\" alias=\"mail\" order=\"0\" />",
      "      </attributes>",
      "      <customcolumns>",
      "        <customcolumn name=\"COL_A\" alias=\"a\"  />",
      "        <customcolumn name=\"COL&amp;B\" alias=\"b&lt;\"  />",
      "      </customcolumns>",
      "    </feed>",
  };
  for (const auto& l : DefaultFeedLines("Inventory", kSecondFeedId)) lines.push_back(l);
  lines.push_back("  </feeds>");
  lines.push_back("</config>");
  return Lines(lines);
}

class ConfigFileTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  std::string path_ = dir_.file(ConfigFileName);
};

TEST_F(ConfigFileTest, DefaultFeedIsWrittenByteForByteAndReadsBack) {
  TConfig config;
  config.AddFeed().Identity = kFirstFeedId;
  config.SaveToFile(path_);
  EXPECT_EQ(ReadBytes(path_), DefaultFeedFile());

  TConfig loaded;
  loaded.LoadFromFile(path_);
  EXPECT_TRUE(loaded.SameSettings(config));
  ASSERT_EQ(loaded.Feeds.Count(), 1);
  EXPECT_EQ(loaded.Feeds[0].Identity, kFirstFeedId);
  EXPECT_EQ(loaded.Feeds[0].Owner(), &loaded);
}

TEST_F(ConfigFileTest, EverySettingIsWrittenByteForByteInTheAnsiCodePageAndReadsBack) {
  TConfig config;
  FillEverything(config);
  config.SaveToFile(path_);
  EXPECT_EQ(ReadBytes(path_), EverythingFile());

  TConfig loaded;
  loaded.LoadFromFile(path_);
  EXPECT_TRUE(loaded.SameSettings(config));
  const TFeedConfig& f = loaded.Feeds[0];
  EXPECT_EQ(f.Description, config.Feeds[0].Description);
  EXPECT_EQ(f.FTPPassword, "p&ss<\"word>");
  EXPECT_EQ(f.CustomSQL, "select a -- first\r\nfrom b\r\nwhere c > 1");
  ASSERT_EQ(f.ClientIDs.Count(), 3);
  EXPECT_EQ(f.ClientIDs[1], "1.4=A;B");
  EXPECT_EQ(f.ClientIDs.ValueFromIndex(2), "say \"hi\"");
  ASSERT_NE(f.Attributes[1].SubresourceAttributes, nullptr);
  const TAttributeConfigList& sub = *f.Attributes[1].SubresourceAttributes;
  ASSERT_EQ(sub.Count(), 2);
  ASSERT_NE(sub[1].SubresourceAttributes, nullptr);
  EXPECT_EQ((*sub[1].SubresourceAttributes)[0].AttributeName, "Number");
  EXPECT_EQ(f.Attributes[0].SubresourceAttributes, nullptr);

  // Saving what was read gives the same bytes again.
  const std::string again = dir_.file("again.xml");
  loaded.SaveToFile(again);
  EXPECT_EQ(ReadBytes(again), ReadBytes(path_));
}

TEST_F(ConfigFileTest, StreamsCarryTheSameAnsiBytes) {
  TConfig config;
  FillEverything(config);
  std::stringstream stream;
  config.SaveToStream(stream);
  EXPECT_EQ(stream.str(), EverythingFile());
  TConfig loaded;
  loaded.LoadFromStream(stream);
  EXPECT_TRUE(loaded.SameSettings(config));
}

TEST_F(ConfigFileTest, AbsentAttributesTakeTheReaderDefaults) {
  TConfig config;
  config.LoadFromText("<config><feeds><feed/></feeds></config>");
  EXPECT_EQ(config.SleepBegin, 0.0);
  EXPECT_EQ(config.SleepEnd, 0.0);
  EXPECT_EQ(config.OracleDelay, 120);
  EXPECT_EQ(config.LogLevel, 9);
  EXPECT_FALSE(config.Debug);
  ASSERT_EQ(config.Feeds.Count(), 1);
  const TFeedConfig& f = config.Feeds[0];
  EXPECT_EQ(f.ChunkSize, 0);  // the reader's default, not the model's 10000
  EXPECT_EQ(f.FileNameSpec, "[CLIENTID]_[DATE]_[TIME]");
  EXPECT_EQ(f.LastRun, 0.0);
  EXPECT_EQ(f.ClientIDs.Count(), 0);
  EXPECT_TRUE(f.Attributes.Empty());
  EXPECT_TRUE(f.CustomColumns.Empty());
  for (const auto& day : f.Days)
    for (TDateTime slot : day) EXPECT_EQ(slot, -1.0);
}

// Each feed has an identity, kept in the file. A feed the file gives none (a file written without
// them, by hand or by an earlier version), one of another form, or the second feed with the same
// one (copied in a text editor) is given one that every reader of the same file gives it alike.
TEST_F(ConfigFileTest, EachFeedHasAnIdentityThatEveryReaderOfTheFileGivesAlike) {
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    const char* Name;
    std::string Feeds;
    std::vector<std::string> Kept;  // per feed: the identity read, or "" for one given
  };
  const std::vector<Case> cases = {
      {"written without identities, twins among them",
       "<feed description=\"P\"/><feed description=\"P\"/><feed description=\"Q\"/>",
       {"", "", ""}},
      {"kept, in lower case", "<feed description=\"P\" feedid=\"" + upper + "\"/>", {LowerCase(upper)}},
      {"not an identity", "<feed description=\"P\" feedid=\"12\"/><feed feedid=\"\"/>", {"", ""}},
      {"copied in a text editor",
       "<feed description=\"P\" feedid=\"" + kFirstFeedId + "\"/><feed description=\"P\" feedid=\"" + kFirstFeedId +
           "\"/>",
       {kFirstFeedId, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string text = "<config><feeds>" + c.Feeds + "</feeds></config>";
    TConfig first, second;
    first.LoadFromText(text);
    second.LoadFromText(text);
    ASSERT_EQ(first.Feeds.Count(), static_cast<int>(c.Kept.size()));
    for (int i = 0; i < first.Feeds.Count(); ++i) {
      const std::string& identity = first.Feeds[i].Identity;
      EXPECT_TRUE(IsFeedIdentity(identity) && identity == LowerCase(identity)) << identity;
      if (!c.Kept[static_cast<std::size_t>(i)].empty()) {
        EXPECT_EQ(identity, c.Kept[static_cast<std::size_t>(i)]);
      }
      EXPECT_EQ(second.Feeds[i].Identity, identity) << "feed " << i;
      for (int j = 0; j < i; ++j) EXPECT_NE(first.Feeds[j].Identity, identity) << "feeds " << j << " and " << i;
    }
    // Written and read back, each feed keeps the identity it was given.
    TConfig again;
    again.LoadFromText(first.SaveToXML());
    for (int i = 0; i < first.Feeds.Count(); ++i) EXPECT_EQ(again.Feeds[i].Identity, first.Feeds[i].Identity);
  }
  // A feed given an identity keeps it whatever its run state, and whatever is deleted before it.
  TConfig before, after;
  before.LoadFromText(
      "<config><feeds><feed description=\"P\"/><feed description=\"Q\" lastrun=\"01/02/2024 03:04:05\"/>"
      "</feeds></config>");
  after.LoadFromText(
      "<config><feeds><feed description=\"Q\" runimmediate=\"True\" lastrun=\"02/03/2024 04:05:06\"/>"
      "</feeds></config>");
  EXPECT_EQ(after.Feeds[0].Identity, before.Feeds[1].Identity);
  // A new feed has an identity of its own; a copy has its source's.
  TConfig config;
  TFeedConfig& one = config.AddFeed();
  TFeedConfig& other = config.AddFeed();
  EXPECT_TRUE(IsFeedIdentity(one.Identity));
  EXPECT_NE(one.Identity, other.Identity);
  TFeedConfig copy;
  copy.Assign(one);
  EXPECT_EQ(copy.Identity, one.Identity);
}

TEST_F(ConfigFileTest, BooleanTextsFollowTheFirstCharacterRule) {
  struct Case {
    const char* text;
    bool value;
  };
  const std::vector<Case> cases = {{"True", true},   {"true", true},   {"Yes", true},  {"y", true},
                                   {"1", true},      {"-1", true},     {"T0", true},   {"False", false},
                                   {"0", false},     {"no", false},    {"2", false},   {"-2", false},
                                   {" True", false}, {"", false}};
  for (const auto& c : cases) {
    TConfig config;
    config.LoadFromText(std::string("<config debug=\"") + c.text + "\"><feeds><feed enabled=\"" + c.text +
                        "\" sftp=\"" + c.text + "\"/></feeds></config>");
    EXPECT_EQ(config.Debug, c.value) << c.text;
    EXPECT_EQ(config.Feeds[0].Enabled, c.value) << c.text;
    EXPECT_EQ(config.Feeds[0].SFTP, c.value) << c.text;
  }
}

TEST_F(ConfigFileTest, SleepWindowValues) {
  struct Case {
    const char* attr;
    double value;
  };
  const std::vector<Case> cases = {{"", 0.0},
                                   {"sleepbegin=\"1000000\"", -1.0},
                                   {"sleepbegin=\"999999\"", 999999.0},
                                   {"sleepbegin=\"-1.000000\"", -1.0},
                                   {"sleepbegin=\"0.937500\"", 0.9375},
                                   {"sleepbegin=\"0,937500\"", 0.9375}};
  for (const auto& c : cases) {
    TConfig config;
    config.LoadFromText(std::string("<config ") + c.attr + "><feeds/></config>");
    EXPECT_EQ(config.SleepBegin, c.value) << c.attr;
  }
  // No window (-1) is written so that it reads back as no window.
  TConfig none;
  none.SleepBegin = -1;
  none.SleepEnd = -1;
  const std::string text = none.SaveToXML();
  EXPECT_NE(text.find("sleepbegin=\"-1.000000\""), std::string::npos);
  TConfig back;
  back.LoadFromText(text);
  EXPECT_EQ(back.SleepBegin, -1.0);
  EXPECT_EQ(back.SleepEnd, -1.0);
}

TEST_F(ConfigFileTest, WeekdaySlotsAreCompactedAndReadWithTheirRules) {
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.Days[0][0] = 0.25;
  f.Days[0][2] = 0.5;  // slot 1 left empty
  f.Days[6][9] = 0.125;
  const std::string text = config.SaveToXML();
  EXPECT_NE(text.find("day0=\"0.250000000;0.500000000;\""), std::string::npos);
  EXPECT_NE(text.find("day6=\"0.125000000;\""), std::string::npos);
  TConfig back;
  back.LoadFromText(text);
  const auto& days = back.Feeds[0].Days;
  EXPECT_EQ(days[0][0], 0.25);
  EXPECT_EQ(days[0][1], 0.5);
  EXPECT_EQ(days[0][2], -1.0);
  EXPECT_EQ(days[6][0], 0.125);

  // Blanks around ";" are skipped, "," is a decimal separator, a day of blanks has no times, and
  // values beyond the tenth are ignored. (A part that is no number is refused, see
  // ABadNumberNamesTheFileTheFeedAndTheAttribute.)
  TConfig loose;
  loose.LoadFromText(
      "<config><feeds><feed><days day1=\" 0.5;  0,75 ; \" day3=\"  \" "
      "day2=\"0.01;0.02;0.03;0.04;0.05;0.06;0.07;0.08;0.09;0.1;0.11;\"/></feed></feeds></config>");
  const auto& d = loose.Feeds[0].Days;
  EXPECT_EQ(d[1][0], 0.5);
  EXPECT_EQ(d[1][1], 0.75);
  EXPECT_EQ(d[1][2], -1.0);
  EXPECT_DOUBLE_EQ(d[2][9], 0.1);
  EXPECT_EQ(d[0][0], -1.0);
  EXPECT_EQ(d[3][0], -1.0);

  // A time that is not exact in binary keeps the file's nine decimals.
  TConfig half;
  half.AddFeed().Days[2][0] = EncodeTime(8, 30, 0, 0);
  TConfig halfBack;
  halfBack.LoadFromText(half.SaveToXML());
  EXPECT_NEAR(halfBack.Feeds[0].Days[2][0], EncodeTime(8, 30, 0, 0), 1e-9);
}

// Six decimals of a day are a few hundredths of a second off most times ("0.270833" is
// 06:29:59.97): every time of the file reads back as the second that was written.
TEST_F(ConfigFileTest, EveryTimeOfDayReadsBackAsTheMinuteWritten) {
  for (int minute = 0; minute < 24 * 60; ++minute) {
    const TDateTime written = EncodeTime(minute / 60, minute % 60, 0, 0);
    TConfig config;
    config.SleepBegin = written;
    config.SleepEnd = EncodeTime(minute / 60, minute % 60, 59, 0);
    config.LastQueryDatetime = EncodeDateTime(2024, 3, 9, minute / 60, minute % 60, 0, 0);
    config.AddFeed().Days[3][0] = written;
    TConfig back;
    back.LoadFromText(config.SaveToXML());
    ASSERT_EQ(back.SleepBegin, written) << FormatDateTime("hh:nn", written);
    ASSERT_EQ(back.SleepEnd, config.SleepEnd) << FormatDateTime("hh:nn:ss", config.SleepEnd);
    ASSERT_EQ(back.LastQueryDatetime, config.LastQueryDatetime) << FormatDateTime("hh:nn", written);
    ASSERT_EQ(back.Feeds[0].Days[3][0], written) << FormatDateTime("hh:nn", written);
  }
  // Weekday times written with six decimals by hand (or by an older writer) too.
  TConfig hand;
  hand.LoadFromText(
      "<config sleepbegin=\"0.270833\" sleepend=\"0.048611\"><feeds><feed>"
      "<days day1=\"0.270833;0.048611;\"/></feed></feeds></config>");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", hand.SleepBegin), "06:30:00");
  EXPECT_EQ(FormatDateTime("hh:nn:ss", hand.SleepEnd), "01:10:00");
  EXPECT_EQ(hand.Feeds[0].Days[1][0], EncodeTime(6, 30, 0, 0));
  EXPECT_EQ(hand.Feeds[0].Days[1][1], EncodeTime(1, 10, 0, 0));
  // The file keeps its format: what is written again is what was read.
  const std::string again = hand.SaveToXML();
  EXPECT_NE(again.find("sleepbegin=\"0.270833\""), std::string::npos);
  EXPECT_NE(again.find("day1=\"0.270833333;0.048611111;\""), std::string::npos);
}

// A time of day read to the nearest second stays on its day: 23:59:59.5 and later are 23:59:59,
// never midnight (the start of the same day). Negative times keep their sign and are written back
// as the file had them.
TEST_F(ConfigFileTest, ATimeOfDayReadToTheSecondStaysOnItsDay) {
  struct Case {
    const char* text;
    const char* time;     // the time of day read
    const char* sleep;    // written back as a sleep time (six decimals)
    const char* slot;     // written back as a slot (nine decimals)
  } cases[] = {
      {"0.999995", "23:59:59", "0.999988", "0.999988426"},
      {"0.99999999", "23:59:59", "0.999988", "0.999988426"},
      {"0.999988", "23:59:59", "0.999988", "0.999988426"},
      {"0.270891", "06:30:05", "0.270891", "0.270891204"},
      {"-0.25", "06:00:00", "-0.250000", "-0.250000000"},
      {"-0.9999999", "23:59:59", "-0.999988", "-0.999988426"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TConfig config;
    config.LoadFromText(std::string("<config sleepbegin=\"") + c.text + "\" sleepend=\"" + c.text +
                        "\"><feeds><feed><days day3=\"" + c.text + ";\"/></feed></feeds></config>");
    for (const TDateTime value : {config.SleepBegin, config.SleepEnd, config.Feeds[0].Days[3][0]}) {
      EXPECT_EQ(FormatDateTime("mm/dd/yyyy hh:nn:ss", value), std::string("12/30/1899 ") + c.time);
      EXPECT_EQ(std::trunc(value), 0.0);
    }
    const std::string text = config.SaveToXML();
    EXPECT_NE(text.find(std::string("sleepbegin=\"") + c.sleep + "\""), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("day3=\"") + c.slot + ";\""), std::string::npos) << text;
  }
}

TEST_F(ConfigFileTest, LastRunIsReadWithItsOwnPattern) {
  struct Case {
    const char* text;
    TDateTime value;
  };
  const std::vector<Case> cases = {
      {"03/04/2024 13:05:09", EncodeDateTime(2024, 3, 4, 13, 5, 9, 0)},  // March 4, never April 3
      {"12/31/2023 23:59:59", EncodeDateTime(2023, 12, 31, 23, 59, 59, 0)},
      {"12/30/1899 00:00:00", 0.0},
  };
  for (const auto& c : cases) {
    TConfig config;
    config.LoadFromText(std::string("<config><feeds><feed lastrun=\"") + c.text + "\"/></feeds></config>");
    EXPECT_EQ(config.Feeds[0].LastRun, c.value) << c.text;
  }
}

TEST_F(ConfigFileTest, UnreadableLastRunStartsFromZeroAndKeepsTheRest) {
  testing::LogCapture log("ConfigTest");
  TConfig config;
  config.LoadFromText(
      "<config><feeds><feed description=\"Stores\" lastrun=\"31/12/2023 10:00:00\" scaninterval=\"7\" "
      "tablename=\"Invoice\"/><feed lastrun=\"yesterday\"/></feeds></config>");
  ASSERT_EQ(config.Feeds.Count(), 2);
  EXPECT_EQ(config.Feeds[0].LastRun, 0.0);
  EXPECT_EQ(config.Feeds[0].ScanInterval, 7);
  EXPECT_EQ(config.Feeds[0].Tablename, "Invoice");
  EXPECT_EQ(config.Feeds[1].LastRun, 0.0);
  const std::string text = log.Text();
  EXPECT_NE(text.find(" WARNING |TConfig.LoadFromXML"), std::string::npos) << text;
  EXPECT_NE(text.find("Feed \"Stores\": lastrun value \"31/12/2023 10:00:00\" is not a date and time"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("lastrun value \"yesterday\""), std::string::npos) << text;
}

TEST_F(ConfigFileTest, MultiLineCustomSqlSurvivesSaveAndLoad) {
  const std::string sql =
      "-- stores of the region\r\nselect store_no, -- the number\r\n\tname\r\nfrom store\r\n"
      "where name like '%a%' -- \"quoted\" & <tagged>\r\n\r\n";
  TConfig config;
  TFeedConfig& f = config.AddFeed();
  f.CustomSQL = sql;
  f.Description = "two\r\nlines\tand a tab";
  config.SaveToFile(path_);
  TConfig loaded;
  loaded.LoadFromFile(path_);
  EXPECT_EQ(loaded.Feeds[0].CustomSQL, sql);
  EXPECT_EQ(loaded.Feeds[0].Description, "two\r\nlines\tand a tab");

  // Line ends of other tools (LF alone, CR alone) become CR LF.
  TConfig other;
  other.LoadFromText("<config><feeds><feed customsql=\"select 1 -- a\nfrom dual\rwhere 1=1\"/></feeds></config>");
  EXPECT_EQ(other.Feeds[0].CustomSQL, "select 1 -- a\r\nfrom dual\r\nwhere 1=1");
}

TEST_F(ConfigFileTest, RestEndpointAndCustomSqlAreDecodedOnceMore) {
  TConfig config;
  config.LoadFromText(
      "<config><feeds><feed restendpoint=\"http://h/?a=1&amp;amp;b=2\" customsql=\"a &amp;lt; b\" "
      "description=\"x &amp;amp; y\"/></feeds></config>");
  EXPECT_EQ(config.Feeds[0].RESTEndpoint, "http://h/?a=1&b=2");
  EXPECT_EQ(config.Feeds[0].CustomSQL, "a < b");
  EXPECT_EQ(config.Feeds[0].Description, "x &amp; y");
}

TEST_F(ConfigFileTest, EveryElementInsideFeedsIsAFeedAndCommentsAreSkipped) {
  TConfig config;
  config.LoadFromText(
      "<!-- saved by hand -->\r\n<?note keep?>\r\n<config>\r\n  <!-- global -->\r\n  <feeds>\r\n"
      "    <!-- old feed -->\r\n    <feed tablename=\"Customer\">\r\n      <!-- in a feed -->\r\n"
      "      <attributes><!-- none yet --><attribute name=\"a\" order=\"1\"/></attributes>\r\n"
      "      <customcolumns><!-- c --></customcolumns>\r\n    </feed>\r\n"
      "    <other enabled=\"True\"/>\r\n  </feeds>\r\n</config>");
  ASSERT_EQ(config.Feeds.Count(), 2);
  EXPECT_EQ(config.Feeds[0].Tablename, "Customer");
  EXPECT_EQ(config.Feeds[0].Attributes.Count(), 1);
  EXPECT_EQ(config.Feeds[0].CustomColumns.Count(), 0);
  EXPECT_TRUE(config.Feeds[1].Enabled);
  // Written back, the comments are gone and no phantom feed appears.
  TConfig again;
  again.LoadFromText(config.SaveToXML());
  EXPECT_EQ(again.Feeds.Count(), 2);
}

TEST_F(ConfigFileTest, HandEditedFilesAreReadInTheEncodingTheyName) {
  const std::string body = "<config><feeds><feed description=\"Caf%s\"/></feeds></config>";
  auto text = [&](const std::string& e) {
    std::string t = body;
    t.replace(t.find("%s"), 2, e);
    return t;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + text("\xC3\xA9")},
      {"byte-order mark and comment", "\xEF\xBB\xBF<!-- by hand -->\r\n" + text("\xC3\xA9")},
      {"declared UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + text("\xC3\xA9")},
      {"declared utf-8 in single quotes", "<?xml version='1.0' encoding='utf-8'?>\n" + text("\xC3\xA9")},
      {"declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + text("\xE9")},
      {"declaration without encoding: ANSI", "<?xml version=\"1.0\"?>" + text("\xE9")},
      {"no declaration: ANSI", text("\xE9")},
  };
  for (const auto& c : cases) {
    WriteBytes(path_, c.bytes);
    TConfig config;
    ASSERT_NO_THROW(config.LoadFromFile(path_)) << c.name;
    ASSERT_EQ(config.Feeds.Count(), 1) << c.name;
    EXPECT_EQ(config.Feeds[0].Description, "Caf\xC3\xA9") << c.name;
  }
}

// Every character of every value survives a load and a save: the file is written in the form it
// was read in (byte-order mark, declaration, charset) while that holds every value, so an ANSI
// file keeps its bytes, the five that Windows-1252 leaves undefined too.
TEST_F(ConfigFileTest, EveryCharacterSurvivesASaveInTheFormTheFileWasReadIn) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string declaredUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const std::string declaredLatin1 = "<?xml version='1.0' encoding='ISO-8859-1' standalone='yes'?>";
  const std::string sklad = "\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4 \xE6\x9D\xB1\xE4\xBA\xAC";  // "Склад 東京"
  const std::string parol = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";                 // "пароль"
  struct Case {
    const char* Name;
    const char* CodePage;
    std::string Head;         // what the file read has before "<config"
    std::string Description;  // the bytes of the description and of the password in that file
    std::string Read;         // what they read as
    std::string SavedHead;    // what the saved file has before "<config "
  } cases[] = {
      {"ANSI, with the undefined bytes", "WINDOWS-1252", "", "Caf\xE9 \x81\x8D\x8F\x90\x9D \x80",
       "Caf\xC3\xA9 \xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D \xE2\x82\xAC", ""},
      {"ANSI in another code page", "WINDOWS-1251", "", "\xD1\xEA\xEB\xE0\xE4 \x98",
       "\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4 \xC2\x98", ""},
      {"byte-order mark", "WINDOWS-1252", bom, sklad + " " + parol, sklad + " " + parol, bom},
      {"byte-order mark, values the code page holds", "WINDOWS-1252", bom, "Caf\xC3\xA9", "Caf\xC3\xA9", bom},
      {"byte-order mark and declaration", "WINDOWS-1252", bom + declaredUtf8 + "\n", sklad, sklad,
       bom + declaredUtf8 + "\r\n"},
      {"declared UTF-8", "WINDOWS-1252", declaredUtf8 + "\n<!-- by hand -->\n", sklad, sklad, declaredUtf8 + "\r\n"},
      {"declared ISO-8859-1", "WINDOWS-1252", declaredLatin1, "Caf\xE9 \x80", "Caf\xC3\xA9 \xC2\x80",
       declaredLatin1 + "\r\n"},
  };
  for (const auto& c : cases) {
    SetAnsiCodePage(c.CodePage);
    WriteBytes(path_, c.Head + "<config><feeds><feed description=\"" + c.Description + "\" ftppassword=\"" +
                          c.Description + "\"/></feeds></config>");
    TConfig config;
    ASSERT_NO_THROW(config.LoadFromFile(path_)) << c.Name;
    ASSERT_EQ(config.Feeds.Count(), 1) << c.Name;
    EXPECT_EQ(config.Feeds[0].Description, c.Read) << c.Name;
    EXPECT_EQ(config.Feeds[0].FTPPassword, c.Read) << c.Name;
    config.SaveToFile(path_);
    const std::string saved = ReadBytes(path_);
    EXPECT_EQ(saved.substr(0, c.SavedHead.size() + 8), c.SavedHead + "<config ") << c.Name;
    EXPECT_NE(saved.find("description=\"" + c.Description + "\""), std::string::npos) << c.Name;
    EXPECT_NE(saved.find("ftppassword=\"" + c.Description + "\""), std::string::npos) << c.Name;
    // What was saved reads as it was read, and saves to the same bytes again.
    TConfig again;
    again.LoadFromFile(path_);
    EXPECT_TRUE(again.SameSettings(config)) << c.Name;
    again.SaveToFile(path_);
    EXPECT_EQ(ReadBytes(path_), saved) << c.Name;
  }
  ResetAnsiCodePage();
}

// A value the file's charset cannot hold makes the file UTF-8 after a byte-order mark, which both
// programs read: never a "?" or a look-alike. Once read in UTF-8, the file stays UTF-8.
TEST_F(ConfigFileTest, AValueTheCodePageCannotHoldMakesTheFileUtf8WithAByteOrderMark) {
  SetAnsiCodePage("WINDOWS-1252");
  const std::string bom = "\xEF\xBB\xBF";
  const std::string sklad = "\xD0\xA1\xD0\xBA\xD0\xBB\xD0\xB0\xD0\xB4 \xE6\x9D\xB1\xE4\xBA\xAC";
  const struct {
    const char* Name;
    std::string Head;       // before "<config" in the file read
    std::string SavedHead;  // before "<config " in the saved file
  } cases[] = {
      {"no file read", "", bom},
      {"ANSI", "", bom},
      {"declared ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
       bom + "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"},
  };
  for (const auto& c : cases) {
    TConfig config;
    if (std::string(c.Name) == "no file read") {
      config.AddFeed();
    } else {
      WriteBytes(path_, c.Head + "<config><feeds><feed description=\"Caf\xE9\"/></feeds></config>");
      config.LoadFromFile(path_);
    }
    config.Feeds[0].Description = "Caf\xC3\xA9 " + sklad;
    config.Feeds[0].FTPPassword = "\xE2\x89\xA4";  // less-than or equal, never "<="
    config.SaveToFile(path_);
    const std::string saved = ReadBytes(path_);
    EXPECT_EQ(saved.substr(0, c.SavedHead.size() + 8), c.SavedHead + "<config ") << c.Name;
    EXPECT_NE(saved.find("description=\"Caf\xC3\xA9 " + sklad + "\""), std::string::npos) << c.Name;
    TConfig back;
    back.LoadFromFile(path_);
    EXPECT_EQ(back.Feeds[0].Description, "Caf\xC3\xA9 " + sklad) << c.Name;
    EXPECT_EQ(back.Feeds[0].FTPPassword, "\xE2\x89\xA4") << c.Name;
    // Every value fits the code page again: the file stays UTF-8.
    back.Feeds[0].Description = "Caf\xC3\xA9";
    back.Feeds[0].FTPPassword = "secret";
    back.SaveToFile(path_);
    EXPECT_EQ(ReadBytes(path_).substr(0, c.SavedHead.size() + 8), c.SavedHead + "<config ") << c.Name;
    EXPECT_NE(ReadBytes(path_).find("description=\"Caf\xC3\xA9\""), std::string::npos) << c.Name;
  }
  ResetAnsiCodePage();
}

// A declared charset that writes markup otherwise than ASCII does (UTF-7 writes "<" as "+ADw-")
// would hide its own declaration from the next read: the file becomes UTF-8 instead.
TEST_F(ConfigFileTest, AFileWhoseEncodingWouldNotReadBackIsWrittenInUtf8) {
  WriteBytes(path_, "<?xml version='1.0' encoding='UTF-7'?>\n<config><feeds><feed description=\"Stock\"/></feeds></config>");
  TConfig config;
  config.LoadFromFile(path_);
  ASSERT_EQ(config.Feeds.Count(), 1);
  EXPECT_EQ(config.Feeds[0].Description, "Stock");
  config.SaveToFile(path_);
  const std::string head = "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n<config ";
  EXPECT_EQ(ReadBytes(path_).substr(0, head.size()), head);
  TConfig back;
  back.LoadFromFile(path_);
  EXPECT_TRUE(back.SameSettings(config));
}

TEST_F(ConfigFileTest, ABadNumberNamesTheFileTheFeedAndTheAttribute) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"<config><feeds><feed description=\"Stock\" chunksize=\"ten\"/></feeds></config>",
       "feed 1 (\"Stock\"): attribute chunksize holds \"ten\", which is not a whole number"},
      {"<config><feeds><feed/><feed description=\"B\"><attributes><attribute name=\"ALU\" order=\"1.5\"/>"
       "</attributes></feed></feeds></config>",
       "feed 2 (\"B\"), attribute \"ALU\": attribute order holds \"1.5\", which is not a whole number"},
      {"<config loglevel=\"high\"><feeds/></config>",
       "the config element: attribute loglevel holds \"high\", which is not a whole number"},
      {"<config sleepbegin=\"22:00\"><feeds/></config>",
       "the config element: attribute sleepbegin holds \"22:00\", which is not a number"},
      // numbers beyond any date the program can represent
      {"<config sleepbegin=\"1e300\"><feeds/></config>",
       "the config element: attribute sleepbegin holds \"1e300\", which is outside the dates the program can "
       "represent"},
      {"<config sleepend=\"-1e300\"><feeds/></config>",
       "the config element: attribute sleepend holds \"-1e300\", which is outside the dates the program can "
       "represent"},
      {"<config lastquerydatetime=\"1e300\"><feeds/></config>",
       "the config element: attribute lastquerydatetime holds \"1e300\", which is outside the dates the program "
       "can represent"},
      {"<config><feeds><feed description=\"Stock\"><days day2=\"0.5;1e300\"/></feed></feeds></config>",
       "feed 1 (\"Stock\"), days: attribute day2 holds \"1e300\", which is outside the dates the program can "
       "represent"},
      // a weekday time that is no number, as a sleep time: never a midnight slot
      {"<config><feeds><feed description=\"Stock\"><days day0=\"NaN\"/></feed></feeds></config>",
       "feed 1 (\"Stock\"), days: attribute day0 holds \"NaN\", which is not a number"},
      {"<config><feeds><feed/><feed description=\"Stock\"><days day1=\"0.25\" day2=\"0.5;abc;0.75\"/></feed>"
       "</feeds></config>",
       "feed 2 (\"Stock\"), days: attribute day2 holds \"abc\", which is not a number"},
      {"<config><feeds><feed description=\"Stock\"><days day4=\"0.25;;0.5\"/></feed></feeds></config>",
       "feed 1 (\"Stock\"), days: attribute day4 holds \"0.25;;0.5\", whose time 2 is empty"},
      {"<config><feeds><feed description=\"Stock\"><days day0=\"-1e300\"/></feed></feeds></config>",
       "feed 1 (\"Stock\"), days: attribute day0 holds \"-1e300\", which is outside the dates the program can "
       "represent"},
      {"<config lastquerydatetime=\"2958467\"><feeds/></config>",
       "the config element: attribute lastquerydatetime holds \"2958467\", which is outside the dates the "
       "program can represent"},
  };
  for (const auto& c : cases) {
    WriteBytes(path_, c.text);
    TConfig config;
    try {
      config.LoadFromFile(path_);
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const EConfigError& e) {
      EXPECT_EQ(e.Message(), "Configuration file \"" + path_ + "\": " + c.expected);
      EXPECT_EQ(e.Message().find("INTERNAL ERROR"), std::string::npos);
    }
  }
}

TEST_F(ConfigFileTest, AFailedLoadLeavesTheConfigurationAsItWas) {
  TConfig config;
  FillEverything(config);
  config.CurrentFeedIndex = 1;
  TConfig reference;
  FillEverything(reference);

  struct Case {
    const char* name;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"malformed number in the second feed",
       "<config loglevel=\"2\"><feeds><feed tablename=\"A\"/><feed scaninterval=\"15x\"/><feed/></feeds></config>"},
      {"malformed order of an attribute",
       "<config><feeds><feed><attributes><attribute name=\"a\" order=\"x\"/></attributes></feed></feeds></config>"},
      {"no feeds element", "<config loglevel=\"3\" debug=\"False\"/>"},
      {"only a comment", "<!-- saved by hand -->"},
      {"not well-formed", "<config><feeds><feed></feeds>"},
      {"empty text", ""},
  };
  for (const auto& c : cases) {
    EXPECT_ANY_THROW(config.LoadFromText(c.text)) << c.name;
    EXPECT_TRUE(config.SameSettings(reference)) << c.name;
    EXPECT_EQ(config.Feeds.Count(), 2) << c.name;
    EXPECT_EQ(config.Feeds[0].Owner(), &config) << c.name;
  }
  EXPECT_EQ(config.CurrentFeedIndex, 1);

  try {
    config.LoadFromText(cases[0].text);
    FAIL() << "no exception";
  } catch (const EConfigError& e) {
    EXPECT_EQ(e.Message(), "feed 2 (\"\"): attribute scaninterval holds \"15x\", which is not a whole number");
  }

  // A missing file raises and changes nothing either.
  EXPECT_THROW(config.LoadFromFile(dir_.file("missing.xml")), EInOutError);
  EXPECT_TRUE(config.SameSettings(reference));
}

TEST_F(ConfigFileTest, SavingKeepsThePreviousBytesAsBackupWithOwnerOnlyModes) {
  // A previous file readable by everybody, with bytes that are no configuration at all.
  const std::string previous = "previous \xFF bytes\r\nnot even XML";
  WriteBytes(path_, previous, 0644);
  TConfig config;
  FillEverything(config);
  config.SaveToFile(path_);
  EXPECT_EQ(ReadBytes(path_ + ".bak"), previous);
  EXPECT_EQ(ReadBytes(path_), EverythingFile());
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_EQ(ModeOf(path_ + ".bak"), 0600u);

  // A second save keeps the first save's bytes as the backup.
  config.Feeds[0].Description = "second";
  config.SaveToFile(path_);
  EXPECT_EQ(ReadBytes(path_ + ".bak"), EverythingFile());
  EXPECT_EQ(FolderEntries(dir_.path()), (std::vector<std::string>{ConfigFileName, std::string(ConfigFileName) + ".bak"}));

  // The first save into an empty folder leaves no backup.
  testing::TempDir fresh;
  config.SaveToFile(fresh.file(ConfigFileName));
  EXPECT_EQ(FolderEntries(fresh.path()), (std::vector<std::string>{ConfigFileName}));
  EXPECT_EQ(ModeOf(fresh.file(ConfigFileName)), 0600u);
}

TEST_F(ConfigFileTest, ASaveThatCannotWriteRaisesAndLeavesTheFileAlone) {
  TConfig config;
  config.AddFeed();
  EXPECT_THROW(config.SaveToFile(dir_.file("no/such/folder/") + ConfigFileName), EInOutError);
  EXPECT_TRUE(FolderEntries(dir_.path()).empty());
}

// Runs a save in a child process that dies at the given step, as a crash would.
void SaveAndDieAt(const TConfig& config, const std::string& path, TAtomicWriteStage stage) {
  static TAtomicWriteStage s_stage;
  s_stage = stage;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    SetAtomicWriteHook([](TAtomicWriteStage at, const std::string&) {
      if (at == s_stage) ::_exit(42);
    });
    try {
      config.SaveToFile(path);
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);
}

TEST_F(ConfigFileTest, ACrashBetweenWritingAndRenamingLeavesALoadableConfiguration) {
  TConfig old;
  old.AddFeed().Description = "old";
  old.SaveToFile(path_);
  const std::string oldBytes = ReadBytes(path_);

  TConfig next;
  FillEverything(next);
  for (TAtomicWriteStage stage : {TAtomicWriteStage::TempFileWritten, TAtomicWriteStage::BackupWritten}) {
    SaveAndDieAt(next, path_, stage);
    EXPECT_EQ(ReadBytes(path_), oldBytes);
    TConfig loaded;
    loaded.LoadFromFile(path_);
    EXPECT_TRUE(loaded.SameSettings(old));
  }
  // The next ordinary save goes through and replaces it.
  next.SaveToFile(path_);
  TConfig loaded;
  loaded.LoadFromFile(path_);
  EXPECT_TRUE(loaded.SameSettings(next));
  EXPECT_EQ(ReadBytes(path_ + ".bak"), oldBytes);
}

// Sets a file's modification time the given number of seconds back.
void MakeOlder(const std::string& path, int seconds) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
  const timespec times[2] = {{st.st_atime - seconds, 0}, {st.st_mtime - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST_F(ConfigFileTest, ASaveRemovesTheTempFilesOfEarlierCrashedSaves) {
  TConfig old;
  old.AddFeed().Description = "old";
  old.SaveToFile(path_);
  TConfig next;
  FillEverything(next);
  SaveAndDieAt(next, path_, TAtomicWriteStage::TempFileWritten);
  SaveAndDieAt(next, path_, TAtomicWriteStage::BackupWritten);
  std::vector<std::string> crashed;
  for (const std::string& name : FolderEntries(dir_.path()))
    if (name.rfind(std::string(ConfigFileName) + ".tmp-", 0) == 0) crashed.push_back(name);
  ASSERT_EQ(crashed.size(), 2u);
  const std::string bakTemp = std::string(ConfigFileName) + ".bak.tmp-Ab12Cd";  // died writing the backup
  WriteBytes(dir_.file(bakTemp), "half a backup");
  crashed.push_back(bakTemp);
  const int day = 24 * 60 * 60;
  for (const std::string& name : crashed) MakeOlder(dir_.file(name), day);

  // Kept: a temporary file of a save that may still be running, one still locked by its
  // writer, and names that are no temporary file of this configuration.
  const std::string fresh = std::string(ConfigFileName) + ".tmp-Fresh1";
  const std::string locked = std::string(ConfigFileName) + ".tmp-Lock01";
  const std::vector<std::string> others = {std::string(ConfigFileName) + ".tmp-toolong", "Other.xml.tmp-Abc123",
                                           std::string(ConfigFileName) + ".tmp-"};
  WriteBytes(dir_.file(fresh), "x");
  WriteBytes(dir_.file(locked), "x");
  MakeOlder(dir_.file(locked), day);
  for (const std::string& name : others) {
    WriteBytes(dir_.file(name), "x");
    MakeOlder(dir_.file(name), day);
  }
  const int lockFd = ::open(dir_.file(locked).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lockFd, 0);
  ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);

  next.SaveToFile(path_);
  ::close(lockFd);

  std::vector<std::string> expected = others;
  expected.insert(expected.end(), {ConfigFileName, std::string(ConfigFileName) + ".bak", fresh, locked});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(FolderEntries(dir_.path()), expected);
  TConfig loaded;
  loaded.LoadFromFile(path_);
  EXPECT_TRUE(loaded.SameSettings(next));
}

// The configuration's folder is the service's: a link its user plants under the configuration's
// name does not make root (the console, the configurator) read a file of root's; a link root
// made (an administrator keeping the file elsewhere) is followed, however it is written.
TEST_F(ConfigFileTest, RootReadsThroughNoLinkTheServiceUserMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root and a second system user";
  EnsureServiceAccount();
  const uid_t uid = ::getpwnam(ServiceAccountName)->pw_uid;
  const gid_t gid = *ServiceGroupId();
  ASSERT_EQ(::chown(dir_.path().c_str(), uid, gid), 0);
  ASSERT_EQ(::chmod(dir_.path().c_str(), 02770), 0);
  testing::TempDir outside;
  // Root's own file, readable by root only, and a configuration as far as the reader goes.
  const std::string secret = outside.file("root-only.xml");
  WriteBytes(secret, "<config loglevel=\"5\"><feeds/></config>", 0600);
  const std::string kept = outside.file("kept.xml");
  WriteBytes(kept, "<config loglevel=\"4\"><feeds/></config>", 0600);
  const std::string usersLink = dir_.file("users-link.xml");
  ASSERT_TRUE(testing::RunAsUser(uid, gid, [&] { return ::symlink(secret.c_str(), usersLink.c_str()) == 0; }));

  struct Case {
    const char* name;
    std::string target;  // of the link under the configuration's name, made by root or by the service's user
    bool byRoot;
    bool read;  // else refused, naming the link another user made
    std::string link;
  };
  const Case cases[] = {
      {"the service user's link to root's file", secret, false, false, path_},
      {"root's link, absolute", kept, true, true, ""},
      {"root's link, relative", "../" + fs::path(outside.path()).parent_path().filename().string() + "/kept.xml", true, true, ""},
      {"root's link to the service user's link", usersLink, true, false, usersLink},
  };
  for (const Case& c : cases) {
    ::unlink(path_.c_str());
    if (c.byRoot) {
      ASSERT_EQ(::symlink(c.target.c_str(), path_.c_str()), 0) << c.name;
    } else {
      const std::string& target = c.target;
      const std::string& link = path_;
      ASSERT_TRUE(testing::RunAsUser(uid, gid, [&] { return ::symlink(target.c_str(), link.c_str()) == 0; })) << c.name;
    }
    TConfig config;
    if (c.read) {
      ASSERT_NO_THROW(config.LoadFromFile(path_)) << c.name;
      EXPECT_EQ(config.LogLevel, 4) << c.name;
      continue;
    }
    try {
      config.LoadFromFile(path_);
      ADD_FAILURE() << c.name << ": root read the file the link points to (log level " << config.LogLevel << ")";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.Message(), "\"" + c.link + "\" is a link another user made; it is not read") << c.name;
    }
    EXPECT_THROW(ReadWholeFile(path_), EInOutError) << c.name;
  }
}

TEST(ConfigFileHelpersTest, ProtectAttributeWhitespaceTouchesOnlyQuotedValues) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"<a x=\"1\r\n2\">t\r\nu</a>", "<a x=\"1&#13;&#10;2\">t\r\nu</a>"},
      {"<a x='1\t2' y=\"it's\n\"/>", "<a x='1&#9;2' y=\"it's&#10;\"/>"},
      {"<!-- \"a\r\nb\" --><a/>", "<!-- \"a\r\nb\" --><a/>"},
      {"<a><![CDATA[\"x\ny\"]]></a>", "<a><![CDATA[\"x\ny\"]]></a>"},
      {"<?pi \"a\nb\"?><a/>", "<?pi \"a\nb\"?><a/>"},
      {"<a\nx=\"1\"\r\n/>", "<a\nx=\"1\"\r\n/>"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProtectAttributeWhitespace(c.in), c.out) << c.in;
}

TEST(ConfigFileHelpersTest, UrlPasswordsAreMasked) {
  struct Case {
    const char* in;
    const char* out;
  };
  const std::vector<Case> cases = {
      {"https://user:secret@host/path?q=1", "https://user:********@host/path?q=1"},
      {"ftp://user:p@ss@host", "ftp://user:********@host"},
      {"https://host/path?a=b:c@d", "https://host/path?a=b:c@d"},
      {"https://user@host/", "https://user@host/"},
      {"ftp.example.com", "ftp.example.com"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskSecrets(c.in), c.out) << c.in;
  EXPECT_EQ(MaskPassword(""), "");
  EXPECT_EQ(MaskPassword("x"), "********");
}

}  // namespace
}  // namespace norvo
