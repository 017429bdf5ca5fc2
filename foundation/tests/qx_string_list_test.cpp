/*
 * Tests TQXStringList, a string list whose lines may carry TObject pointers that it frees when it
 * owns them. The same file also tests foundation helpers: upper-casing lines, field kind and type
 * names, time-base conversion, program version values and database defaults. TTracked writes its
 * name to a shared vector when it is destroyed and can throw from its destructor, so the tests can
 * read the order of freeing and see how a failing free is handled.
 */
#include "foundation/qx_string_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/field_names.h"
#include "foundation/paths_and_flags.h"
#include "foundation/program_constants.h"
#include "foundation/string_utils.h"
#include "foundation/version_info.h"
#include "testsupport/temp_dir.h"

namespace norvo {
namespace {

// Records the order in which objects go; can be told to fail when freed.
class TTracked : public TObject {
 public:
  // FLog is held by reference and must outlive the object; each destruction appends FName to it.
  TTracked(std::vector<std::string>& ALog, std::string AName, bool AFail = false)
      : FLog(ALog), FName(std::move(AName)), FFail(AFail) {}
  // noexcept(false) lets the throw reach the list instead of ending the program; the name is
  // logged before the throw, so a failing object still shows in the log.
  ~TTracked() noexcept(false) override {
    FLog.push_back(FName);
    if (FFail) throw std::runtime_error("cannot go");
  }

