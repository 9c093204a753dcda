// Which kind of package a file holds, as far as its prefix tells: the format
// records no kind, so an Application is recognised by its stub.
#pragma once

#include <cstdint>
#include <string>

namespace qorv {

// "application" when the prefix is longer than a Library lead-in can be or
// starts like an executable (MZ, ELF or "#!"), else "library". A Library
// lead-in is random, so one in 21845 starts with "MZ" by chance.
std::string PackageKindOf(const std::string& path, uint32_t prefixLength);

}  // namespace qorv
