/*
 * Reads the trusted key, the signature beside the package and the package's BLAKE2b-512 digest,
 * then turns CheckSignature's verdict into a SignatureCheck. Its status names the file that is at
 * fault and the reason.
 */
#include "package/signing/signature_check.h"

#include <sys/stat.h>

#include "package/signing/package_signing.h"
#include "package/signing/signing_files.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// A file of that name when there is one, else the key line itself.
Result<minisign::PublicKey> ReadTrustedKey(const std::string& publicKey) {
  struct stat st{};
  // Any path that exists is read as a key file. Otherwise the text is parsed as a key line, with
  // "[Sign] PublicKey" as the name shown in its errors.
  if (::stat(publicKey.c_str(), &st) == 0) return minisign::ReadPublicKeyFile(publicKey);
  return minisign::ParsePublicKey(publicKey, "[Sign] PublicKey");
}

}  // namespace

SignatureCheck CheckSignatureOf(const std::string& package, const std::string& publicKey) {
  return CheckSignatureWith(package, minisign::SignaturePathFor(package), ReadTrustedKey(publicKey));
}

SignatureCheck CheckSignatureWith(const std::string& package, const std::string& signaturePath,
                                  const Result<minisign::PublicKey>& key) {
  SignatureCheck check;
  const Result<minisign::SignatureFile> sig = minisign::ReadSignatureFile(signaturePath);
  // The signature is read before the key's error is looked at, so its key ID and comment are
  // filled in even when the key is unusable.
  if (sig) {
    check.keyId = minisign::KeyIdText(sig->id);
    check.trustedComment = sig->trustedComment;
  }
  if (!key) {
    check.status = key.error();
    return check;
  }
  if (!sig) {
    check.status = sig.error();
    return check;
  }
  // The package is hashed only once both the key and the signature have been read, so a bad key or
  // signature never costs a read of a large package.
  const Result<minisign::Digest> digest = minisign::HashFile(package);
  if (!digest) {
    check.status = digest.error();
    return check;
  }
  switch (minisign::CheckSignature(*key, *sig, *digest)) {
    case minisign::Verdict::Valid:
      check.valid = true;
      break;
    case minisign::Verdict::OtherKey:
      // The message gives both IDs, so a user can see which key made the signature.
      check.status = Status::Failure(package, kErrorInvalidData,
                                     "signed by another key (ID " + check.keyId + "; the public key's ID is " +
                                         minisign::KeyIdText(key->id) + ")");
      break;
    case minisign::Verdict::Mismatch:
      check.status = Status::Failure(package, kErrorInvalidData,
                                     "the signature does not match (the package or the signature was changed)");
      break;
  }
  return check;
}

}  // namespace qorv
