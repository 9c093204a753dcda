// Finds the names a package cannot hold together: two records with the same
// name, and a record below a name that is a file. Names are compared as
// extraction writes them (UTF-8, lone surrogates as U+FFFD, '/' between
// parts), so whatever passes here extracts without one record replacing or
// blocking another.
//
// Memory: one 8-byte hash per record in a table at most three quarters
// full, so at most kMaxRecords records (a table of 64 MiB, 96 MiB while it
// doubles); a longer index is refused. Hashes are
// keyed with a random base for each run, and every hash match is confirmed
// against the names themselves on a further pass before it is reported.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace qorv {

class CPackageReader;

// The name a record is written under: its UTF-8 text after the leading
// backslash, with '/' between parts.
std::string FoldedRecordName(std::u16string_view recordName);

// Reads the index up to three times (names, the folders of names, and, on a
// hash match, the names again); stop is asked once per record.
Status CheckNameClashes(CPackageReader& reader, const std::function<bool()>& stop = {});

constexpr uint64_t kMaxRecords = uint64_t(6) << 20;

}  // namespace qorv
