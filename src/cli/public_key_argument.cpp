#include "cli/public_key_argument.h"

#include <sys/stat.h>

#include "package/signing/signing_files.h"
#include "platform/win32_error.h"

namespace qorv::cli {

Result<minisign::PublicKey> ReadPublicKeyArgument(const std::string& value) {
  struct stat st{};
  if (::stat(value.c_str(), &st) == 0) return minisign::ReadPublicKeyFile(value);
  Result<minisign::PublicKey> key = minisign::ParsePublicKey(value, value);
  if (key) return key;
  // A long value that names no file may be a pasted key line, perhaps a
  // secret one: it is not repeated in the error.
  const bool pasted = value.size() > 64 && value.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                   "0123456789+/=") == std::string::npos;
  return Status::Failure(pasted ? std::string("--pubkey") : value, kErrorFileNotFound,
                         "no such file, nor a minisign public key");
}

}  // namespace qorv::cli
