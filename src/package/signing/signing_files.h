// The key and signature files on disk: reading them bounded, writing them
// whole (temporary file, flush, rename), the secret key readable by its
// owner only, and the signature of a package beside it.
#pragma once

#include <cstdint>
#include <string>

#include "package/signing/package_signing.h"
#include "platform/result.h"

namespace qorv::minisign {

// PACKAGE.minisig, where minisign looks for the signature of PACKAGE.
std::string SignaturePathFor(const std::string& file);

Result<PublicKey> ReadPublicKeyFile(const std::string& path);
// The file is read into locked memory and wiped after it is parsed.
Result<SecretKeyFile> ReadSecretKeyFile(const std::string& path);
Result<SignatureFile> ReadSignatureFile(const std::string& path);

// Writes BASE.key (mode 0600) and BASE.pub. Without replace, an existing
// file of either name is an error and nothing is written.
struct KeyFilePaths {
  std::string publicKey, secretKey;
};
KeyFilePaths KeyFilePathsFor(const std::string& base);
// Whether the pair can be written there: the folder exists, and without
// replace neither file does. Asked before a password is, and again on writing.
Status CheckKeyFilesPlace(const KeyFilePaths& paths, bool replace);
Status WriteKeyFiles(const KeyFilePaths& paths, const PublicKey& publicKey, const SecretKeyFile& secretKey,
                     bool replace);

// Writes a signature as a regular file of that name, never through a
// symbolic link. A name that holds a link or a file that is not a minisign
// signature is refused unless replaceOther, which replaces the name itself.
Status WriteSignatureFile(const std::string& path, const SignatureFile& signature, bool replaceOther = false);

// The trusted comment of a package's signature: its time, file name and
// identifier, and extra when given, as tab-separated name:value fields.
std::string PackageTrustedComment(int64_t unixTime, const std::string& fileName, const std::string& identifier,
                                  const std::string& extra);

// Hashes the file and writes its signature to SignaturePathFor(file), as
// WriteSignatureFile does.
Result<SignatureFile> SignFile(const std::string& file, const SecretKey& key, const std::string& trustedComment,
                               bool replaceOther = false);

// Signs a package whose identifier the caller knows, the trusted comment
// made by PackageTrustedComment with the time now and extra.
Result<SignatureFile> SignPackage(const std::string& package, const std::string& identifier, const SecretKey& key,
                                  const std::string& extra, bool replaceOther = false);

// Removes the signature beside file, which no longer matches a file that was
// replaced. True when there was one; anything else of that name (a link, a
// file that is not a signature) stays.
bool RemoveSignature(const std::string& file);

// "NAME.minisig (key ID ...)": what a log says after signing.
std::string SignedText(const std::string& file, const KeyId& id);

}  // namespace qorv::minisign
