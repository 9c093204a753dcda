// Compares two packages by what they hold, never by their bytes: two builds
// of one folder differ in every byte (each has its own salt and key), yet
// hold the same files. Entries are matched by the name extraction writes
// them under; a file's content is the SHA-256 of its inflated bytes, taken
// on the workers while each package is checked as verify checks it, so no
// file is ever held whole in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qorv {

struct EntryDifference {
  enum class Change { OnlyInA, OnlyInB, Differs };
  std::string name;  // as extraction writes it: UTF-8, '/' between parts
  Change change = Change::Differs;
  // For Differs: what is not the same.
  bool kind = false;     // a folder in one, a file in the other
  bool content = false;  // SHA-256 of the inflated bytes
  bool size = false;
  bool time = false;     // to the whole second, as extraction restores it
  bool folderInA = false;
};

struct PackageDiff {
  std::string kindA, kindB;  // "application" or "library"
  // Both are Applications and their stubs differ. A Library's lead-in is
  // random bytes drawn for each build, so it is never compared.
  bool stubDiffers = false;
  bool stubCompared = false;
  // In name order (bytes of the UTF-8 names).
  std::vector<EntryDifference> entries;
  uint64_t entriesA = 0, entriesB = 0;

  bool Same() const { return kindA == kindB && !stubDiffers && entries.empty(); }
};

struct DiffOptions {
  // Blocks decoded at a time for each package; 0 is one per online processor.
  unsigned jobs = 0;
  // Asked between records and pieces; true ends the comparison with "stopped".
  std::function<bool()> stop;
};

// Checks each package whole, as VerifyPackage does, and compares them. A
// package that is damaged or unreadable is the failure, with its path.
Result<PackageDiff> DiffPackages(const std::string& a, const std::string& b, const DiffOptions& options = {});

}  // namespace qorv
