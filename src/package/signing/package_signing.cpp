/*
 * Creates Ed25519 key pairs with random key IDs and seals the secret key into a block of key ID,
 * secret key and BLAKE2b-256 checksum. When there is a password, that block is XORed with an
 * scrypt stream; opening it again works back through the same steps and checks the checksum. Files
 * are hashed with BLAKE2b-512 and only the digest is signed. SignDigest then signs that signature
 * followed by the trusted comment, and CheckSignature verifies both in the same order. Most public
 * functions first ask SodiumReady, and stack copies of hash state and checksums are wiped after
 * use.
 */
#include "package/signing/package_signing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>

#include <cstring>
#include <vector>

#include "package/signing/sodium_init.h"
#include "platform/fd.h"
#include "platform/win32_error.h"

namespace qorv::minisign {
namespace {

// The algorithm tag, hashed first into every key checksum.
constexpr char kSignatureAlgorithm[2] = {'E', 'd'};
// The file is hashed 64 KiB at a time, so memory use stays the same whatever the package size.
constexpr size_t kHashPiece = 64 * 1024;

// BLAKE2b-256 of "Ed" | key ID | secret key: the checksum stored with the key.
void KeyChecksum(const KeyId& id, const uint8_t* secretKey, uint8_t* checksum) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kChecksumBytes);
  crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(kSignatureAlgorithm), 2);
  crypto_generichash_update(&state, id.data(), id.size());
  crypto_generichash_update(&state, secretKey, kSecretKeyBytes);
  crypto_generichash_final(&state, checksum, kChecksumBytes);
  // The state has absorbed the secret key, so it is wiped before the stack frame can be reused.
  sodium_memzero(&state, sizeof state);
}

// XORs the scrypt stream of password over the sealed part of a key file.
Status ApplyPassword(uint8_t* sealed, std::string_view password, const SecretKeyFile& file,
                     const std::string& shownPath) {
  // The limits are checked before anything is allocated. A file asking for 2 GiB of memory against
  // kMaxKdf's 1 GiB is refused here, without scrypt running.
  if (file.opsLimit > kMaxKdf.opsLimit || file.memLimit > kMaxKdf.memLimit)
    return Status::Failure(shownPath, kErrorNotSupported,
                           "the secret key asks scrypt for more work or memory than minisign ever uses");
  // The stream is exactly as long as the sealed block and sits in locked memory, because XOR with
  // it is what exposes the key.
  SecretBuffer stream(kSealedBytes);
  if (!stream.Valid()) return Status::Failure(shownPath, kErrorNotEnoughMemory, "no locked memory for the secret key");
  // A failed derivation is reported as lack of memory, and the message gives memLimit in MiB:
  // 1073741824 >> 20 = 1024.
  if (crypto_pwhash_scryptsalsa208sha256(stream.Data(), stream.Size(), password.data(), password.size(),
                                         file.salt.data(), file.opsLimit, size_t(file.memLimit)) != 0)
    return Status::Failure(shownPath, kErrorNotEnoughMemory,
                           "cannot derive the key from the password (scrypt needs " +
                               std::to_string(file.memLimit >> 20) + " MiB)");
  // XOR is its own inverse, so the same call seals and unseals.
  for (size_t i = 0; i < kSealedBytes; ++i) sealed[i] ^= stream.Data()[i];
  return Status::Success();
}

// minisign writes a key without a password with its checksum left zero. Such
// a key is checked instead by deriving its public half from its seed.
bool UncheckedKeyIsWhole(const uint8_t* checksum, const uint8_t* secretKey) {
  static const uint8_t kZero[kChecksumBytes] = {};
  // Only an all-zero stored checksum gets this second test; any other checksum that already failed
  // to match means damage.
  if (sodium_memcmp(checksum, kZero, kChecksumBytes) != 0) return false;
  SecretBuffer derived(kSecretKeyBytes);
  uint8_t publicKey[kPublicKeyBytes];
  if (!derived.Valid()) return false;
  // Rebuilds libsodium's 64-byte secret key from the stored seed (its first half). It equals the
  // stored key only if the stored public half belongs to that seed.
  crypto_sign_seed_keypair(publicKey, derived.Data(), secretKey);
  return sodium_memcmp(derived.Data(), secretKey, kSecretKeyBytes) == 0;
}

}  // namespace

