// Checks everything the package layout promises: trailer and magic, the
// salt at the head of the index, entry blocks back to back from the salt on,
// each block's size and closing zero byte, and the index block ending where
// the trailer starts. No two records may be named alike, nor a record lie
// below a file (see name_clash_check.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"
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

struct PackageRecord;

// Where the plain bytes of a block go while it is checked (extraction's
// file); used on one worker thread.
class IBlockOutput {
 public:
  virtual ~IBlockOutput() = default;
  virtual Status Put(const uint8_t* data, size_t count) = 0;
  // The block checked out whole: every byte given, size and place right.
  virtual Status Finish() = 0;
};

struct VerifyOptions {
  // Asked for every piece of every block, from the worker threads one call
  // at a time; true ends the check with the failure "stopped".
  std::function<bool()> stop;
  // Told the plain bytes of each piece as it is decoded, for a progress
  // display; called from several worker threads at once, so it must be
  // safe to call that way (an atomic counter is enough).
  std::function<void(uint64_t plainBytes)> onDecoded;
  // Blocks checked at a time; 0 is one per online processor.
  unsigned jobs = 0;
  // Whether the identifier (an MD5 of the whole body, on a thread of its
  // own) is computed; extraction does not need it.
  bool identifier = true;
  // Asked on the calling thread for each file record in index order, with
  // its number among the file records (from 0); what it gives (or null)
  // takes that block's plain bytes.
  std::function<Result<std::shared_ptr<IBlockOutput>>(const PackageRecord& rec, uint64_t fileNumber)> output;
};

// The blocks are checked on several threads, a large one read ahead on a
// thread of its own; what is found wrong is what a check in index order
// would have found first.
VerifyResult VerifyPackage(const std::string& path, const VerifyOptions& options);
inline VerifyResult VerifyPackage(const std::string& path, const std::function<bool()>& stop = {}) {
  VerifyOptions options;
  options.stop = stop;
  return VerifyPackage(path, options);
}

}  // namespace qorv
