// A short English text for an HRESULT, for script errors whose object gave
// no description of its own.
#pragma once

#include <string>

#include "platform/com/hresult.h"

namespace qorv::script {

std::string HResultText(HRESULT hr);

// "0x80020006": the HRESULT as eight upper-case hexadecimal digits.
std::string HResultHex(HRESULT hr);

}  // namespace qorv::script
