// minisign's keys and signatures made and checked in the process: every
// changed byte of the file, the trusted comment or either signature is
// caught, another key is told apart, a wrong password is caught by the key
// checksum, and the parsers refuse what minisign would not write.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "package/signing/minisign_format.h"
#include "package/signing/package_signing.h"
#include "package/signing/signing_files.h"
#include "package/signing/trusted_comment.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

namespace ms = minisign;

// Cheap scrypt limits (libsodium's "interactive") so that tests run fast;
// minisign reads whatever limits a key file names.
constexpr ms::KdfLimits kCheapKdf{524288, 16777216};

ms::KeyPair NewPair() {
  Result<ms::KeyPair> pair = ms::GenerateKeyPair();
  EXPECT_TRUE(pair.has_value());
  return std::move(pair).value();
}

ms::Digest DigestOf(const std::string& bytes) {
  TempDir dir;
  dir.WriteFile("f", bytes);
  Result<ms::Digest> digest = ms::HashFile(dir / "f");
  EXPECT_TRUE(digest.has_value());
  return digest.value_or(ms::Digest{});
}

TEST(PackageSigning, AnyChangedByteFailsAndAnotherKeyIsNamed) {
  const ms::KeyPair pair = NewPair();
  const std::string content = "package bytes " + std::string(70000, 'p');  // more than one read piece
  const ms::Digest digest = DigestOf(content);
  const Result<ms::SignatureFile> sig = ms::SignDigest(pair.secretKey, digest, "timestamp:1\tfile:p.tvl", "u");
  ASSERT_TRUE(sig.has_value());
  EXPECT_EQ(ms::CheckSignature(pair.publicKey, *sig, digest), ms::Verdict::Valid);

  // The file changed at its first, a middle and its last byte.
  for (const size_t at : {size_t(0), content.size() / 2, content.size() - 1}) {
    std::string changed = content;
    changed[at] ^= 1;
    EXPECT_EQ(ms::CheckSignature(pair.publicKey, *sig, DigestOf(changed)), ms::Verdict::Mismatch) << at;
  }
  struct Tamper {
    const char* what;
    void (*apply)(ms::SignatureFile&);
  } tampers[] = {
      {"trusted comment", [](ms::SignatureFile& s) { s.trustedComment[0] ^= 1; }},
      {"trusted comment longer", [](ms::SignatureFile& s) { s.trustedComment += " "; }},
      {"signature", [](ms::SignatureFile& s) { s.signature[17] ^= 0x80; }},
      {"global signature", [](ms::SignatureFile& s) { s.globalSignature[63] ^= 1; }},
  };
  for (const Tamper& t : tampers) {
    ms::SignatureFile changed = *sig;
    t.apply(changed);
    EXPECT_EQ(ms::CheckSignature(pair.publicKey, changed, digest), ms::Verdict::Mismatch) << t.what;
  }
  // The untrusted comment is not covered, as in minisign.
  ms::SignatureFile relabelled = *sig;
  relabelled.untrustedComment = "anything";
  EXPECT_EQ(ms::CheckSignature(pair.publicKey, relabelled, digest), ms::Verdict::Valid);

  const ms::KeyPair other = NewPair();
  EXPECT_EQ(ms::CheckSignature(other.publicKey, *sig, digest), ms::Verdict::OtherKey);
  // Another key that claims this key's ID still fails on the signature.
  ms::PublicKey impostor = other.publicKey;
  impostor.id = pair.publicKey.id;
  EXPECT_EQ(ms::CheckSignature(impostor, *sig, digest), ms::Verdict::Mismatch);
}

TEST(PackageSigning, FilesRoundTripThroughTheirText) {
  const ms::KeyPair pair = NewPair();
  const ms::Digest digest = DigestOf("x");
  const Result<ms::SignatureFile> sig = ms::SignDigest(pair.secretKey, digest, "t\tc", "u c");
  ASSERT_TRUE(sig.has_value());
  const Result<ms::SignatureFile> read = ms::ParseSignature(ms::SignatureFileText(*sig), "s");
  ASSERT_TRUE(read.has_value()) << read.error().Describe();
  EXPECT_EQ(read->trustedComment, "t\tc");
  EXPECT_EQ(read->untrustedComment, "u c");
  EXPECT_EQ(ms::CheckSignature(pair.publicKey, *read, digest), ms::Verdict::Valid);

  const Result<ms::PublicKey> pub = ms::ParsePublicKey(ms::PublicKeyFileText(pair.publicKey), "p");
  ASSERT_TRUE(pub.has_value());
  EXPECT_EQ(pub->key, pair.publicKey.key);
  EXPECT_EQ(pub->id, pair.publicKey.id);
  const Result<ms::PublicKey> line = ms::ParsePublicKey(ms::PublicKeyLine(pair.publicKey) + "\r\n", "p");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->key, pair.publicKey.key);
  EXPECT_EQ(ms::PublicKeyOf(pair.secretKey).key, pair.publicKey.key);
}

