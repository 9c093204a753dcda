// Where the program's companion files live: the folder of the running
// executable, and for an installed program ../share/qorv beside it.
#pragma once

#include <string>

namespace qorv {

// The folder of /proc/self/exe, ending with '/'. Empty when unknown.
std::string ProgramFolder();

// The path of a read-only companion file (qorv.lng, Tarvel.exe): beside the
// executable when it is there, else in ../share/qorv/, else the path beside
// the executable (so errors name the expected place).
std::string FindProgramFile(const std::string& name);

// Where QORV.INI lives: beside the program when its language file is there
// too and the folder is writable, else $XDG_CONFIG_HOME/qorv/ (or
// ~/.config/qorv/).
std::string ProfilePath();
// The same for a program in folder (ending with '/'); creates the XDG folder.
std::string ProfilePathFor(const std::string& folder);

}  // namespace qorv
