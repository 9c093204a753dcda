// The English words for what the checks of a project find. The core says
// which check failed, which row and, where the system said why, the errno;
// both front ends word it here, so the wizard and qorv-pack say the same.
#pragma once

#include <string>
#include <string_view>

#include "package/project/project.h"
#include "package/project/source_list.h"

namespace qorv {

// The program's fixed texts of three checks before a build (never
// translated); the wizard and qorv-pack both show them as they stand.
inline constexpr const char* kMsgEnterSourceFolder = "Please enter Source Folder!";
inline constexpr const char* kMsgEnterOutputFile = "Please enter Output File!";
inline constexpr const char* kMsgSelectStartup = "Please select Startup!";

// One problem of a row: "its path holds a line break".
std::string RowProblemText(const RowProblem& problem);
// All problems of row, joined by "; "; empty when it has none.
std::string RowProblemsText(const SourceRow& row);
// "Cannot read folder "FOLDER": the system's text".
std::string FolderReadErrorText(const FolderReadError& error);
// Why a checked row cannot be packed while another checked row, at
// otherRealPath, has the same Name when case is ignored.
std::string CaseTwinProblem(std::string_view otherRealPath);

}  // namespace qorv
