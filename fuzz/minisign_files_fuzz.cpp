// libFuzzer target: any bytes as a minisign signature, public key and secret
// key file, and as a signature's trusted comment. Parsing must not crash, and whatever parses must be written back
// to a text that parses to the same fields (what sign writes is what verify
// reads). An unencrypted secret key is also unsealed, which checks its
// checksum; an encrypted one is not, since scrypt would take each run a second.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_support.h"
#include "package/signing/minisign_format.h"
#include "package/signing/package_signing.h"
#include "package/signing/trusted_comment.h"

using qorv::fuzz::Require;
namespace ms = qorv::minisign;

namespace {

void Signature(std::string_view text) {
  const qorv::Result<ms::SignatureFile> sig = ms::ParseSignature(text, "fuzz.minisig");
  if (!sig) return;
  const qorv::Result<ms::SignatureFile> again = ms::ParseSignature(ms::SignatureFileText(*sig), "again");
  Require(again.has_value(), "a written signature parses");
  Require(again->id == sig->id && again->signature == sig->signature && again->globalSignature == sig->globalSignature &&
              again->trustedComment == sig->trustedComment && again->untrustedComment == sig->untrustedComment,
          "a written signature parses to the same fields");
}

void PublicKey(std::string_view text) {
  const qorv::Result<ms::PublicKey> key = ms::ParsePublicKey(text, "fuzz.pub");
  if (!key) return;
  const qorv::Result<ms::PublicKey> again = ms::ParsePublicKey(ms::PublicKeyFileText(*key), "again");
  Require(again.has_value() && again->id == key->id && again->key == key->key, "a written public key round-trips");
}

void SecretKey(std::string_view text) {
  const qorv::Result<ms::SecretKeyFile> file = ms::ParseSecretKey(text, "fuzz.key");
  if (!file) return;
  const qorv::SecretBuffer written = ms::SecretKeyFileText(*file, "again");
  Require(written.Valid(), "a parsed secret key can be written");
  const qorv::Result<ms::SecretKeyFile> again = ms::ParseSecretKey(written.View(), "again");
  Require(again.has_value() && again->encrypted == file->encrypted && again->salt == file->salt &&
              again->opsLimit == file->opsLimit && again->memLimit == file->memLimit &&
              std::memcmp(again->sealed.Data(), file->sealed.Data(), ms::kSealedBytes) == 0,
          "a written secret key parses to the same fields");
  if (!file->encrypted) (void)ms::UnsealSecretKey(*file, {}, "fuzz.key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Signature(text);
  (void)ms::ParseTrustedComment(text);
  PublicKey(text);
  SecretKey(text);
  return 0;
}
