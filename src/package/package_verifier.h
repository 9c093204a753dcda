// Checks everything the package layout promises: trailer and magic, the
// salt at the head of the index, entry blocks back to back from the salt on,
// each block's size and closing zero byte, and the index block ending where
// the trailer starts. No two records may be named alike, nor a record lie
// below a file (see name_clash_check.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/status.h"

namespace qorv {

// The identifier comes with a failure too, once the trailer was readable,
// so verify can print it before the reason.
struct VerifyResult {
  Status status;           // the package path and what is wrong, when not ok
  std::string identifier;  // set once the trailer was readable
  uint64_t files = 0;
  uint64_t folders = 0;
  bool ok() const { return status.ok(); }
};

// stop is asked for every piece of every block; true ends the check with
// the failure "stopped".
VerifyResult VerifyPackage(const std::string& path, const std::function<bool()>& stop = {});

}  // namespace qorv
