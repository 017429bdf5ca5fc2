#pragma once
// Doing something as a second system user, for tests run as root that show what another user
// can and cannot make root do.
#include <sys/types.h>

#include <functional>

namespace norvo::testing {

// Runs AWork in a child process that has become the user AUid with the group AGid only (no
// supplementary groups). True when AWork ran there and returned true. AWork should make only
// system calls (no allocation): the child of a threaded process may not take locks.
bool RunAsUser(uid_t AUid, gid_t AGid, const std::function<bool()>& AWork);

// The same, started and left running: the child's process id (or -1), for FinishAsUser.
pid_t StartAsUser(uid_t AUid, gid_t AGid, const std::function<bool()>& AWork);
// Waits for a child StartAsUser started; true when its work returned true.
bool FinishAsUser(pid_t APid);

}  // namespace norvo::testing
