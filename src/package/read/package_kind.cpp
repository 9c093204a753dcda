#include "package/read/package_kind.h"

#include <algorithm>
#include <string_view>

#include "package/format/package_format.h"
#include "platform/fd.h"

namespace qorv {

std::string PackageKindOf(const CPackageReader& reader) {
  const uint32_t prefixLength = reader.PrefixLength();
  if (prefixLength >= kPrefixWorkBuffer) return "application";
  char head[4] = {};
  const size_t want = std::min<size_t>(sizeof head, prefixLength);
  // A prefix that cannot be read shows nothing of a stub: a library.
  const size_t got = ReadFullAt(reader.Handle(), head, want, 0).value_or(0);
  const std::string_view start(head, got);
  const bool executable = start.starts_with("MZ") || start.starts_with("\x7f" "ELF") || start.starts_with("#!");
  return executable ? "application" : "library";
}

}  // namespace qorv
