/*
 * Tests how TQuilboUser is written to and read from XML, checks passwords and MAC addresses, and
 * copies itself. Also covers the permission and MAC address text helpers and the login time and
 * request history of TQuilboAuthentication. For each test the fixture points the global
 * FrameworkCrypt at its own TDESCrypt and clears it afterwards. Stored passwords and addresses are
 * encrypted with crypt_, and ComparePassword decrypts them through FrameworkCrypt, so both must be
 * the same cipher.
 */
#include "users/quilbo_users.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/xml_readers.h"

namespace norvo {
namespace {

// The framework cipher for the life of a test.
class QuilboUsers : public ::testing::Test {
 protected:
  void SetUp() override { FrameworkCrypt = &crypt_; }
  void TearDown() override { FrameworkCrypt = nullptr; }

  // An empty password stays an empty text rather than being encrypted; each address is encrypted
  // on its own.
  TQuilboUser MakeUser(const std::string& password, const std::vector<std::string>& addresses = {}) {
    TQuilboUser user;
    user.Username = "clerk";
    user.EncryptedPassword = password.empty() ? "" : crypt_.EncStr(password);
    for (const auto& a : addresses) user.EncryptedMacAddresses.push_back(crypt_.EncStr(a));
    user.Active = true;
    return user;
  }

