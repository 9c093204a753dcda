// Every reason a project cannot be built yet, all at once, for a front end
// that reports them in one run rather than stopping at the first.
#pragma once

#include <vector>

#include "package/project/project.h"

namespace qorv {

// The same checks as CProject::CheckBeforeBuild: an empty selection (or an
// unreadable folder), no output, no startup page, then every checked item
// that cannot be packed and every checked item whose Name equals an
// earlier checked item's when case is ignored. Each entry says which check
// failed; for UnpackableItem, row is the item and other the earlier twin
// (npos when the item's own problem is the reason). lines stay empty.
std::vector<BuildCheckResult> ListBuildProblems(const CProject& project);

}  // namespace qorv
