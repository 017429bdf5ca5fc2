/*
 * Checks a user's password and device address against enciphered stored values, converts
 * permission values to and from text, and moves users in and out of USER elements. Each member
 * does its work through Logged, so a failure is logged under the member's name and then passed on
 * to the caller. Stored secrets are deciphered with FrameworkCrypt and compared by their SHA-256
 * digests using CRYPTO_memcmp. An authentication owns its user and its request records, and
 * AddHistory moves its LastAccess forward.
 */
#include "users/quilbo_users.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cctype>

#include "foundation/log_routines.h"
#include "foundation/string_utils.h"
#include "foundation/xml_readers.h"

namespace norvo {

TDESCrypt* FrameworkCrypt = nullptr;

namespace {

// Logs a failing operation through the framework logger and lets the exception go on.
template <class Operation>
auto Logged(const char* AMethod, Operation&& op) {
  // The result of op is handed back unchanged, void included. Only exceptions derived from
  // std::exception are logged, and logging is skipped while FrameworkLogger is null.
  try {
    return op();
  } catch (const std::exception& e) {
    if (FrameworkLogger) FrameworkLogger->exc(e, AMethod);
    throw;
  }
}

TDESCrypt& RequireFrameworkCrypt() {
  if (!FrameworkCrypt) throw ECryptError("The framework cipher is not set");
  return *FrameworkCrypt;
}

// Equality of two secrets in a time that depends on neither (their digests are compared).
bool SecretsEqual(const std::string& A, const std::string& B) {
  // Both inputs are hashed first, so the byte comparison always runs over two digests of equal
  // length, whatever the lengths of the secrets. A digest failure raises rather than answering
  // false.
  std::array<unsigned char, EVP_MAX_MD_SIZE> da{}, db{};
  unsigned int la = 0, lb = 0;
  if (EVP_Digest(A.data(), A.size(), da.data(), &la, EVP_sha256(), nullptr) != 1 ||
      EVP_Digest(B.data(), B.size(), db.data(), &lb, EVP_sha256(), nullptr) != 1)
    throw ECryptError("Unable to compare secrets");
  return la == lb && CRYPTO_memcmp(da.data(), db.data(), la) == 0;
}

}  // namespace

std::string PermToStr(TPermissionType APerm) {
  switch (APerm) {
    case ptAllow: return "ptAllow";
    case ptAllowWithOverride: return "ptAllowWithOverride";
    case ptDeny: return "ptDeny";
    default: return "ptUndefined";
  }
}

TPermissionType StrToPerm(const std::string& APerm) {
  // Example: " ptAllow " becomes "PTALLOW" and maps to ptAllow, while an empty text maps to
  // ptUndefined.
  const std::string text = UpperCase(Trim(APerm));
  if (text == "PTALLOW") return ptAllow;
  if (text == "PTALLOWWITHOVERRIDE") return ptAllowWithOverride;
  if (text == "PTDENY") return ptDeny;
  return ptUndefined;
}

std::string NormalizedMacAddress(const std::string& AAddress) {
  std::string digits;
  for (char c : AAddress) {
    if (c == '-' || c == ':' || c == '.' || c == ' ') continue;
    // Any other character ends the scan at once: "00-1A-2B-3C-4D-5G" gives "" because of the G.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // "00:1a:2b:3c:4d:5e" gives "001A2B3C4D5E", while a text with 11 or 13 digits gives "".
  return digits.size() == 12 ? digits : std::string();
}

void TQuilboUser::Assign(const TQuilboUser& AUser) {
  Logged("TQuilboUser.Assign", [&] {
    Username = AUser.Username;
    EncryptedPassword = AUser.EncryptedPassword;
    EmployeeID = AUser.EmployeeID;
    TiePermissionsToRProUser = AUser.TiePermissionsToRProUser;
    EncryptedMacAddresses = AUser.EncryptedMacAddresses;
    Active = AUser.Active;
  });
}

bool TQuilboUser::ComparePassword(const std::string& APassword, const std::string& AMACAddress) const {
  return Logged("TQuilboUser.ComparePassword", [&] {
    // The cipher is required before any other check, so even an inactive user raises ECryptError
    // while FrameworkCrypt is null.
    TDESCrypt& crypt = RequireFrameworkCrypt();
    if (!Active) return false;
    const std::string typed = Trim(APassword);
    if (typed.empty() || Trim(EncryptedPassword).empty()) return false;
    const std::string stored = Trim(crypt.DecStr(EncryptedPassword));
    if (stored.empty() || !SecretsEqual(stored, typed)) return false;
    // A user with no addresses passes on the password alone, and AMACAddress is not looked at.
    if (EncryptedMacAddresses.empty()) return true;
    const std::string wanted = NormalizedMacAddress(AMACAddress);
    // A user with addresses turns away a caller whose address does not normalize, even when the
    // password matched.
    if (wanted.empty()) return false;
    bool found = false;
    // Every stored address is deciphered and compared even after a match, so the time taken does
    // not depend on which entry matched. An entry whose deciphered text does not normalize is
    // passed over.
    for (const auto& address : EncryptedMacAddresses) {
      const std::string known = NormalizedMacAddress(crypt.DecStr(address));
      if (!known.empty() && SecretsEqual(known, wanted)) found = true;
    }
    return found;
  });
}

void TQuilboUser::ReadFromNode(const xmlNode* AUserNode) {
  Logged("TQuilboUser.ReadFromNode", [&] {
    Username = GetXMLAttrString(AUserNode, "username", "");
    EncryptedPassword = GetXMLAttrString(AUserNode, "encryptedpassword", "");
    Active = GetXMLAttrBoolean(AUserNode, "active", true);
    EmployeeID = GetXMLAttrInteger(AUserNode, "employeeid", 0);
    TiePermissionsToRProUser = GetXMLAttrBoolean(AUserNode, "tiepermissionstorprouser", false);
    const xmlNode* list = FindXMLChild(AUserNode, "MACADDRESSES");
    // Only element children of MACADDRESSES are taken, in document order and whatever their names.
    // Text nodes between them are skipped, and a missing MACADDRESSES adds nothing.
    for (const xmlNode* child = list ? list->children : nullptr; child; child = child->next) {
      if (child->type != XML_ELEMENT_NODE) continue;
      xmlChar* text = xmlNodeGetContent(child);
      // The text is kept still enciphered; an element with no content adds an empty entry.
      EncryptedMacAddresses.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      xmlFree(text);
    }
  });
}

xmlNode* TQuilboUser::SetInList(xmlNode* AList) const {
  return Logged("TQuilboUser.SetInList", [&] {
    if (!AList) throw Exception("No list element to append the user to");
    xmlNode* user = AddXMLChild(AList, "USER");
    SetXMLAttr(user, "username", Username);
    SetXMLAttr(user, "encryptedpassword", EncryptedPassword);
    // The attribute names match those ReadFromNode reads; EmployeeName is written nowhere.
    SetXMLAttr(user, "active", BoolToText(Active));
    SetXMLAttr(user, "employeeid", std::to_string(EmployeeID));
    SetXMLAttr(user, "tiepermissionstorprouser", BoolToText(TiePermissionsToRProUser));
    xmlNode* addresses = AddXMLChild(user, "MACADDRESSES");
    for (const auto& address : EncryptedMacAddresses) AddXMLChild(addresses, "MACADDRESS", address);
    return user;
  });
}

TQuilboAuthentication::TQuilboAuthentication(std::unique_ptr<TQuilboUser> AUser)
    : LoginDatetime(Now()), LastAccess(LoginDatetime), FUser(std::move(AUser)) {}

TQuilboAuthentication::~TQuilboAuthentication() {
  while (!History.empty()) History.pop_back();
  FUser.reset();
}

TQuilboRequestRecord* TQuilboAuthentication::AddHistory() {
  return Logged("TQuilboAuthentication.AddHistory", [&] {
    History.push_back(std::make_unique<TQuilboRequestRecord>());
    // LastAccess becomes the moment the record is added, not the moment its request finishes.
    LastAccess = Now();
    return History.back().get();
  });
}

}  // namespace norvo
