// The package window's signature check: a trusted key given as a .pub file or
// as its key line, and each way a signature can fail, named.
#include <gtest/gtest.h>

#include <fstream>

#include "package/signing/minisign_format.h"
#include "package/signing/package_signing.h"
#include "package/signing/signature_check.h"
#include "package/signing/signing_files.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

namespace ms = minisign;

// Each call generates a fresh key pair, so the signer and the stranger hold different keys; a
// failed generation is reported through EXPECT_TRUE.
ms::KeyPair NewPair() {
  Result<ms::KeyPair> pair = ms::GenerateKeyPair();
  EXPECT_TRUE(pair.has_value());
  return std::move(pair).value();
}

TEST(SignatureCheck, TrustedKeyAsFileOrLineAndEachFailureNamed) {
  TempDir dir;
  const ms::KeyPair signer = NewPair(), stranger = NewPair();
  // The signer's public key is given two ways, as a .pub file on disk and as its bare key line,
  // and both must verify.
  dir.WriteFile("signer.pub", ms::PublicKeyFileText(signer.publicKey));
  const std::string signerLine = ms::PublicKeyLine(signer.publicKey);
  const std::string strangerLine = ms::PublicKeyLine(stranger.publicKey);
  const std::string signerId = ms::KeyIdText(signer.publicKey.id);

  // key is either a file path or a key line. sign says whether the package gets a signature, and
  // changeAfter rewrites the package after signing. errorPart is a fragment that Describe() must
  // contain; it is empty for valid cases, where find("") returns 0 and so always matches.
  const struct {
    const char* name;
    std::string key;
    bool sign, changeAfter;
    bool valid;
    const char* errorPart;
  } cases[] = {
      {"key file", dir / "signer.pub", true, false, true, ""},
      {"key line", signerLine, true, false, true, ""},
      {"other key", strangerLine, true, false, false, "signed by another key (ID "},
      {"changed package", signerLine, true, true, false, "the signature does not match"},
      {"no signature", signerLine, false, false, false, "p.tvl.minisig"},
      {"no key", dir / "missing.pub", true, false, false, "[Sign] PublicKey"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = dir / "p.tvl";
    // Each case rewrites the package and removes any signature left by the previous case, so "no
    // signature" really has none.
    dir.WriteFile("p.tvl", "package bytes");
    ms::RemoveSignature(package);
    if (c.sign) {
      ASSERT_TRUE(ms::SignFile(package, signer.secretKey, "file:p.tvl").has_value());
    }
    // "package bytez" has the same length as the original and differs in one byte.
    if (c.changeAfter) dir.WriteFile("p.tvl", "package bytez");
    const SignatureCheck check = CheckSignatureOf(package, c.key);
    EXPECT_EQ(check.valid, c.valid) << check.status.Describe();
    EXPECT_EQ(check.status.ok(), c.valid);
    EXPECT_NE(check.status.Describe().find(c.errorPart), std::string::npos) << check.status.Describe();
    // The key ID and the trusted comment come from the signature file, so they are checked
    // whenever one was written, even for the wrong key or a changed package.
    if (c.sign) {
      EXPECT_EQ(check.keyId, signerId);
      EXPECT_EQ(check.trustedComment, "file:p.tvl");
    }
  }
}

}  // namespace
}  // namespace qorv::test
