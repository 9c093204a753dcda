// Whether a package's minisign signature (PACKAGE.minisig) was made by a
// trusted public key: what a window shows beside the layout check. The
// key is a minisign .pub file or its key line.
#pragma once

#include <string>

namespace qorv {

struct SignatureCheck {
  bool valid = false;
  std::string keyId;           // of the signature, once its file was readable
  std::string trustedComment;  // as signed, once the signature file was readable
  std::string error;           // why it is not valid: which file, what is wrong
};

SignatureCheck CheckSignatureOf(const std::string& package, const std::string& publicKey);

}  // namespace qorv
