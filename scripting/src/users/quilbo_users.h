#pragma once
// The middleware framework's users: a user with an enciphered password and an optional list of
// enciphered network-adapter (MAC) addresses, stored as a USER element; the authentication that
// ties a logged-in user to a device with the history of its requests.
//
// Passwords and addresses are enciphered with FrameworkCrypt, which the host program creates
// with the framework's key before it uses users. Comparing a password needs it; without it the
// comparison fails with ECryptError.
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/des_crypt.h"

namespace norvo {

enum TPermissionType { ptUndefined = 0, ptAllow = 1, ptAllowWithOverride = 2, ptDeny = 3 };

std::string PermToStr(TPermissionType APerm);
// Trimmed and upper-cased: "PTALLOW", "PTALLOWWITHOVERRIDE", "PTDENY"; anything else ptUndefined.
TPermissionType StrToPerm(const std::string& APerm);

// The framework's string cipher; nullptr until the host creates it.
extern TDESCrypt* FrameworkCrypt;

// An address as 12 upper-case hexadecimal digits ("00-1a-2B:..." and "001A2B..." agree), with
// the separators "-", ":", "." and blanks dropped; empty when the text is no MAC address.
std::string NormalizedMacAddress(const std::string& AAddress);

class TQuilboUser {
 public:
  TQuilboUser() = default;
  virtual ~TQuilboUser() = default;

  // Copies the user name, password, employee number, tie flag, address list and active flag.
  void Assign(const TQuilboUser& AUser);
  // True when the user is active, neither password is empty, the deciphered stored password
  // equals APassword (blanks around either ignored, letter case counts) and, for a user with
  // addresses, AMACAddress is one of them (compared as NormalizedMacAddress). Secrets are
  // compared in constant time.
  bool ComparePassword(const std::string& APassword, const std::string& AMACAddress) const;
  // Reads the attributes of a USER element and appends its MACADDRESSES/MACADDRESS texts.
  void ReadFromNode(const xmlNode* AUserNode);
  // Appends a USER element for the user to AList.
  xmlNode* SetInList(xmlNode* AList) const;

  std::string Username;
  std::string EncryptedPassword;  // hexadecimal ciphertext
  std::vector<std::string> EncryptedMacAddresses;
  bool Active = false;
  int EmployeeID = 0;
  std::string EmployeeName;  // neither read from nor written to XML
  bool TiePermissionsToRProUser = true;
};

class TQuilboRequestRecord {
 public:
  std::string ScriptName;
  int Status = 0;
  TDateTime Start = 0;
  TDateTime Finish = 0;
};

class TQuilboAuthentication {
 public:
  // Takes ownership of the user.
  explicit TQuilboAuthentication(std::unique_ptr<TQuilboUser> AUser);
  ~TQuilboAuthentication();
  TQuilboAuthentication(const TQuilboAuthentication&) = delete;
  TQuilboAuthentication& operator=(const TQuilboAuthentication&) = delete;

  // A new record at the end of the history (still owned by it); LastAccess becomes now.
  TQuilboRequestRecord* AddHistory();

  TQuilboUser* User() const { return FUser.get(); }
  TDateTime LoginDatetime = 0;
  TDateTime LastAccess = 0;
  std::string Device;
  std::vector<std::unique_ptr<TQuilboRequestRecord>> History;  // oldest first

 private:
  std::unique_ptr<TQuilboUser> FUser;
};

}  // namespace norvo
