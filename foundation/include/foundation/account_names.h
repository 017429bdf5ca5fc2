#pragma once
// Look-ups of users and groups that any thread may make: the system's plain look-ups hand back
// one buffer that every thread shares (the log thread, a delivery and the tick ask at once).
#include <sys/types.h>

#include <optional>
#include <string>

namespace norvo {

struct TUserAccount {
  uid_t Uid = 0;
  gid_t Gid = 0;  // the user's primary group
  std::string Name;
  std::string Gecos;  // the comment field: full name, office...
};

std::optional<TUserAccount> FindUserByName(const std::string& AName);
std::optional<TUserAccount> FindUserById(uid_t AUid);
std::optional<gid_t> FindGroupId(const std::string& AName);
// The user's or group's name; the number when it has none.
std::string UserNameOf(uid_t AUid);
std::string GroupNameOf(gid_t AGid);

}  // namespace norvo
