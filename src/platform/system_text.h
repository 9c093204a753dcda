// The C library's text for an errno value ("No such file or directory"),
// for messages that quote the system as it said it rather than through the
// Win32 numbers of win32_error.h.
#pragma once

#include <string>

namespace qorv {

std::string SystemText(int err);
// The same in the language of localeName (such as "de_DE.UTF-8") where the
// system has that locale and its messages; in English otherwise.
std::string SystemTextIn(int err, const std::string& localeName);

}  // namespace qorv
