/*
 * Runs a callback in a forked child under another user and group, and reports whether the child
 * exited with status 0.
 */
#include "testsupport/as_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace norvo::testing {

pid_t StartAsUser(uid_t AUid, gid_t AGid, const std::function<bool()>& AWork) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Groups and group ID are set before setuid, which would take away the right to change them;
    // any failure exits with 126.
    if (::setgroups(0, nullptr) != 0 || ::setgid(AGid) != 0 || ::setuid(AUid) != 0) ::_exit(126);
    ::_exit(AWork() ? 0 : 1);
  }
  return pid;
}

bool FinishAsUser(pid_t APid) {
  if (APid < 0) return false;
  int status = 0;
  while (::waitpid(APid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunAsUser(uid_t AUid, gid_t AGid, const std::function<bool()>& AWork) {
  return FinishAsUser(StartAsUser(AUid, AGid, AWork));
}

}  // namespace norvo::testing