Result<KeyPair> GenerateKeyPair() {
  KeyPair pair;
  pair.secretKey.key = SecretBuffer(kSecretKeyBytes);
  if (!SodiumReady() || !pair.secretKey.key.Valid())
    return Status::Failure({}, kErrorNotEnoughMemory, "no locked memory for the secret key");
  crypto_sign_keypair(pair.publicKey.key.data(), pair.secretKey.key.Data());
  // The key ID is random, not derived from the key, and is copied so that both halves of the pair
  // carry the same ID.
  randombytes_buf(pair.publicKey.id.data(), kKeyIdBytes);
  pair.secretKey.id = pair.publicKey.id;
  return pair;
}

PublicKey PublicKeyOf(const SecretKey& key) {
  PublicKey pub;
  pub.id = key.id;
  // The public key is taken from the second half of libsodium's secret key rather than computed
  // again.
  crypto_sign_ed25519_sk_to_pk(pub.key.data(), key.key.Data());
  return pub;
}

Result<SecretKeyFile> SealSecretKey(const SecretKey& key, const SecretBuffer* password, KdfLimits limits) {
  SecretKeyFile file;
  file.sealed = SecretBuffer(kSealedBytes);
  if (!SodiumReady() || !file.sealed.Valid() || !key.key.Valid())
    return Status::Failure({}, kErrorNotEnoughMemory, "no locked memory for the secret key");
  uint8_t* sealed = file.sealed.Data();
  // Layout: key ID, then secret key, then the checksum of the plain key. Because the checksum
  // covers the plain key, unsealing can detect a wrong password.
  std::memcpy(sealed, key.id.data(), kKeyIdBytes);
  std::memcpy(sealed + kKeyIdBytes, key.key.Data(), kSecretKeyBytes);
  KeyChecksum(key.id, key.key.Data(), sealed + kKeyIdBytes + kSecretKeyBytes);
  // A salt is drawn even for a key without a password, so the file's salt field is always filled.
  randombytes_buf(file.salt.data(), file.salt.size());
  if (password != nullptr) {
    file.encrypted = true;
    file.opsLimit = limits.opsLimit;
    file.memLimit = limits.memLimit;
    // The limits are stored in file before ApplyPassword runs, because it reads them from there.
    if (Status applied = ApplyPassword(sealed, password->View(), file, {}); !applied) return applied;
  }
  return file;
}

Result<SecretKey> UnsealSecretKey(const SecretKeyFile& file, std::string_view password, const std::string& shownPath) {
  SecretBuffer plain(kSealedBytes);
  SecretKey key;
  key.key = SecretBuffer(kSecretKeyBytes);
  if (!SodiumReady() || !plain.Valid() || !key.key.Valid() || !file.sealed.Valid())
    return Status::Failure(shownPath, kErrorNotEnoughMemory, "no locked memory for the secret key");
  // Decryption works on a copy, so the caller's file stays sealed.
  std::memcpy(plain.Data(), file.sealed.Data(), kSealedBytes);
  if (file.encrypted) {
    if (Status applied = ApplyPassword(plain.Data(), password, file, shownPath); !applied) return applied;
  }
  std::memcpy(key.id.data(), plain.Data(), kKeyIdBytes);
  std::memcpy(key.key.Data(), plain.Data() + kKeyIdBytes, kSecretKeyBytes);
  uint8_t checksum[kChecksumBytes];
  KeyChecksum(key.id, key.key.Data(), checksum);
  const uint8_t* stored = plain.Data() + kKeyIdBytes + kSecretKeyBytes;
  // An encrypted key must match its checksum. The fallback through the seed applies only to a key
  // stored without a password.
  const bool matches = sodium_memcmp(checksum, stored, kChecksumBytes) == 0 ||
                       (!file.encrypted && UncheckedKeyIsWhole(stored, key.key.Data()));
  sodium_memzero(checksum, sizeof checksum);
  // After decryption with a wrong password the bytes are noise, so for an encrypted file a
  // mismatch is reported as a wrong password.
  if (!matches)
    return Status::Failure(shownPath, kErrorInvalidData,
                           file.encrypted ? "wrong password for the secret key"
                                          : "the secret key is damaged (its checksum does not match)");
  return key;
}

