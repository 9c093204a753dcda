/*
 * Guesses a package's kind from the first bytes of its prefix: a prefix too long for a Library
 * lead-in, or one opening with an executable's signature, marks an application.
 */
#include "package/package_kind.h"

#include <fstream>
#include <string_view>

#include "package/package_format.h"

namespace qorv {

std::string PackageKindOf(const std::string& path, uint32_t prefixLength) {
  if (prefixLength >= kPrefixWorkBuffer) return "application";
  char head[4] = {};
  std::ifstream file(path, std::ios::binary);
  file.read(head, std::min<std::streamsize>(sizeof head, prefixLength));
  const std::string_view start(head, size_t(file.gcount()));
  const bool executable = start.starts_with("MZ") || start.starts_with("\x7f" "ELF") || start.starts_with("#!");
  return executable ? "application" : "library";
}

}  // namespace qorv
