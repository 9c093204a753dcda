// Whether a package's minisign signature (PACKAGE.minisig) was made by a
// trusted public key: what a window shows beside the layout check. The
// key is a minisign .pub file or its key line.
#pragma once

#include <string>

#include "package/signing/package_signing.h"
#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

struct SignatureCheck {
  bool valid = false;
  std::string keyId;           // of the signature, once its file was readable
  std::string trustedComment;  // as signed, once the signature file was readable
  Status status;               // why it is not valid: which file, what is wrong
};

SignatureCheck CheckSignatureOf(const std::string& package, const std::string& publicKey);

// The same with the trusted key already read (or why it could not be) and
// the signature at signaturePath. The signature's key ID and comment are
// filled in whenever its file is readable; a key that could not be read is
// the error before anything about the signature.
SignatureCheck CheckSignatureWith(const std::string& package, const std::string& signaturePath,
                                  const Result<minisign::PublicKey>& key);

}  // namespace qorv
