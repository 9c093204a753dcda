// Installs the globals of a script heap.
#pragma once

#include <string>
#include <vector>

#include <duktape.h>

#include "platform/com/interfaces.h"

namespace qorv::script {

// print, exit, Args, Languages (languages may be null), SysInfo (from the
// heap's BridgeState), CreateObject and Enumerator.
void InstallGlobals(duk_context* ctx, const std::vector<std::string>& args, IDispatch* languages);

}  // namespace qorv::script
