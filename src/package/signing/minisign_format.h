// The three files of minisign, read and written byte for byte as minisign
// reads and writes them, so that either program checks what the other signed:
//
//   public key   "untrusted comment: ..." then base64("Ed" | key ID | key)
//   secret key   "untrusted comment: ..." then base64("Ed" | KDF | "B2" | salt |
//                opslimit | memlimit | (key ID | key | checksum) ^ scrypt)
//   signature    "untrusted comment: ...", base64("ED" | key ID | signature),
//                "trusted comment: ...", base64(global signature)
//
// Only the text is handled here; the keys and signatures are made and
// checked in package_signing.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/signing/secret_buffer.h"
#include "platform/result.h"

namespace qorv::minisign {

constexpr size_t kKeyIdBytes = 8;
constexpr size_t kPublicKeyBytes = 32;
constexpr size_t kSecretKeyBytes = 64;
constexpr size_t kSignatureBytes = 64;
constexpr size_t kSaltBytes = 32;
constexpr size_t kChecksumBytes = 32;
// Key ID, secret key and checksum: the part of the secret key file the
// password protects.
constexpr size_t kSealedBytes = kKeyIdBytes + kSecretKeyBytes + kChecksumBytes;
// The longest comments minisign accepts.
constexpr size_t kMaxUntrustedComment = 1024;
constexpr size_t kMaxTrustedComment = 8192;
// Longer files are none of these; they are not read further.
constexpr size_t kMaxKeyFileBytes = 4096;
constexpr size_t kMaxSignatureFileBytes = 16384;

using KeyId = std::array<uint8_t, kKeyIdBytes>;

// The key ID as minisign prints it: the eight bytes as one little-endian
// number in 16 upper-case hex digits.
std::string KeyIdText(const KeyId& id);

struct PublicKey {
  KeyId id{};
  std::array<uint8_t, kPublicKeyBytes> key{};
};

// A public key file (comment line and key line) or the key line alone.
// Errors name shownPath.
Result<PublicKey> ParsePublicKey(std::string_view text, const std::string& shownPath);
// The base64 line alone, as `minisign -P` takes it.
std::string PublicKeyLine(const PublicKey& key);
std::string PublicKeyFileText(const PublicKey& key);

struct SignatureFile {
  std::string untrustedComment;  // without its "untrusted comment: " prefix
  KeyId id{};
  std::array<uint8_t, kSignatureBytes> signature{};  // over BLAKE2b-512 of the file
  std::string trustedComment;                        // without its prefix
  std::array<uint8_t, kSignatureBytes> globalSignature{};  // over signature | trusted comment
};

// Only prehashed signatures ("ED") are taken: the legacy kind signs the whole
// file as one message, which cannot be checked without holding it in memory.
Result<SignatureFile> ParseSignature(std::string_view text, const std::string& shownPath);
std::string SignatureFileText(const SignatureFile& signature);

struct SecretKeyFile {
  bool encrypted = false;
  std::array<uint8_t, kSaltBytes> salt{};
  uint64_t opsLimit = 0;
  uint64_t memLimit = 0;
  SecretBuffer sealed;  // kSealedBytes; XORed with the scrypt stream when encrypted
};

// text is the whole file, best held in a SecretBuffer by the caller since an
// unencrypted key file holds the key itself.
Result<SecretKeyFile> ParseSecretKey(std::string_view text, const std::string& shownPath);
// The file's text, in secret memory.
SecretBuffer SecretKeyFileText(const SecretKeyFile& file, std::string_view comment);

}  // namespace qorv::minisign
