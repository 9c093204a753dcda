// Which kind of package a file holds, as far as its prefix tells: the format
// records no kind, so an Application is recognised by its stub.
#pragma once

#include <string>

#include "package/read/package_reader.h"

namespace qorv {

// "application" when the prefix is longer than a Library lead-in can be or
// starts like an executable (MZ, ELF or "#!"), else "library". A Library
// lead-in is random, so one in 21845 starts with "MZ" by chance. Reads the
// reader's open file, so the kind is that of the package the reader checked
// even when the path now names another file.
std::string PackageKindOf(const CPackageReader& reader);

}  // namespace qorv
