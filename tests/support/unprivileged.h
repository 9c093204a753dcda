// Runs a check as a user whom file permissions stop. Root passes every
// permission test, so as root the check runs in a child process that has
// become the user nobody.
#pragma once

#include <functional>
#include <string>

namespace qorv::test {

// The check's answer; false, with the reason in *problem, when the child
// could not be started or could not drop root.
bool RunUnprivileged(const std::function<bool()>& check, std::string* problem = nullptr);

}  // namespace qorv::test
