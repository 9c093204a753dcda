// How the wizard shows a failed check before a build: a message box with
// the Windows program's fixed English texts (never translated) or the item
// that cannot be packed, and the control that then takes the focus.
#pragma once

#include <string>

#include "package/project/project.h"

namespace qorv::ui {

// The controls a failed check leads to.
inline constexpr int kControlFileList = 1001;
inline constexpr int kControlOutput = 1002;
inline constexpr int kControlStartup = 1032;

// The control that takes the focus after check failed; 0 for Ok.
int CheckFocusControl(BuildCheck check);

// The message box text of a failed check of project; empty for Ok.
std::string CheckMessage(const CProject& project, const BuildCheckResult& check);

}  // namespace qorv::ui