  TDESCrypt crypt_{"0123456789abcdef"};
};

TEST_F(QuilboUsers, XmlRoundTrip) {
  TQuilboUser user = MakeUser("secret", {"00-1A-2B-3C-4D-5E", "AA:BB:CC:DD:EE:FF"});
  user.EmployeeID = 42;
  user.EmployeeName = "Not written";
  user.TiePermissionsToRProUser = false;
  TXmlDocument doc = LoadXMLDocument("<USERS/>");
  user.SetInList(XMLRootElement(doc));
  const std::string text = SaveXMLDocument(doc, false);
  // The expected text pins the attribute order, "True"/"False" for booleans, and MAC addresses in
  // a MACADDRESSES child. EmployeeName is not written.
  EXPECT_NE(text.find("<USER username=\"clerk\" encryptedpassword=\"" + user.EncryptedPassword +
                      "\" active=\"True\" employeeid=\"42\" tiepermissionstorprouser=\"False\"><MACADDRESSES><MACADDRESS>"),
            std::string::npos)
      << text;

  TXmlDocument back = LoadXMLDocument(text);
  TQuilboUser read;
  read.ReadFromNode(FindXMLChild(XMLRootElement(back), "USER"));
  EXPECT_EQ(read.Username, "clerk");
  EXPECT_EQ(read.EncryptedPassword, user.EncryptedPassword);
  EXPECT_TRUE(read.Active);
  EXPECT_EQ(read.EmployeeID, 42);
  EXPECT_FALSE(read.TiePermissionsToRProUser);
  EXPECT_EQ(read.EncryptedMacAddresses, user.EncryptedMacAddresses);
  EXPECT_TRUE(read.EmployeeName.empty());
  // The address is stored as "00-1A-2B-3C-4D-5E" yet accepted in colon, lower-case form, so
  // addresses are compared after normalizing.
  EXPECT_TRUE(read.ComparePassword("secret", "00:1a:2b:3c:4d:5e"));
}

TEST_F(QuilboUsers, MissingAttributesTakeTheirDefaults) {
  TXmlDocument doc = LoadXMLDocument("<USER username=\"x\"/>");
  TQuilboUser user;
  user.ReadFromNode(XMLRootElement(doc));
  // With only username present, Active defaults to true, TiePermissionsToRProUser to false and
  // EmployeeID to 0.
  EXPECT_TRUE(user.Active);
  EXPECT_FALSE(user.TiePermissionsToRProUser);
  EXPECT_EQ(user.EmployeeID, 0);
  EXPECT_TRUE(user.EncryptedMacAddresses.empty());
}

struct PasswordCase {
  const char* name;
  std::string stored;
  std::vector<std::string> addresses;
  bool active;
  std::string typed;
  std::string address;
  bool result;
};

TEST_F(QuilboUsers, ComparePassword) {
  // The rows show the rules. Blanks are trimmed on both sides, and letter case counts. An empty or
  // blank typed password fails, an empty stored password always fails, and an inactive user fails.
  // When the user has addresses, the given one must match a listed address after normalizing.
  // Forms like "00:1a:..." and "001A2B3C4D5E" both match "00-1A-...", while an empty or non-MAC
  // address fails. A user without addresses accepts any address.
  const std::vector<PasswordCase> cases{
      {"same", "secret", {}, true, "secret", "", true},
      {"blanks around either", " secret ", {}, true, "  secret\t", "", true},
      {"letter case counts", "secret", {}, true, "Secret", "", false},
      {"wrong", "secret", {}, true, "secreT1", "", false},
      {"empty typed", "secret", {}, true, "", "", false},
      {"blank typed", "secret", {}, true, "   ", "", false},
      {"empty stored", "", {}, true, "", "", false},
      {"empty stored, typed", "", {}, true, "x", "", false},
      {"inactive", "secret", {}, false, "secret", "", false},
      {"address in list", "secret", {"00-1A-2B-3C-4D-5E"}, true, "secret", "00-1A-2B-3C-4D-5E", true},
      {"address other form", "secret", {"00-1A-2B-3C-4D-5E"}, true, "secret", "00:1a:2b:3c:4d:5e", true},
      {"address bare", "secret", {"00:1a:2b:3c:4d:5e"}, true, "secret", "001A2B3C4D5E", true},
      {"address not in list", "secret", {"00-1A-2B-3C-4D-5E"}, true, "secret", "00-1A-2B-3C-4D-5F", false},
      {"empty address with list", "secret", {"00-1A-2B-3C-4D-5E"}, true, "secret", "", false},
      {"no MAC address", "secret", {"00-1A-2B-3C-4D-5E"}, true, "secret", "not-a-mac", false},
      {"right address wrong password", "secret", {"00-1A-2B-3C-4D-5E"}, true, "x", "00-1A-2B-3C-4D-5E", false},
      {"address without list", "secret", {}, true, "secret", "00-1A-2B-3C-4D-5E", true},
  };
  for (const auto& c : cases) {
    TQuilboUser user = MakeUser(c.stored, c.addresses);
    user.Active = c.active;
    EXPECT_EQ(user.ComparePassword(c.typed, c.address), c.result) << c.name;
  }
}

// A stored password that cannot be decrypted throws ECryptError instead of returning false. With
// no FrameworkCrypt, even a user with an empty stored password throws.
TEST_F(QuilboUsers, CipherFailuresReachTheCaller) {
  TQuilboUser user = MakeUser("secret");
  user.EncryptedPassword = "not hex";
  EXPECT_THROW(user.ComparePassword("secret", ""), ECryptError);
  FrameworkCrypt = nullptr;
  EXPECT_THROW(MakeUser("").ComparePassword("secret", ""), ECryptError);
}

TEST_F(QuilboUsers, AssignCopiesEverythingButTheEmployeeName) {
  TQuilboUser source = MakeUser("secret", {"00-1A-2B-3C-4D-5E"});
  source.EmployeeID = 9;
  source.EmployeeName = "Name";
  source.TiePermissionsToRProUser = false;
  source.Active = false;
  TQuilboUser copy;
  copy.Active = true;
  copy.Assign(source);
  EXPECT_EQ(copy.Username, "clerk");
  EXPECT_EQ(copy.EncryptedPassword, source.EncryptedPassword);
  EXPECT_EQ(copy.EncryptedMacAddresses, source.EncryptedMacAddresses);
  EXPECT_EQ(copy.EmployeeID, 9);
  EXPECT_FALSE(copy.TiePermissionsToRProUser);
  EXPECT_FALSE(copy.Active);
  EXPECT_TRUE(copy.EmployeeName.empty());
  // Fails because Active=false was copied from the source.
  EXPECT_FALSE(copy.ComparePassword("secret", "00-1A-2B-3C-4D-5E"));
}

TEST(QuilboPermissions, TextsRoundTrip) {
  // An out-of-range value such as 7 prints as "ptUndefined". StrToPerm trims and ignores case, but
  // needs the full enumerator name, so "deny" gives ptUndefined.
  for (TPermissionType p : {ptUndefined, ptAllow, ptAllowWithOverride, ptDeny}) EXPECT_EQ(StrToPerm(PermToStr(p)), p);
  EXPECT_EQ(PermToStr(ptAllowWithOverride), "ptAllowWithOverride");
  EXPECT_EQ(PermToStr(static_cast<TPermissionType>(7)), "ptUndefined");
  EXPECT_EQ(StrToPerm("  ptdeny \t"), ptDeny);
  EXPECT_EQ(StrToPerm("deny"), ptUndefined);
}

TEST(QuilboMacAddress, Normalized) {
  // Separators "-", ":", "." and blanks are dropped and letters upper-cased. Anything but exactly
  // 12 hex digits, such as 11 digits or a "G", gives an empty text.
  EXPECT_EQ(NormalizedMacAddress("00-1a-2B:3c.4D 5e"), "001A2B3C4D5E");
  EXPECT_EQ(NormalizedMacAddress("001A2B3C4D5"), "");
  EXPECT_EQ(NormalizedMacAddress("001A2B3C4D5G"), "");
  EXPECT_EQ(NormalizedMacAddress(""), "");
}

TEST(QuilboAuthentication, OwnsItsUserAndHistory) {
  // A fixed clock lets LoginDatetime and LastAccess be compared exactly. LoginDatetime is taken at
  // construction, and LastAccess is set when AddHistory appends a new record, whose Status starts
  // at 0.
  SetFixedNow(EncodeDateTime(2026, 1, 2, 3, 4, 5, 0));
  auto user = std::make_unique<TQuilboUser>();
  user->Username = "u";
  TQuilboAuthentication auth(std::move(user));
  EXPECT_EQ(auth.User()->Username, "u");
  EXPECT_DOUBLE_EQ(auth.LoginDatetime, EncodeDateTime(2026, 1, 2, 3, 4, 5, 0));
  EXPECT_TRUE(auth.Device.empty());
  SetFixedNow(EncodeDateTime(2026, 1, 2, 3, 5, 0, 0));
  TQuilboRequestRecord* record = auth.AddHistory();
  record->ScriptName = "read";
  auth.AddHistory();
  ClearFixedNow();
  ASSERT_EQ(auth.History.size(), 2u);
  EXPECT_EQ(auth.History[0]->ScriptName, "read");
  EXPECT_EQ(auth.History[1]->Status, 0);
  EXPECT_DOUBLE_EQ(auth.LastAccess, EncodeDateTime(2026, 1, 2, 3, 5, 0, 0));
}

}  // namespace
}  // namespace norvo
