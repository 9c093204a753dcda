// What sign and build --sign share: the secret key loaded (with its password
// asked for when it has one) and a package's signature written beside it.
#pragma once

#include <string>

#include "package/package_signing.h"
#include "platform/result.h"

namespace qorv::cli {

// --key's value, else qorv.key in the configuration folder.
std::string SecretKeyPath(const std::string& given);

// Reads and unlocks the secret key. Errors name the key file, never its content.
Result<minisign::SecretKey> LoadSecretKey(const std::string& path);

// Signs package (whose identifier the caller knows) into package.minisig,
// with extra added to the trusted comment.
Result<minisign::SignatureFile> SignPackage(const std::string& package, const std::string& identifier,
                                            const minisign::SecretKey& key, const std::string& extra);

// "NAME.minisig (key ID ...)": what the log says after signing.
std::string SignedText(const std::string& package, const minisign::KeyId& id);

}  // namespace qorv::cli