Result<Digest> HashFile(const std::string& path) {
  if (!SodiumReady()) return Status::Failure(path, kErrorGenFailure, "libsodium cannot start");
  // O_NONBLOCK: a FIFO in the package's place is refused, not waited on.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsOpen()) return Status::FromErrno(path, errno, "cannot open");
  struct stat st{};
  if (::fstat(fd.Get(), &st) != 0) return Status::FromErrno(path, errno, "cannot read");
  // The type is checked with fstat on the opened descriptor, so the file checked is the file that
  // is read; directories and devices are refused.
  if (!S_ISREG(st.st_mode)) return Status::Failure(path, kErrorInvalidData, "not a regular file");
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, Digest().size());
  std::vector<uint8_t> piece(kHashPiece);
  for (;;) {
    const Result<size_t> got = ReadFull(fd.Get(), piece.data(), piece.size(), path);
    if (!got) return got.error();
    crypto_generichash_update(&state, piece.data(), *got);
    // The loop stops on the first read that fills less than a piece. A file of exactly 65536 bytes
    // needs a second read, which adds nothing.
    if (*got < piece.size()) break;
  }
  Digest digest;
  crypto_generichash_final(&state, digest.data(), digest.size());
  return digest;
}

Result<SignatureFile> SignDigest(const SecretKey& key, const Digest& digest, const std::string& trustedComment,
                                 const std::string& untrustedComment) {
  // Carriage returns count as line breaks too, so a comment cannot add lines to the signature
  // file.
  const auto oneLine = [](const std::string& text) { return text.find_first_of("\r\n") == std::string::npos; };
  if (!oneLine(trustedComment) || !oneLine(untrustedComment))
    return Status::Failure({}, kErrorInvalidParameter, "a comment must be one line");
  if (trustedComment.size() > kMaxTrustedComment || untrustedComment.size() > kMaxUntrustedComment)
    return Status::Failure({}, kErrorInvalidParameter, "the comment is longer than minisign allows");
  if (!SodiumReady() || !key.key.Valid()) return Status::Failure({}, kErrorGenFailure, "libsodium cannot start");
  SignatureFile sig;
  sig.untrustedComment = untrustedComment;
  sig.trustedComment = trustedComment;
  sig.id = key.id;
  // Only the 64-byte digest is signed, not the file itself.
  crypto_sign_detached(sig.signature.data(), nullptr, digest.data(), digest.size(), key.key.Data());
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  // The global signature covers the signature followed by the trusted comment: 64 bytes plus a
  // 30-byte comment is 94 bytes signed.
  global.insert(global.end(), trustedComment.begin(), trustedComment.end());
  crypto_sign_detached(sig.globalSignature.data(), nullptr, global.data(), global.size(), key.key.Data());
  return sig;
}

Verdict CheckSignature(const PublicKey& key, const SignatureFile& sig, const Digest& digest) {
  // A different key ID is reported before any verification is done.
  if (sig.id != key.id) return Verdict::OtherKey;
  // If libsodium cannot start, the result is Mismatch, so a signature can never come out Valid
  // unchecked.
  if (!SodiumReady() ||
      crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data()) != 0)
    return Verdict::Mismatch;
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  // The trusted comment is verified only after the file's signature; editing either one gives
  // Mismatch.
  if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(), key.key.data()) != 0)
    return Verdict::Mismatch;
  return Verdict::Valid;
}

}  // namespace qorv::minisign