TEST(PackageSigning, KeyIdIsPrintedAsALittleEndianNumber) {
  const ms::KeyId id = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  EXPECT_EQ(ms::KeyIdText(id), "EFCDAB8967452301");
  // Without leading zeros, as minisign prints it (one ID in 16 has one).
  EXPECT_EQ(ms::KeyIdText({0x08, 0x04, 0x3d, 0x84, 0xd4, 0xbb, 0xeb, 0x05}), "5EBBBD4843D0408");
  EXPECT_EQ(ms::KeyIdText({}), "0");
}

TEST(PackageSigning, PasswordSealsTheKeyAndAWrongOneIsCaught) {
  const ms::KeyPair pair = NewPair();
  SecretBuffer password(6);
  std::memcpy(password.Data(), "secret", 6);
  const Result<ms::SecretKeyFile> sealed = ms::SealSecretKey(pair.secretKey, &password, kCheapKdf);
  ASSERT_TRUE(sealed.has_value());
  const SecretBuffer text = ms::SecretKeyFileText(*sealed, "c");
  ASSERT_TRUE(text.Valid());
  const Result<ms::SecretKeyFile> read = ms::ParseSecretKey(text.View(), "k.key");
  ASSERT_TRUE(read.has_value()) << read.error().Describe();
  EXPECT_TRUE(read->encrypted);
  EXPECT_EQ(read->memLimit, kCheapKdf.memLimit);

  const Result<ms::SecretKey> right = ms::UnsealSecretKey(*read, "secret", "k.key");
  ASSERT_TRUE(right.has_value()) << right.error().Describe();
  EXPECT_EQ(right->id, pair.secretKey.id);
  EXPECT_EQ(std::memcmp(right->key.Data(), pair.secretKey.key.Data(), ms::kSecretKeyBytes), 0);
  const Result<ms::SecretKey> wrong = ms::UnsealSecretKey(*read, "Secret", "k.key");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Describe(), "k.key: wrong password for the secret key");

  const Result<ms::SecretKeyFile> plain = ms::SealSecretKey(pair.secretKey, nullptr, kCheapKdf);
  ASSERT_TRUE(plain.has_value());
  Result<ms::SecretKeyFile> plainRead = ms::ParseSecretKey(ms::SecretKeyFileText(*plain, "c").View(), "p");
  ASSERT_TRUE(plainRead.has_value());
  EXPECT_FALSE(plainRead->encrypted);
  EXPECT_TRUE(ms::UnsealSecretKey(*plainRead, "ignored", "p").has_value());
  ms::SecretKeyFile damaged = std::move(plainRead).value();
  damaged.sealed.Data()[ms::kKeyIdBytes + 3] ^= 1;
  const Result<ms::SecretKey> bad = ms::UnsealSecretKey(damaged, {}, "p");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "the secret key is damaged (its checksum does not match)");

  // minisign -W leaves the checksum of a key without a password zero; the
  // key is then checked by its public half, which its seed must give.
  uint8_t* checksum = damaged.sealed.Data() + ms::kKeyIdBytes + ms::kSecretKeyBytes;
  damaged.sealed.Data()[ms::kKeyIdBytes + 3] ^= 1;
  std::memset(checksum, 0, ms::kChecksumBytes);
  EXPECT_TRUE(ms::UnsealSecretKey(damaged, {}, "p").has_value());
  for (const size_t at : {size_t(3), size_t(40)}) {  // in the seed, in the public half
    damaged.sealed.Data()[ms::kKeyIdBytes + at] ^= 1;
    EXPECT_FALSE(ms::UnsealSecretKey(damaged, {}, "p").has_value()) << at;
    damaged.sealed.Data()[ms::kKeyIdBytes + at] ^= 1;
  }
}

