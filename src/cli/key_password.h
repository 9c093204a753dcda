// The password of a secret key: from QORV_KEY_PASSWORD when it is set (for
// CI), else asked on the controlling terminal with echo off. Never from the
// command line, where other users could read it in the process list.
#pragma once

#include <string>

#include "package/signing/secret_buffer.h"
#include "platform/result.h"

namespace qorv::cli {

constexpr const char* kPasswordVariable = "QORV_KEY_PASSWORD";

// confirm asks a second time and fails when the two differ (for a new key).
Result<SecretBuffer> ReadKeyPassword(const std::string& prompt, bool confirm);

}  // namespace qorv::cli
