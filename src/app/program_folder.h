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

// $XDG_CONFIG_HOME/qorv (or ~/.config/qorv), created with mode 0700 when
// create is set. Empty when neither variable is set.
std::string ConfigFolder(bool create);

// The signing key pair's path without its .pub/.key ending: "qorv" in the
// configuration folder, or in the working folder when there is none.
std::string DefaultSigningKeyBase(bool createFolder);

}  // namespace qorv