TEST(PackageSigning, KeyThatAsksScryptForTooMuchIsRefusedBeforeScryptRuns) {
  const ms::KeyPair pair = NewPair();
  SecretBuffer password(1);
  password.Data()[0] = 'p';
  Result<ms::SecretKeyFile> sealed = ms::SealSecretKey(pair.secretKey, &password, kCheapKdf);
  ASSERT_TRUE(sealed.has_value());
  sealed->memLimit = uint64_t(1) << 40;  // a terabyte
  const Result<ms::SecretKey> key = ms::UnsealSecretKey(*sealed, "p", "k.key");
  ASSERT_FALSE(key.has_value());
  EXPECT_NE(key.error().message.find("more work or memory than minisign ever uses"), std::string::npos);
}

TEST(PackageSigning, ParsersRefuseWhatMinisignWouldNotWrite) {
  const ms::KeyPair pair = NewPair();
  const Result<ms::SignatureFile> made = ms::SignDigest(pair.secretKey, DigestOf("x"), "t", "u");
  ASSERT_TRUE(made.has_value());
  const std::string good = ms::SignatureFileText(*made);
  const size_t line2 = good.find('\n') + 1;
  std::string legacy = good;
  legacy[line2 + 1] = 'W';  // base64 of "ED" starts "RU", of "Ed" "RW"
  struct Case {
    std::string text, message;
  } cases[] = {
      {"", "not a minisign signature (expected four lines"},
      {good.substr(0, good.rfind('\n', good.size() - 2) + 1), "expected four lines"},
      {"x" + good, "expected four lines"},
      {good.substr(0, line2) + "!" + good.substr(line2 + 1), "the signature line is not base64 of 74 bytes"},
      {good.substr(0, good.size() - 2) + "A\n", "the global signature is not base64 of 64 bytes"},
      {legacy, "a legacy (not prehashed) minisign signature"},
      {"untrusted comment: " + std::string(1025, 'c') + good.substr(good.find('\n')), "longer than minisign allows"},
  };
  for (const Case& c : cases) {
    const Result<ms::SignatureFile> sig = ms::ParseSignature(c.text, "s.minisig");
    ASSERT_FALSE(sig.has_value()) << c.text;
    EXPECT_EQ(sig.error().path, "s.minisig");
    EXPECT_NE(sig.error().message.find(c.message), std::string::npos) << sig.error().message;
  }
  // Windows line ends and a last line without its end are still a signature.
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(ms::ParseSignature(crlf, "s").has_value());
  EXPECT_TRUE(ms::ParseSignature(good.substr(0, good.size() - 1), "s").has_value());

  const std::string pub = ms::PublicKeyFileText(pair.publicKey);
  for (const std::string& text : {std::string("RWQ"), pub + pub, "comment\n" + pub.substr(pub.find('\n') + 1),
                                  pub.substr(0, pub.size() - 3) + "==\n"}) {
    EXPECT_FALSE(ms::ParsePublicKey(text, "k.pub").has_value()) << text;
  }
  EXPECT_FALSE(ms::ParseSecretKey(pub, "k.key").has_value());
  EXPECT_FALSE(ms::ParseSecretKey(ms::PublicKeyLine(pair.publicKey), "k.key").has_value());
}

// The trusted comment comes apart into the fields a window shows; what it
// does not know (minisign's own comments, a signer's free text) is kept.
TEST(PackageSigning, TrustedCommentComesApartIntoItsFields) {
  struct Case {
    std::string text;
    std::optional<int64_t> time;
    std::string file, identifier, comment;
    bool hashed;
    std::vector<std::string> other;
  } cases[] = {
      {ms::PackageTrustedComment(1797222194, "signed.tvl", "ABC-1", ""), 1797222194, "signed.tvl", "ABC-1", "", true, {}},
      {ms::PackageTrustedComment(5, "a b.tvl", "", "built by\tCI"), 5, "a b.tvl", "", "built by\tCI", true, {}},
      {"timestamp:1700000000\tfile:x.tvl\thashed", 1700000000, "x.tvl", "", "", true, {}},
      {"just a comment", std::nullopt, "", "", "", false, {"just a comment"}},
      {"timestamp:-5\ttimestamp:12x\tfile:a\tfile:b\t\tnew:1", std::nullopt, "a", "", "", false,
       {"timestamp:-5", "timestamp:12x", "file:b", "new:1"}},
      {"", std::nullopt, "", "", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ms::TrustedCommentFields f = ms::ParseTrustedComment(c.text);
    EXPECT_EQ(f.time, c.time);
    EXPECT_EQ(f.file, c.file);
    EXPECT_EQ(f.identifier, c.identifier);
    EXPECT_EQ(f.comment, c.comment);
    EXPECT_EQ(f.hashed, c.hashed);
    EXPECT_EQ(f.other, c.other);
  }
}

}  // namespace
}  // namespace qorv::test
