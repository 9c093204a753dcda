// What an extraction takes from a package: all of it or the named entries
// (a folder with everything below it).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qorv {

class CEntrySelection {
 public:
  // Names as a user types them: '/' or '\' between parts, a leading
  // separator or not, A-Z and a-z alike. No names select everything.
  explicit CEntrySelection(const std::vector<std::string>& names = {});

  // Whether the record at rel ('/'-separated, as SafeRelativePath gives it)
  // is selected; notes the name that selected it.
  bool Wanted(const std::string& rel);
  // The names no Wanted call matched, as given.
  std::vector<std::string> Unmatched() const;

 private:
  std::vector<std::string> m_given, m_keys;
  std::vector<bool> m_matched;
};

// Reads the index once and returns the names that select nothing. Records
// with unsafe names are left to the extraction, and what is in the way
// below the target to its check before writing.
Result<std::vector<std::string>> UnmatchedNames(const std::string& package, CEntrySelection& selection,
                                                const std::function<bool()>& stop = {});

// Writes the bytes of the file entry name to sink and returns their number.
// Fails when there is no such file entry or its block does not inflate to
// its size.
Result<uint64_t> ExtractEntryTo(const std::string& package, const std::string& name,
                                const std::function<void(const uint8_t*, size_t)>& sink);

}  // namespace qorv
