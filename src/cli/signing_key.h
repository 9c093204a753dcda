// What sign and build --sign share: where the secret key is, and the key
// loaded, its password asked for when it has one.
#pragma once

#include <string>

#include "package/signing/package_signing.h"
#include "platform/result.h"

namespace qorv::cli {

// --key's value, else qorv.key in the configuration folder.
std::string SecretKeyPath(const std::string& given);

// Reads and unlocks the secret key. Errors name the key file, never its content.
Result<minisign::SecretKey> LoadSecretKey(const std::string& path);

}  // namespace qorv::cli
