// The value of --pubkey, which verify and mount take: a minisign public key
// file, or the key line itself.
#pragma once

#include <string>

#include "package/signing/signature_check.h"
#include "platform/result.h"

namespace qorv::cli {

// The file when one has that name, else the key line.
Result<minisign::PublicKey> ReadPublicKeyArgument(const std::string& value);

}  // namespace qorv::cli
