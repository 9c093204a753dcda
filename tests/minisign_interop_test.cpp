// The real minisign program and qorv-pack check each other's signatures:
// minisign verifies what qorv-pack signs and signs with qorv-pack's keys,
// and qorv-pack verifies what minisign signs and signs with minisign's keys,
// password-protected ones included. Skipped, with a message, where minisign
// is not installed (Debian package minisign; CI has it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "package/signing/package_signing.h"
#include "package/signing/signing_files.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

namespace ms = minisign;

bool HaveMinisign() { return std::system("minisign -v >/dev/null 2>&1") == 0; }

#define REQUIRE_MINISIGN() \
  if (!HaveMinisign()) GTEST_SKIP() << "minisign is not installed (Debian package minisign); interoperability not checked"

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs minisign with args in dir, feeding input on stdin; returns its exit
// status and leaves what it printed in dir/minisign.out.
int Minisign(const TempDir& dir, const std::string& args, const std::string& input = {}) {
  dir.WriteFile("minisign.in", input);
  const std::string command = "cd " + Quote(dir.Path()) + " && minisign " + args +
                              " <minisign.in >minisign.out 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct PasswordVariable {
  explicit PasswordVariable(const char* value) { ::setenv("QORV_KEY_PASSWORD", value, 1); }
  ~PasswordVariable() { ::unsetenv("QORV_KEY_PASSWORD"); }
};

struct Package {
  TempDir dir;
  std::string path = dir / "app.tvl";
  Package() {
    dir.WriteFile("src/main.tvx", "<p>hello</p>");
    dir.WriteFile("src/lib/data.bin", std::string(200000, 'd'));
    const CliRun r = Cli({"build", dir / "src", "--library", "--output", path, "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  std::string Printed() const { return ReadFileBytes(dir / "minisign.out"); }
};

TEST(MinisignInterop, MinisignVerifiesWhatQorvSignsAndSignsWithQorvKeys) {
  REQUIRE_MINISIGN();
  Package p;
  CliRun r = Cli({"keygen", "--no-password", "--output", p.dir / "q"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = Cli({"sign", p.path, "--key", p.dir / "q.key", "--comment", "from qorv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Minisign(p.dir, "-Vm app.tvl -p q.pub"), 0) << p.Printed();
  EXPECT_NE(p.Printed().find("Trusted comment: timestamp:"), std::string::npos) << p.Printed();
  EXPECT_NE(p.Printed().find("\tfile:app.tvl\tidentifier:"), std::string::npos) << p.Printed();

  // minisign reads qorv's unencrypted key (its checksum included) and signs;
  // a changed package then fails minisign too.
  ASSERT_EQ(Minisign(p.dir, "-S -s q.key -m app.tvl -x other.minisig -t 'by minisign'"), 0) << p.Printed();
  r = Cli({"verify", p.path, "--pubkey", p.dir / "q.pub", "--signature", p.dir / "other.minisig"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string bytes = ReadFileBytes(p.path);
  bytes[bytes.size() / 2] ^= 1;
  p.dir.WriteFile("app.tvl", bytes);
  EXPECT_NE(Minisign(p.dir, "-Vm app.tvl -p q.pub"), 0) << p.Printed();
}

TEST(MinisignInterop, QorvReadsAPasswordProtectedKeyOfQorvInMinisign) {
  REQUIRE_MINISIGN();
  Package p;
  // Sealed at scrypt's cheap limits: minisign takes the limits the file names.
  Result<ms::KeyPair> pair = ms::GenerateKeyPair();
  ASSERT_TRUE(pair.has_value());
  SecretBuffer password(6);
  std::memcpy(password.Data(), "s3cret", 6);
  const Result<ms::SecretKeyFile> sealed = ms::SealSecretKey(pair->secretKey, &password, {524288, 16777216});
  ASSERT_TRUE(sealed.has_value());
  ASSERT_TRUE(ms::WriteKeyFiles(ms::KeyFilePathsFor(p.dir / "e"), pair->publicKey, *sealed, false).ok());
  ASSERT_EQ(Minisign(p.dir, "-S -s e.key -m app.tvl", "s3cret\n"), 0) << p.Printed();
  const CliRun r = Cli({"verify", p.path, "--pubkey", p.dir / "e.pub"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Minisign(p.dir, "-S -s e.key -m app.tvl -x wrong.minisig", "wrong\n"), 0) << p.Printed();
}

TEST(MinisignInterop, QorvVerifiesWhatMinisignSignsAndNamesItsKeyId) {
  REQUIRE_MINISIGN();
  Package p;
  ASSERT_EQ(Minisign(p.dir, "-G -W -p m.pub -s m.key"), 0) << p.Printed();
  ASSERT_EQ(Minisign(p.dir, "-S -s m.key -m app.tvl -t 'minisign made this'"), 0) << p.Printed();
  const std::string pub = ReadFileBytes(p.dir / "m.pub");
  const Result<ms::PublicKey> key = ms::ParsePublicKey(pub, "m.pub");
  ASSERT_TRUE(key.has_value()) << key.error().Describe();
  // minisign names its key in the comment line: the same text as qorv's key ID.
  EXPECT_EQ(pub.rfind("untrusted comment: minisign public key " + ms::KeyIdText(key->id) + "\n", 0), 0u) << pub;

  CliRun r = Cli({"verify", p.path, "--pubkey", p.dir / "m.pub"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("signature: valid (key ID " + ms::KeyIdText(key->id) + ")\ntrusted comment: minisign made this\n"),
            std::string::npos)
      << r.out;
  // qorv signs with minisign's unencrypted key.
  r = Cli({"sign", p.path, "--key", p.dir / "m.key"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Minisign(p.dir, "-Vm app.tvl -p m.pub"), 0) << p.Printed();
}

// minisign's own key-making cost (scrypt at 1 GiB): the slowest test here.
TEST(MinisignInterop, QorvSignsWithAPasswordProtectedMinisignKey) {
  REQUIRE_MINISIGN();
  Package p;
  ASSERT_EQ(Minisign(p.dir, "-G -p m.pub -s m.key", "pass word\npass word\n"), 0) << p.Printed();
  {
    PasswordVariable password("pass word");
    const CliRun r = Cli({"sign", p.path, "--key", p.dir / "m.key"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(Minisign(p.dir, "-Vm app.tvl -p m.pub"), 0) << p.Printed();
  const CliRun r = Cli({"verify", p.path, "--pubkey", p.dir / "m.pub"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
}  // namespace qorv::test