 private:
  std::vector<std::string>& FLog;
  std::string FName;
  bool FFail;
};

TEST(QXStringList, ClearFreesOwnedObjectsLastLineFirst) {
  std::vector<std::string> freed;
  TQXStringList list;
  EXPECT_TRUE(list.OwnsObjects());
  list.AddObject("a", new TTracked(freed, "a"));
  list.Add("no object");
  list.AddObject("b", new TTracked(freed, "b"));
  list.AddObject("c", new TTracked(freed, "c"));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // Clear frees from the last line to the first and skips the line that has no object.
  EXPECT_EQ(freed, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(QXStringList, WithoutOwnershipObjectsOutliveClearAndDestruction) {
  std::vector<std::string> freed;
  TTracked a(freed, "a");
  TTracked b(freed, "b");
  {
    TQXStringList list;
    list.SetOwnsObjects(false);
    list.AddObject("a", &a);
    list.AddObject("b", &b);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    list.AddObject("b", &b);
    // Without ownership, neither Delete nor the list's destruction touches a or b; freeing them
    // would mean deleting objects that live on the stack.
    list.Delete(0);
    list.AddObject("a", &a);
  }
  EXPECT_TRUE(freed.empty());
}

TEST(QXStringList, DestructionFreesWhatIsStillOwned) {
  std::vector<std::string> freed;
  {
    TQXStringList list;
    list.AddObject("x", new TTracked(freed, "x"));
    list.AddObject("y", new TTracked(freed, "y"));
  }
  EXPECT_EQ(freed, (std::vector<std::string>{"y", "x"}));
}

TEST(QXStringList, DestructionGoesOnPastAnObjectThatFailsToGo) {
  std::vector<std::string> freed;
  {
    TQXStringList list;
    list.AddObject("x", new TTracked(freed, "x"));
    list.AddObject("fails", new TTracked(freed, "fails", true));
    list.AddObject("z", new TTracked(freed, "z"));
  }
  // Destruction keeps going after the object named fails throws: z, then fails, then x are all
  // logged.
  EXPECT_EQ(freed, (std::vector<std::string>{"z", "fails", "x"}));
}

TEST(QXStringList, InsertObjectAppendsOrInserts) {
  std::vector<std::string> freed;
  TQXStringList list;
  list.Add("one");
  auto* appended = new TTracked(freed, "appended");
  auto* first = new TTracked(freed, "first");
  // Index -1 appends, so appended ends up at position 2 once the insert at 0 shifts the other
  // lines down.
  list.InsertObject(-1, "last", appended);
  list.InsertObject(0, "first", first);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(0), "first");
  EXPECT_EQ(list.Objects(0), first);
  EXPECT_EQ(list.Strings(1), "one");
  EXPECT_EQ(list.Objects(1), nullptr);
  EXPECT_EQ(list.Strings(2), "last");
  EXPECT_EQ(list.Objects(2), appended);
}

TEST(QXStringList, LookupsIgnoreCaseAndTakeTheFirstLine) {
  std::vector<std::string> freed;
  TQXStringList list;
  auto* pool = new TTracked(freed, "pool");
  list.AddObject("Main Pool", pool);
  list.AddObject("MAIN POOL", new TTracked(freed, "second"));
  // The lookup ignores case and stops at the first match, so the object on the second, upper-case
  // line is not returned.
  EXPECT_EQ(list.ObjectByName("main pool"), pool);
  EXPECT_EQ(list.ObjectByName("other"), nullptr);
  // RemoveName frees only the object on the first matching line and leaves the MAIN POOL line in
  // place.
  list.RemoveName("MAIN pool");
  EXPECT_EQ(freed, std::vector<std::string>{"pool"});
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Strings(0), "MAIN POOL");
}

TEST(QXStringList, PositionsOutsideTheListFailBeforeAnythingGoes) {
  std::vector<std::string> freed;
  TQXStringList list;
  list.AddObject("a", new TTracked(freed, "a"));
  EXPECT_THROW(list.Delete(1), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
  // A name that is not in the list is an error just as a bad index is, and none of these calls
  // changes Count or frees an object.
  EXPECT_THROW(list.RemoveName("absent"), EStringListError);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(freed.empty());
}

TEST(QXStringList, AnObjectThatFailsToGoIsReportedAndItsLineIsGone) {
  std::vector<std::string> freed;
  TQXStringList list;
  list.AddObject("keep", new TTracked(freed, "keep"));
  list.AddObject("bad", new TTracked(freed, "bad", true));
  try {
    list.Delete(1);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message joins the class name of the thrown exception with the method that was freeing;
    // the line is gone even though its object failed to go.
    EXPECT_EQ(e.Message(), ExceptionClassName(std::runtime_error("")) +
                               " exception freeing owned object in TQXStringList.Delete");
  }
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(freed, (std::vector<std::string>{"bad"}));
}

TEST(UpperCaseStrings, TrimsAndUpperCasesOnlyAToZ) {
  // Trimming removes spaces, tabs, CR and LF, and only ASCII a to z are raised, so the UTF-8 bytes
  // of the accented letters stay as they are.
  std::vector<std::string> lines = {" \tinvn_sbs \r\n", "", "caf\xC3\xA9 straße", "MiXeD_1"};
  // The vector is changed in place and the same vector is returned, which the address check
  // proves.
  std::vector<std::string>& same = UpperCaseStrings(lines);
  EXPECT_EQ(&same, &lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"INVN_SBS", "", "CAF\xC3\xA9 STRAßE", "MIXED_1"}));

