// The message names of the language file the program ships, so that a test's
// stand-in lookup can refuse a name the real one would answer with nothing.
#pragma once

#include <string_view>

namespace qorv::test {

// True when some language of resources/qorv.lng has the name; case is
// ignored for A-Z, as the real lookup ignores it. (That every language has
// the same names, message_manager_test checks.)
bool IsShippedMessageName(std::string_view name);

}  // namespace qorv::test
