// Checks everything the package layout promises: trailer and magic, the
// salt at the head of the index, entry blocks back to back from the salt on,
// each block's size and closing zero byte, and the index block ending where
// the trailer starts.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {

struct VerifyResult {
  bool ok = false;
  std::string identifier;  // set once the trailer was readable
  std::string problem;     // what is wrong, when not ok
  uint64_t files = 0;
  uint64_t folders = 0;
};

VerifyResult VerifyPackage(const std::string& path);

}  // namespace qorv
