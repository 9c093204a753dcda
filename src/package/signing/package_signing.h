// Ed25519 keys and signatures as minisign makes them: a key ID with every
// key, the secret key protected by a password through scrypt, and files
// signed prehashed (Ed25519 over the BLAKE2b-512 of the whole file), with a
// trusted comment bound to the signature by a second, global signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/signing/minisign_format.h"
#include "package/signing/secret_buffer.h"
#include "platform/result.h"

namespace qorv::minisign {

using Digest = std::array<uint8_t, 64>;

struct SecretKey {
  KeyId id{};
  SecretBuffer key;  // kSecretKeyBytes: libsodium's seed and public key
};

struct KeyPair {
  PublicKey publicKey;
  SecretKey secretKey;
};

Result<KeyPair> GenerateKeyPair();
PublicKey PublicKeyOf(const SecretKey& key);

// scrypt's cost for a password-protected key. minisign writes its
// "sensitive" limits (1 GiB of memory); a key file that asks for more is
// refused rather than let a hostile file take the machine's memory.
struct KdfLimits {
  uint64_t opsLimit;
  uint64_t memLimit;
};
constexpr KdfLimits kSensitiveKdf{33554432, 1073741824};
constexpr KdfLimits kMaxKdf = kSensitiveKdf;

// The secret key file's content for key: encrypted with password through
// scrypt at limits, or stored as it is when password is null.
Result<SecretKeyFile> SealSecretKey(const SecretKey& key, const SecretBuffer* password, KdfLimits limits);
// The key back from its file; password is ignored for a key stored without
// one. A wrong password shows as a checksum that does not match.
Result<SecretKey> UnsealSecretKey(const SecretKeyFile& file, std::string_view password, const std::string& shownPath);

// BLAKE2b-512 of the whole file, read in pieces.
Result<Digest> HashFile(const std::string& path);

// The signature of a file with this digest. The comments must be one line
// each and no longer than minisign allows.
Result<SignatureFile> SignDigest(const SecretKey& key, const Digest& digest, const std::string& trustedComment,
                                 const std::string& untrustedComment);

enum class Verdict {
  Valid,
  OtherKey,  // made by a key with another ID
  Mismatch,  // the file, the trusted comment or the signature was changed
};
Verdict CheckSignature(const PublicKey& key, const SignatureFile& signature, const Digest& digest);

}  // namespace qorv::minisign
