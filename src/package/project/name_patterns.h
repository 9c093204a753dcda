// Leaving items out of a build by pattern, as a command line does: the
// wizard's wildcard on the last part of each Name, where a matching folder
// stands for everything below it.
#pragma once

#include <string_view>

#include "package/project/source_list.h"

namespace qorv {

// The last part of a Name ("b.txt" of "sub\b.txt").
std::string_view LastNamePart(std::string_view name);

// include false unchecks every row whose last part matches, and everything
// below a matching folder. include true checks them again, and the folders
// above each row it checks, so the package holds the path to it.
void ApplyNamePattern(CSourceList& list, std::string_view pattern, bool include);

}  // namespace qorv
