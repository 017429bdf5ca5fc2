/*
 * Looks up user and group accounts by name or by id through the reentrant passwd and group calls.
 * Each public function keeps an entry and its buffer on the stack, and LookUp retries the call
 * with a larger buffer until the record fits. UserNameOf and GroupNameOf fall back to the number
 * as text.
 */
#include "foundation/account_names.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <vector>

namespace norvo {

namespace {

// Calls a reentrant look-up with a buffer grown until the entry fits; the entry, or null when
// there is none (or the system cannot say).
template <typename TEntry, typename TLookUp>
const TEntry* LookUp(TEntry& AEntry, std::vector<char>& ABuffer, TLookUp ALookUp) {
  // The buffer grows fourfold on ERANGE: 1024, 4096, 16384, 65536, 262144, then 1048576. ERANGE at
  // 1 MiB ends the retries with null.
  ABuffer.resize(1024);
  for (;;) {
    TEntry* found = nullptr;
    const int rc = ALookUp(&AEntry, ABuffer.data(), ABuffer.size(), &found);
    if (rc == ERANGE && ABuffer.size() < (1u << 20)) {
      ABuffer.resize(ABuffer.size() * 4);
      continue;
    }
    // Any other error, or rc 0 with no record found, gives null.
    return rc == 0 ? found : nullptr;
  }
}

std::optional<TUserAccount> UserOf(const passwd* AEntry) {
  if (AEntry == nullptr) return std::nullopt;
  // The entry's strings point into the caller's buffer, so they are read here, while it is alive.
  // A null name or gecos becomes empty text.
  return TUserAccount{AEntry->pw_uid, AEntry->pw_gid, AEntry->pw_name ? AEntry->pw_name : "",
                      AEntry->pw_gecos ? AEntry->pw_gecos : ""};
}

}  // namespace

std::optional<TUserAccount> FindUserByName(const std::string& AName) {
  passwd entry{};
  std::vector<char> buffer;
  return UserOf(LookUp(entry, buffer, [&](passwd* e, char* b, std::size_t n, passwd** r) {
    return ::getpwnam_r(AName.c_str(), e, b, n, r);
  }));
}

std::optional<TUserAccount> FindUserById(uid_t AUid) {
  passwd entry{};
  std::vector<char> buffer;
  return UserOf(LookUp(entry, buffer, [&](passwd* e, char* b, std::size_t n, passwd** r) {
    return ::getpwuid_r(AUid, e, b, n, r);
  }));
}

std::optional<gid_t> FindGroupId(const std::string& AName) {
  group entry{};
  std::vector<char> buffer;
  const group* found = LookUp(entry, buffer, [&](group* e, char* b, std::size_t n, group** r) {
    return ::getgrnam_r(AName.c_str(), e, b, n, r);
  });
  if (found == nullptr) return std::nullopt;
  return found->gr_gid;
}

std::string UserNameOf(uid_t AUid) {
  const auto user = FindUserById(AUid);
  // An unknown uid gives its number, so 1001 becomes "1001".
  return user ? user->Name : std::to_string(AUid);
}

std::string GroupNameOf(gid_t AGid) {
  group entry{};
  std::vector<char> buffer;
  const group* found = LookUp(entry, buffer, [&](group* e, char* b, std::size_t n, group** r) {
    return ::getgrgid_r(AGid, e, b, n, r);
  });
  return found && found->gr_name ? std::string(found->gr_name) : std::to_string(AGid);
}

}  // namespace norvo
