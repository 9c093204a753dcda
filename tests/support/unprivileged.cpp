/*
 * Runs the check in place when not root. As root it forks: the child drops its group and then its
 * user id and reports the check in its exit status, and the parent turns that status back into a
 * bool.
 */
#include "support/unprivileged.h"

#include <sys/wait.h>
#include <unistd.h>

namespace qorv::test {

bool RunUnprivileged(const std::function<bool()>& check, std::string* problem) {
  if (::geteuid() != 0) return check();
  const pid_t child = ::fork();
  if (child < 0) {
    if (problem) *problem = "fork failed";
    return false;
  }
  if (child == 0) {
    // The group goes first, because once the user id is dropped the process can no longer change
    // its group; exit code 3 marks this failure for the parent.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    if (problem) *problem = "the child did not end normally";
    return false;
  }
  if (WEXITSTATUS(status) == 3 && problem) *problem = "could not become the user nobody";
  return WEXITSTATUS(status) == 0;
}

}  // namespace qorv::test
