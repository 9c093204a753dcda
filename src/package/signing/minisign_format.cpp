/*
 * Converts minisign public key, signature and secret key files between their text and their
 * fields. Each file is a list of lines, split by Lines. Each key or signature line is the base64
 * of a fixed-size record that starts with a two-byte algorithm tag, and the fields are copied out
 * at fixed offsets. Writing builds the same records and lines in reverse. Secret key records and
 * text pass only through SecretBuffer.
 */
#include "package/signing/minisign_format.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "package/signing/sodium_init.h"
#include "platform/win32_error.h"

namespace qorv::minisign {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr char kSignatureAlgorithm[2] = {'E', 'd'};
constexpr char kPrehashedAlgorithm[2] = {'E', 'D'};
constexpr char kScryptAlgorithm[2] = {'S', 'c'};
constexpr char kNoKdf[2] = {0, 0};
constexpr char kChecksumAlgorithm[2] = {'B', '2'};
// Worked sizes: a public key record is 2+8+32 = 42 bytes and a signature record is 2+8+64 = 74
// bytes. A secret key header is 2+2+2+32+8+8 = 54 bytes, and its record adds 104 sealed bytes, for
// 158.
constexpr size_t kPublicKeyRecord = 2 + kKeyIdBytes + kPublicKeyBytes;
constexpr size_t kSignatureRecord = 2 + kKeyIdBytes + kSignatureBytes;
constexpr size_t kSecretKeyHeader = 2 + 2 + 2 + kSaltBytes + 8 + 8;
constexpr size_t kSecretKeyRecord = kSecretKeyHeader + kSealedBytes;

Status Invalid(const std::string& path, const std::string& what) {
  return Status::Failure(path, kErrorInvalidData, what);
}

// The lines of a small text file: '\n' ends a line, a '\r' before it is
// dropped, and empty lines at the end are ignored.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // Example: "a\r\nb\n\n" yields "a", "b", "". The trailing empty line is then dropped, leaving
  // two lines. Empty text gives no lines.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Decodes exactly size bytes of standard base64, all of line.
bool DecodeBase64(std::string_view line, uint8_t* out, size_t size) {
  if (!SodiumReady()) return false;
  size_t decoded = 0;
  const char* end = nullptr;
  // Passing nullptr as the characters to ignore means any whitespace or padding slip inside the
  // line stops decoding early.
  if (sodium_base642bin(out, size, line.data(), line.size(), nullptr, &decoded, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return false;
  // The whole line must be consumed and give exactly size bytes, so a longer valid base64 line, or
  // one with trailing text, is refused.
  return decoded == size && end == line.data() + line.size();
}

std::string EncodeBase64(const uint8_t* data, size_t size) {
  SodiumReady();
  // The encoded length counts a closing NUL; strlen trims the string back to the characters
  // actually written.
  std::string text(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

bool HasControlCharacter(std::string_view text) {
  // A line break inside a comment would split the file into extra lines, so any byte below 0x20
  // except tab is refused.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
  return false;
}

uint64_t LoadLittleEndian64(const uint8_t* p) {
  uint64_t value = 0;
  // Byte 7 is shifted in first, so it ends up most significant. Example: bytes 01 02 00 00 00 00
  // 00 00 give 0x0201.
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

void StoreLittleEndian64(uint8_t* p, uint64_t value) {
  for (int i = 0; i < 8; ++i, value >>= 8) p[i] = uint8_t(value);
}

// The key line of a key file: the second of two lines whose first is a
// comment, or the only line when keyAlone allows a bare key.
Result<std::string_view> KeyLine(std::string_view text, const std::string& path, bool keyAlone, const char* what) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() == 1 && keyAlone) return lines[0];
  // Only the first 18 characters, "untrusted comment:" without the trailing space, are compared. A
  // bare key line counts only when keyAlone is set, which is the case for public keys and not for
  // secret keys.
  if (lines.size() != 2 || lines[0].substr(0, 18) != kUntrustedPrefix.substr(0, 18))
    return Invalid(path, std::string("not a minisign ") + what + " (expected an \"untrusted comment:\" line and a key line)");
  return lines[1];
}

}  // namespace

std::string KeyIdText(const KeyId& id) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes are emitted from last to first, so the text reads as a little-endian number. Example: an
  // ID whose first byte is 01 and whose others are zero gives "0000000000000001", which becomes
  // "1". An all-zero ID becomes "0".
  for (size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 15];
  }
  // minisign prints the number without leading zeros; so do we, so that the
  // IDs a user compares are the same text.
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

Result<PublicKey> ParsePublicKey(std::string_view text, const std::string& shownPath) {
  const Result<std::string_view> line = KeyLine(text, shownPath, true, "public key");
  if (!line) return line.error();
  uint8_t record[kPublicKeyRecord];
  if (!DecodeBase64(*line, record, sizeof record))
    return Invalid(shownPath, "not a minisign public key (the key is not base64 of 42 bytes)");
  // The public key record carries the Ed tag that signatures also use for their legacy kind.
  // Signatures themselves are checked against the ED tag in ParseSignature.
  if (std::memcmp(record, kSignatureAlgorithm, 2) != 0)
    return Invalid(shownPath, "not an Ed25519 minisign public key (unknown algorithm)");
  PublicKey key;
  std::memcpy(key.id.data(), record + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), record + 2 + kKeyIdBytes, kPublicKeyBytes);
  return key;
}

std::string PublicKeyLine(const PublicKey& key) {
  uint8_t record[kPublicKeyRecord];
  std::memcpy(record, kSignatureAlgorithm, 2);
  std::memcpy(record + 2, key.id.data(), kKeyIdBytes);
  std::memcpy(record + 2 + kKeyIdBytes, key.key.data(), kPublicKeyBytes);
  return EncodeBase64(record, sizeof record);
}

std::string PublicKeyFileText(const PublicKey& key) {
  return std::string(kUntrustedPrefix) + "qorv public key " + KeyIdText(key.id) + "\n" + PublicKeyLine(key) + "\n";
}

Result<SignatureFile> ParseSignature(std::string_view text, const std::string& shownPath) {
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() != 4 || lines[0].substr(0, kUntrustedPrefix.size()) != kUntrustedPrefix ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return Invalid(shownPath, "not a minisign signature (expected four lines: untrusted comment, signature, "
                              "trusted comment, global signature)");
  SignatureFile sig;
  sig.untrustedComment = lines[0].substr(kUntrustedPrefix.size());
  sig.trustedComment = lines[2].substr(kTrustedPrefix.size());
  // Lengths are measured after the prefixes are removed and are compared against minisign's own
  // limits.
  if (sig.untrustedComment.size() > kMaxUntrustedComment || sig.trustedComment.size() > kMaxTrustedComment)
    return Invalid(shownPath, "a comment of the signature is longer than minisign allows");
  uint8_t record[kSignatureRecord];
  if (!DecodeBase64(lines[1], record, sizeof record))
    return Invalid(shownPath, "not a minisign signature (the signature line is not base64 of 74 bytes)");
  // The legacy tag is tested first so that it gets its own not-supported error instead of the
  // generic unknown-algorithm one.
  if (std::memcmp(record, kSignatureAlgorithm, 2) == 0)
    return Status::Failure(shownPath, kErrorNotSupported,
                           "a legacy (not prehashed) minisign signature; sign again with minisign 0.11 or later");
  if (std::memcmp(record, kPrehashedAlgorithm, 2) != 0)
    return Invalid(shownPath, "not a minisign signature (unknown algorithm)");
  std::memcpy(sig.id.data(), record + 2, kKeyIdBytes);
  std::memcpy(sig.signature.data(), record + 2 + kKeyIdBytes, kSignatureBytes);
  if (!DecodeBase64(lines[3], sig.globalSignature.data(), sig.globalSignature.size()))
    return Invalid(shownPath, "not a minisign signature (the global signature is not base64 of 64 bytes)");
  return sig;
}

std::string SignatureFileText(const SignatureFile& sig) {
  uint8_t record[kSignatureRecord];
  std::memcpy(record, kPrehashedAlgorithm, 2);
  std::memcpy(record + 2, sig.id.data(), kKeyIdBytes);
  std::memcpy(record + 2 + kKeyIdBytes, sig.signature.data(), kSignatureBytes);
  return std::string(kUntrustedPrefix) + sig.untrustedComment + "\n" + EncodeBase64(record, sizeof record) + "\n" +
         std::string(kTrustedPrefix) + sig.trustedComment + "\n" +
         EncodeBase64(sig.globalSignature.data(), sig.globalSignature.size()) + "\n";
}

Result<SecretKeyFile> ParseSecretKey(std::string_view text, const std::string& shownPath) {
  const Result<std::string_view> line = KeyLine(text, shownPath, false, "secret key");
  if (!line) return line.error();
  // Both buffers are allocated before anything is decoded, so the decoded key only ever lands in
  // locked memory.
  SecretBuffer record(kSecretKeyRecord);
  SecretKeyFile file;
  file.sealed = SecretBuffer(kSealedBytes);
  if (!record.Valid() || !file.sealed.Valid())
    return Status::Failure(shownPath, kErrorNotEnoughMemory, "no locked memory for the secret key");
  if (!DecodeBase64(*line, record.Data(), record.Size()))
    return Invalid(shownPath, "not a minisign secret key (the key is not base64 of 158 bytes)");
  const uint8_t* p = record.Data();
  // Bytes 0–1 must hold the signature tag and bytes 4–5 the checksum tag. Bytes 2–3 select the
  // KDF, checked next: scrypt marks the key as encrypted, and two zero bytes mark it as plain.
  if (std::memcmp(p, kSignatureAlgorithm, 2) != 0 || std::memcmp(p + 4, kChecksumAlgorithm, 2) != 0)
    return Invalid(shownPath, "not an Ed25519 minisign secret key (unknown algorithm)");
  if (std::memcmp(p + 2, kScryptAlgorithm, 2) == 0) {
    file.encrypted = true;
  } else if (std::memcmp(p + 2, kNoKdf, 2) != 0) {
    return Invalid(shownPath, "not a minisign secret key (unknown key encryption)");
  }
  // The salt starts at byte 6, opslimit at 38, memlimit at 46 and the sealed part at 54, each read
  // at the offset the header sizes give.
  std::memcpy(file.salt.data(), p + 6, kSaltBytes);
  file.opsLimit = LoadLittleEndian64(p + 6 + kSaltBytes);
  file.memLimit = LoadLittleEndian64(p + 6 + kSaltBytes + 8);
  std::memcpy(file.sealed.Data(), p + kSecretKeyHeader, kSealedBytes);
  return file;
}

SecretBuffer SecretKeyFileText(const SecretKeyFile& file, std::string_view comment) {
  SecretBuffer record(kSecretKeyRecord);
  const size_t lineBytes = sodium_base64_ENCODED_LEN(kSecretKeyRecord, sodium_base64_VARIANT_ORIGINAL);
  SecretBuffer text(kUntrustedPrefix.size() + comment.size() + 1 + lineBytes + 1);
  // An empty SecretBuffer signals any failure, including a comment that holds a line break or
  // another control byte.
  if (!record.Valid() || !text.Valid() || !file.sealed.Valid() || HasControlCharacter(comment)) return {};
  uint8_t* p = record.Data();
  std::memcpy(p, kSignatureAlgorithm, 2);
  std::memcpy(p + 2, file.encrypted ? kScryptAlgorithm : kNoKdf, 2);
  std::memcpy(p + 4, kChecksumAlgorithm, 2);
  std::memcpy(p + 6, file.salt.data(), kSaltBytes);
  StoreLittleEndian64(p + 6 + kSaltBytes, file.opsLimit);
  StoreLittleEndian64(p + 6 + kSaltBytes + 8, file.memLimit);
  std::memcpy(p + kSecretKeyHeader, file.sealed.Data(), kSealedBytes);

  char* out = reinterpret_cast<char*>(text.Data());
  size_t at = 0;
  std::memcpy(out + at, kUntrustedPrefix.data(), kUntrustedPrefix.size());
  at += kUntrustedPrefix.size();
  std::memcpy(out + at, comment.data(), comment.size());
  at += comment.size();
  out[at++] = '\n';
  // lineBytes includes the encoder's closing NUL, so the text buffer holds one byte more than the
  // finished file, and SetSize trims that byte.
  sodium_bin2base64(out + at, lineBytes, p, kSecretKeyRecord, sodium_base64_VARIANT_ORIGINAL);
  at += lineBytes - 1;  // the encoder's closing NUL becomes the newline
  out[at++] = '\n';
  text.SetSize(at);
  return text;
}

}  // namespace qorv::minisign
