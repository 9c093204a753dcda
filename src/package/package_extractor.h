// Writes the folders and files of a package below a target folder and
// restores their modification times. A record name that would reach outside
// the target (a ".." component, an absolute path, a link on the way) or
// holds a control character is refused before anything is written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/result.h"

namespace qorv {

struct ExtractSummary {
  uint64_t files = 0;
  uint64_t folders = 0;
};

// The relative path a record name stands for ('/'-separated), or, when the
// name is not safe to write, a failure whose message says why (without a
// path: the caller knows which package it read).
Result<std::string> SafeRelativePath(const std::u16string& recordName);

struct ExtractOptions {
  // Called with each record's relative path before it is written.
  std::function<void(const std::string& relPath)> onEntry;
  // Asked while a file is written; true stops the extraction.
  std::function<bool()> stopRequested;
  // The most bytes all files together may have; never more than the sum of
  // the recorded sizes.
  uint64_t totalLimit = UINT64_MAX;
  // When set, only the records it accepts are written; every name and the
  // whole layout are still checked.
  std::function<bool(const std::string& relPath)> wanted;
};

// Checks every name and the whole layout (as VerifyPackage does) before
// anything is written, then writes each file through a new temporary file
// renamed into place: what was there is replaced, never written through,
// and stays as it was when the file fails. The package itself is never
// replaced. A damaged package, an unsafe name or a stop fails with the
// package as the path; a failed write names the file it was writing.
Result<ExtractSummary> ExtractPackage(const std::string& package, const std::string& targetDir,
                                      ExtractOptions options = {});

}  // namespace qorv
