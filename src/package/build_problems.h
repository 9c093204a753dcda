// Every reason a project cannot be built yet, all at once, for a front end
// that reports them in one run rather than stopping at the first.
#pragma once

#include <string>
#include <vector>

#include "package/project.h"

namespace qorv {

struct BuildProblem {
  std::string name;  // the Name of the item concerned ('\'-separated), empty for the project
  std::string text;
};

// The same checks as CProject::CheckBeforeBuild: an empty selection, no
// output, no startup page, then every checked item that cannot be packed
// and every checked item whose Name equals another's when case is ignored.
std::vector<BuildProblem> ListBuildProblems(const CProject& project);

}  // namespace qorv