  TQXStringList list;
  list.Add("  customer ");
  EXPECT_EQ(&UpperCaseStrings(list), &list);
  EXPECT_EQ(list.Strings(0), "CUSTOMER");
}

TEST(FieldNames, KindAndTypeTexts) {
  const std::vector<std::pair<int, std::string>> kinds = {
      {0, "fkData"}, {1, "fkCalculated"}, {2, "fkLookup"}, {3, "fkInternalCalc"}, {4, "fkAggregate"},
      {5, "UNKNOWN"}, {-1, "UNKNOWN"}};
  // Kind ordinals 0 to 4 have names, and anything outside that range, negatives included, gives
  // UNKNOWN.
  for (const auto& [ordinal, text] : kinds) EXPECT_EQ(FieldKindName(ordinal), text) << ordinal;

  // The type table has gaps: 36 and 38 have no name while 37 has one, and 51 and -1 fall outside
  // it.
  const std::vector<std::pair<int, std::string>> types = {
      {0, "ftUnknown"},   {1, "ftString"},  {3, "ftInteger"},    {6, "ftFloat"},   {8, "ftBCD"},
      {11, "ftDateTime"}, {16, "ftMemo"},   {24, "ftWideString"}, {25, "ftLargeInt"}, {31, "ftOraClob"},
      {35, "ftGuid"},     {36, "UNKNOWN"},  {37, "ftFmtBCD"},    {38, "UNKNOWN"},  {51, "UNKNOWN"},
      {-1, "UNKNOWN"}};
  for (const auto& [ordinal, text] : types) EXPECT_EQ(FieldTypeName(ordinal), text) << ordinal;
  // The same table is checked through the enumerators: ftTimeStamp has no text, and ftFMTBcd gives
  // ftFmtBCD.
  EXPECT_EQ(FieldTypeName(ftTimeStamp), "UNKNOWN");
  EXPECT_EQ(FieldTypeName(ftFMTBcd), "ftFmtBCD");
}

TEST(TimeBase, ThousandthsOfADayTruncatedTowardZero) {
  // The time base counts thousandths of a day from 35000.0: 35001.5 is 1.5 days, so 1500;
  // 34999.9995 is -0.5 thousandths, truncated toward zero to 0; 34999.0 gives -1000.
  EXPECT_EQ(DateTimeToTimeBase(35000.0), 0);
  EXPECT_EQ(DateTimeToTimeBase(35001.5), 1500);
  EXPECT_EQ(DateTimeToTimeBase(34999.9995), 0);
  EXPECT_EQ(DateTimeToTimeBase(34999.0), -1000);

  // SetFixedNow pins the clock so that InitStartupTimeBase has a known input; ClearFixedNow at the
  // end gives later tests the real clock again.
  SetFixedNow(EncodeDateTime(2024, 3, 9, 12, 0, 0, 0));
  InitStartupTimeBase();
  EXPECT_EQ(StartupTimeBase, DateTimeToTimeBase(EncodeDateTime(2024, 3, 9, 12, 0, 0, 0)));
  SetFixedNow(3000000.0);  // far beyond the year 7875
  // A clock set that far out makes InitStartupTimeBase raise ERangeError instead of storing a
  // value.
  EXPECT_THROW(InitStartupTimeBase(), ERangeError);
  ClearFixedNow();
}

TEST(ProgramVersion, ShortVersionAndStartUpValues) {
  // ShortVersionOf keeps the first three dotted parts, and shorter texts and the empty text come
  // back unchanged.
  EXPECT_EQ(ShortVersionOf("2.2.8.70"), "2.2.8");
  EXPECT_EQ(ShortVersionOf("9.0"), "9.0");
  EXPECT_EQ(ShortVersionOf(""), "");
  EXPECT_EQ(ProgramPlatform, "Windows 32 bit");

  const std::string self = AppDir + "foundation_tests";
  // InitProgramVersion reads the version record of the given file; a file without one leaves both
  // version strings empty.
  InitProgramVersion(self);
  EXPECT_EQ(ProgramVersion, GetFileVersionString(self));
  EXPECT_EQ(ProgramVersionShort, ShortVersionOf(GetFileVersionString(self)));
  EXPECT_EQ(std::count(ProgramVersionShort.begin(), ProgramVersionShort.end(), '.'), 2);
  EXPECT_EQ(ProgramBuildTime, FormatDateTime("mm/dd/yyyy hh:nn:ss", GetFileLinkTimeLocal(self)));

  testing::TempDir dir;
  std::ofstream(dir.file("plain.bin")) << "no version record";
  InitProgramVersion(dir.file("plain.bin"));
  EXPECT_EQ(ProgramVersion, "");
  EXPECT_EQ(ProgramVersionShort, "");
}

// These globals start empty, and ClearDatabaseDefaults resets the username and the driver to
// empty.
TEST(DatabaseDefaults, EmptyAtStartAndClearedAtShutdown) {
  EXPECT_EQ(DBDefaultUsername, "");
  EXPECT_EQ(DBDefaultPassword, "");
  EXPECT_FALSE(DBDefaultPasswordOverridden);
  DBDefaultUsername = "u";
  DBDefaultDriver = "d";
  ClearDatabaseDefaults();
  EXPECT_EQ(DBDefaultUsername, "");
  EXPECT_EQ(DBDefaultDriver, "");
}

}  // namespace
}  // namespace norvo
