// qorv-pack keygen, sign, verify --pubkey and build --sign: key files made
// once and owner-only, any change to a signed package or its signature
// caught, another key named, a wrong password that writes nothing, and no
// secret key in anything the commands print.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Every file this test program creates through openat, with the mode it is
// created with, while a CreationLog is armed: the mode a file has at its
// creation, before anything could narrow it. Calls go on to the next
// definition (the C library's, or a sanitizer's).
namespace {
std::mutex g_createdLock;
bool g_logCreations = false;
std::vector<std::pair<std::string, mode_t>> g_created;

int ForwardOpenat(const char* symbol, int dirFd, const char* path, int flags, mode_t mode) {
  using Openat = int (*)(int, const char*, int, ...);
  static const Openat next = reinterpret_cast<Openat>(::dlsym(RTLD_NEXT, symbol));
  if (flags & (O_CREAT | O_TMPFILE)) {
    std::lock_guard<std::mutex> lock(g_createdLock);
    if (g_logCreations) g_created.emplace_back(path, mode);
  }
  return next(dirFd, path, flags, mode);
}
}  // namespace

extern "C" int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, unsigned)) : 0;
  va_end(args);
  return ForwardOpenat("openat", dirFd, path, flags, mode);
}

extern "C" int openat64(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? mode_t(va_arg(args, unsigned)) : 0;
  va_end(args);
  return ForwardOpenat("openat64", dirFd, path, flags, mode);
}

#include "package/signing/package_signing.h"
#include "package/signing/signature_check.h"
#include "package/signing/signing_files.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

namespace ms = minisign;

// QORV_KEY_PASSWORD for the lifetime of the guard.
struct PasswordVariable {
  explicit PasswordVariable(const char* value) { ::setenv("QORV_KEY_PASSWORD", value, 1); }
  ~PasswordVariable() { ::unsetenv("QORV_KEY_PASSWORD"); }
};

// A Library p.tvl of a small folder, and an unencrypted key pair k.pub/k.key.
struct Signed {
  TempDir dir;
  std::string package = dir / "p.tvl";
  std::string signature = package + ".minisig";
  std::string pub = dir / "k.pub";
  std::string key = dir / "k.key";
  std::string printed;  // everything the commands printed, to look for the secret key in
  Signed() {
    dir.WriteFile("src/main.tvx", "<p>hello</p>");
    dir.WriteFile("src/data/big.bin", std::string(100000, 'b'));
    Run({"build", dir / "src", "--library", "--output", package, "--quiet"}, 0);
    Run({"keygen", "--no-password", "--output", dir / "k"}, 0);
  }
  CliRun Run(const std::vector<std::string>& args, int status) {
    const CliRun r = Cli(args);
    EXPECT_EQ(r.status, status) << r.out << r.err;
    printed += r.out + r.err;
    return r;
  }
  std::string KeyId() const { return ms::KeyIdText(ms::ReadPublicKeyFile(pub).value().id); }
  // The secret key's base64 line: it must never be printed.
  std::string SecretLine() const {
    const std::string text = ReadFileBytes(key);
    const size_t start = text.find('\n') + 1;
    return text.substr(start, text.find('\n', start) - start);
  }
};

void FlipByte(const std::string& path, size_t at) {
  std::string bytes = ReadFileBytes(path);
  ASSERT_LT(at, bytes.size());
  bytes[at] ^= 1;
  WriteFileBytes(path, bytes);
}

// One base64 character of the signature file changed to another valid one,
// so the file still parses and the check itself must catch it.
void ChangeBase64(const std::string& path, int line, size_t column) {
  std::string text = ReadFileBytes(path);
  size_t start = 0;
  for (int i = 0; i < line; ++i) start = text.find('\n', start) + 1;
  char& c = text[start + column];
  c = c == 'A' ? 'B' : 'A';
  WriteFileBytes(path, text);
}

TEST(SigningCommand, KeygenWritesOnePairOwnerOnlyAndRefusesToReplaceIt) {
  Signed s;
  struct stat st{};
  ASSERT_EQ(::stat(s.key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string id = s.KeyId();
  const std::string before = ReadFileBytes(s.key);
  const CliRun again = s.Run({"keygen", "--no-password", "--output", s.dir / "k"}, 1);
  EXPECT_EQ(again.err, "qorv-pack keygen: " + s.key + ": already exists (--force replaces it)\n");
  EXPECT_EQ(ReadFileBytes(s.key), before);
  const CliRun forced = s.Run({"keygen", "--no-password", "--output", s.dir / "k", "--force"}, 0);
  EXPECT_NE(s.KeyId(), id);
  EXPECT_NE(forced.out.find("Key ID: " + s.KeyId() + "\n"), std::string::npos) << forced.out;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } usage[] = {
      {{"keygen", "extra"}, "qorv-pack keygen: unexpected argument extra (see --help)\n"},
      {{"keygen", "--output="}, "qorv-pack keygen: --output is empty (see --help)\n"},
      {{"sign"}, "qorv-pack sign: give exactly one package (see --help)\n"},
      {{"sign", s.package, "--comment", "two\nlines"}, "qorv-pack sign: --comment must be one line (see --help)\n"},
      {{"verify", s.package, "--signature", s.signature}, "qorv-pack verify: --signature needs --pubkey (see --help)\n"},
      {{"build", s.dir / "src", "--key", s.key}, "qorv-pack build: --key needs --sign (see --help)\n"},
  };
  for (const Case& c : usage) EXPECT_EQ(s.Run(c.args, 2).err, c.err);
  // A folder that is not there, or a file where one belongs, is named before
  // any password is asked (none is set, so asking would fail differently).
  const std::string missing = s.dir / "no/such";
  EXPECT_EQ(s.Run({"keygen", "--output", missing + "/k"}, 1).err,
            "qorv-pack keygen: " + missing +
                ": cannot hold the key files: The path does not exist: a folder in it is missing or is a file\n");
  EXPECT_EQ(s.Run({"keygen", "--output", s.key + "/k"}, 1).err, "qorv-pack keygen: " + s.key + ": is not a folder\n");
  EXPECT_EQ(s.Run({"keygen", "--output", s.dir / "k"}, 1).err,
            "qorv-pack keygen: " + s.key + ": already exists (--force replaces it)\n");
  EXPECT_EQ(s.printed.find(s.SecretLine()), std::string::npos);
}

// Records the files created while it lives.
struct CreationLog {
  CreationLog() {
    std::lock_guard<std::mutex> lock(g_createdLock);
    g_created.clear();
    g_logCreations = true;
  }
  ~CreationLog() {
    std::lock_guard<std::mutex> lock(g_createdLock);
    g_logCreations = false;
  }
  // The creation modes of files whose name holds part.
  std::vector<mode_t> ModesOf(const std::string& part) const {
    std::lock_guard<std::mutex> lock(g_createdLock);
    std::vector<mode_t> modes;
    for (const auto& [name, mode] : g_created)
      if (name.find(part) != std::string::npos) modes.push_back(mode);
    return modes;
  }
};

// Another user watching the folder must never find the secret key readable,
// not even between its creation and a later chmod: the mode it is created
// with is already owner-only, for a new key and for one replaced with --force.
TEST(SigningCommand, SecretKeyIsOwnerOnlyFromItsCreation) {
  TempDir dir;
  const mode_t umaskBefore = ::umask(022);
  for (const bool force : {false, true}) {
    if (force) {
      ASSERT_EQ(::chmod((dir / "k.key").c_str(), 0644), 0);
    }
    CreationLog log;
    std::vector<std::string> args = {"keygen", "--no-password", "--output", dir / "k"};
    if (force) args.push_back("--force");
    const CliRun r = Cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<mode_t> modes = log.ModesOf("k.key.tmp-");
    ASSERT_FALSE(modes.empty()) << "the secret key was not created through openat";
    for (const mode_t mode : modes) EXPECT_EQ(mode & 0777, 0600u) << "--force: " << force;
    struct stat st{};
    ASSERT_EQ(::stat((dir / "k.key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  ::umask(umaskBefore);
}

TEST(SigningCommand, VerifyAcceptsTheSignatureAndCatchesEveryChange) {
  Signed s;
  const CliRun signedRun = s.Run({"sign", s.package, "--key", s.key, "--comment", "release 1"}, 0);
  EXPECT_EQ(signedRun.out, "Signed: p.tvl.minisig (key ID " + s.KeyId() + ")\n");
  const std::string package = ReadFileBytes(s.package), signature = ReadFileBytes(s.signature);
  const CliRun ok = s.Run({"verify", s.package, "--pubkey", s.pub}, 0);
  EXPECT_NE(ok.out.find("signature: valid (key ID " + s.KeyId() + ")\ntrusted comment: timestamp:"), std::string::npos)
      << ok.out;
  EXPECT_NE(ok.out.find("\tfile:p.tvl\tidentifier:"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("\tcomment:release 1\n"), std::string::npos) << ok.out;
  // The key line alone does as well as the file.
  const std::string line = ReadFileBytes(s.pub).substr(ReadFileBytes(s.pub).find('\n') + 1);
  s.Run({"verify", s.package, "--pubkey", line.substr(0, line.size() - 1)}, 0);

  struct Tamper {
    const char* what;
    std::function<void()> apply;
  } tampers[] = {
      {"the package's first byte", [&] { FlipByte(s.package, 0); }},
      {"a byte in the middle of the package", [&] { FlipByte(s.package, package.size() / 2); }},
      {"the package's last byte (its trailer)", [&] { FlipByte(s.package, package.size() - 1); }},
      {"the trusted comment", [&] { FlipByte(s.signature, signature.find("trusted comment: ", 10) + 20); }},
      {"the signature", [&] { ChangeBase64(s.signature, 1, 40); }},
      {"the global signature", [&] { ChangeBase64(s.signature, 3, 30); }},
  };
  for (const Tamper& t : tampers) {
    SCOPED_TRACE(t.what);
    t.apply();
    const CliRun r = s.Run({"verify", s.package, "--pubkey", s.pub}, 1);
    EXPECT_NE(r.err.find(s.package + ": the signature does not match"), std::string::npos) << r.err;
    const CliRun json = s.Run({"verify", s.package, "--pubkey", s.pub, "--json"}, 1);
    EXPECT_NE(json.out.find("\"valid\": false}}\n"), std::string::npos) << json.out;
    WriteFileBytes(s.package, package);
    WriteFileBytes(s.signature, signature);
  }

  const std::string firstId = s.KeyId();
  s.Run({"keygen", "--no-password", "--output", s.dir / "k", "--force"}, 0);
  const CliRun other = s.Run({"verify", s.package, "--pubkey", s.pub}, 1);
  EXPECT_NE(other.err.find(s.package + ": signed by another key (ID " + firstId + "; the public key's ID is " +
                           s.KeyId() + ")"),
            std::string::npos)
      << other.err;
  // Hostile or mistaken inputs: a FIFO in the package's place is refused,
  // not waited on; the secret key line pasted as --pubkey is not repeated.
  const std::string fifo = s.dir / "fifo.tvl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const CliRun fromFifo = s.Run({"verify", fifo, "--pubkey", s.pub, "--signature", s.signature}, 1);
  EXPECT_NE(fromFifo.err.find(fifo + ": not a regular file"), std::string::npos) << fromFifo.err;
  const CliRun pasted = s.Run({"verify", s.package, "--pubkey", s.SecretLine()}, 1);
  EXPECT_NE(pasted.err.find("--pubkey: no such file, nor a minisign public key"), std::string::npos) << pasted.err;
  const CliRun mistyped = s.Run({"verify", s.package, "--pubkey", s.dir / "k.pb"}, 1);
  EXPECT_NE(mistyped.err.find(s.dir / "k.pb" + ": no such file, nor a minisign public key"), std::string::npos)
      << mistyped.err;

  ::unlink(s.signature.c_str());
  const CliRun missing = s.Run({"verify", s.package, "--pubkey", s.pub}, 1);
  EXPECT_NE(missing.err.find(s.signature + ": cannot open"), std::string::npos) << missing.err;
  EXPECT_EQ(s.printed.find(s.SecretLine()), std::string::npos);
}

TEST(SigningCommand, VerifyJsonCarriesTheSignature) {
  Signed s;
  s.Run({"sign", s.package, "--key", s.key}, 0);
  const ms::SignatureFile sig = ms::ReadSignatureFile(s.signature).value();
  const CliRun r = s.Run({"verify", s.package, "--pubkey", s.pub, "--json"}, 0);
  std::string comment = sig.trustedComment;
  for (size_t at; (at = comment.find('\t')) != std::string::npos;) comment.replace(at, 1, "\\t");
  EXPECT_NE(r.out.find("\"ok\": true, \"files\": 2, \"folders\": 1, \"error\": null, \"signature\": {\"key_id\": \"" +
                       s.KeyId() + "\", \"trusted_comment\": \"" + comment + "\", \"valid\": true}}\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(s.Run({"verify", s.package, "--json"}, 0).out.find("\"signature\": null}\n"), std::string::npos);
}

// The signer's comment passes through the one escaping every name gets: C0,
// C1 (U+009B, a terminal's CSI) and bidirectional controls (U+202E) and
// bytes that are not UTF-8 (a lone 0x9B) never reach the terminal raw, and
// JSON carries the comment only when the signature is valid.
TEST(SigningCommand, TrustedCommentIsEscapedAndShownOnlyWhenValid) {
  Signed s;
  s.Run({"sign", s.package, "--key", s.key, "--comment", "a\xC2\x9B" "b\xE2\x80\xAE" "c\x9B" "d\x1B" "e"}, 0);
  const CliRun text = s.Run({"verify", s.package, "--pubkey", s.pub}, 0);
  EXPECT_NE(text.out.find("\tcomment:a\\u009Bb\\u202Ec\\x9Bd\\x1Be\n"), std::string::npos) << text.out;
  for (const char* raw : {"\xC2\x9B", "\xE2\x80\xAE", "\x9B", "\x1B"})
    EXPECT_EQ(text.out.find(raw), std::string::npos) << text.out;
  const CliRun json = s.Run({"verify", s.package, "--pubkey", s.pub, "--json"}, 0);
  EXPECT_NE(json.out.find("\\tcomment:a\\u009bb\\u202ec\\ufffdd\\u001be\", \"valid\": true}}\n"), std::string::npos)
      << json.out;

  // A changed comment fails the signature; its text is not given as the signer's.
  const std::string signature = ReadFileBytes(s.signature);
  std::string forged = signature;
  const size_t at = forged.find("comment:a");
  ASSERT_NE(at, std::string::npos);
  forged.replace(at, 9, "comment:Z");
  WriteFileBytes(s.signature, forged);
  const CliRun bad = s.Run({"verify", s.package, "--pubkey", s.pub, "--json"}, 1);
  EXPECT_NE(bad.out.find("\"trusted_comment\": null, \"valid\": false}}\n"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.out.find("comment:Z"), std::string::npos) << bad.out;
}

TEST(SigningCommand, WrongPasswordFailsClearlyAndWritesNothing) {
  Signed s;
  // A password-protected key, sealed at scrypt's cheap limits to keep the test quick.
  Result<ms::KeyPair> pair = ms::GenerateKeyPair();
  ASSERT_TRUE(pair.has_value());
  SecretBuffer password(8);
  std::memcpy(password.Data(), "right pw", 8);
  const Result<ms::SecretKeyFile> sealed = ms::SealSecretKey(pair->secretKey, &password, {524288, 16777216});
  ASSERT_TRUE(sealed.has_value());
  const ms::KeyFilePaths paths = ms::KeyFilePathsFor(s.dir / "locked");
  ASSERT_TRUE(ms::WriteKeyFiles(paths, pair->publicKey, *sealed, false).ok());

  {
    PasswordVariable wrong("wrong pw");
    const CliRun r = s.Run({"sign", s.package, "--key", paths.secretKey}, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qorv-pack sign: " + paths.secretKey + ": wrong password for the secret key\n");
    EXPECT_FALSE(PathExists(s.signature));
    // A signature already there stays as it was.
    s.Run({"sign", s.package, "--key", s.key}, 0);
    const std::string before = ReadFileBytes(s.signature);
    s.Run({"sign", s.package, "--key", paths.secretKey}, 1);
    s.Run({"build", s.dir / "src", "--library", "--output", s.package, "--sign", "--key", paths.secretKey}, 1);
    EXPECT_EQ(ReadFileBytes(s.signature), before);
    EXPECT_EQ(s.printed.find("wrong pw"), std::string::npos);
  }
  {
    PasswordVariable right("right pw");
    s.Run({"sign", s.package, "--key", paths.secretKey}, 0);
    s.Run({"verify", s.package, "--pubkey", paths.publicKey}, 0);
    EXPECT_EQ(s.printed.find("right pw"), std::string::npos);
  }
  {
    PasswordVariable empty("");
    const CliRun r = s.Run({"sign", s.package, "--key", paths.secretKey}, 1);
    EXPECT_EQ(r.err, "qorv-pack sign: " + paths.secretKey + ": QORV_KEY_PASSWORD is empty or too long\n");
  }
  EXPECT_EQ(ListFolder(s.dir.Path()), "k.key k.pub locked.key locked.pub p.tvl p.tvl.minisig src");
}

// A FIFO at path. A reader that waits for a writer is set free after a
// while by opening the other end, so a fault fails the test instead of
// hanging it; Freed says whether that was needed.
class Fifo {
 public:
  explicit Fifo(std::string path) : m_path(std::move(path)) {
    EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    m_thread = std::thread([this] {
      const auto start = std::chrono::steady_clock::now();
      while (!m_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) continue;
        // Succeeds only while a reader has the FIFO open or waits to.
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          m_freed = true;
          ::close(fd);
        }
      }
    });
  }
  ~Fifo() {
    m_stop = true;
    m_thread.join();
    ::unlink(m_path.c_str());
  }
  bool Freed() const { return m_freed; }

 private:
  std::string m_path;
  std::atomic<bool> m_stop{false}, m_freed{false};
  std::thread m_thread;
};

TEST(SigningCommand, FifoAsSignatureOrKeyIsRefusedAtOnce) {
  Signed s;
  s.Run({"sign", s.package, "--key", s.key}, 0);
  const std::string fifo = s.dir / "fifo";
  const std::string refused = ": cannot open: it is a FIFO (named pipe)";
  struct Case {
    const char* what;
    std::string fifoPath;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"the default PACKAGE.minisig", s.signature, {"verify", s.package, "--pubkey", s.pub},
       "qorv-pack verify: " + s.signature + refused},
      {"--signature", fifo, {"verify", s.package, "--pubkey", s.pub, "--signature", fifo},
       "qorv-pack verify: " + fifo + refused},
      {"--pubkey", fifo, {"verify", s.package, "--pubkey", fifo}, "qorv-pack verify: " + fifo + refused},
      {"sign --key", fifo, {"sign", s.package, "--key", fifo}, "qorv-pack sign: " + fifo + refused},
      {"build --sign --key", fifo, {"build", s.dir / "src", "--library", "--output", s.dir / "b.tvl", "--sign", "--key", fifo},
       "qorv-pack build: " + fifo + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fifoPath == s.signature) ::unlink(s.signature.c_str());
    Fifo pipe(c.fifoPath);
    const CliRun r = s.Run(c.args, 1);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_FALSE(pipe.Freed()) << "the command waited for a writer";
  }
  // The package window's check, with the signature a FIFO.
  ::unlink(s.signature.c_str());
  Fifo pipe(s.signature);
  const SignatureCheck check = CheckSignatureOf(s.package, s.pub);
  EXPECT_FALSE(check.valid);
  EXPECT_EQ(check.status.Describe(), s.signature + refused);
  EXPECT_FALSE(pipe.Freed()) << "the check waited for a writer";
}

bool IsLink(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A link planted at PACKAGE.minisig by someone else must not make the signer
// overwrite its target, and a file there that is not a signature is the
// user's: both stay unless --force, which replaces the name itself.
TEST(SigningCommand, SignatureIsNeverWrittenThroughALinkNorOverAnotherFile) {
  Signed s;
  const std::string mine = s.dir / "mine.txt";
  const std::string buildArgs[] = {"build", s.dir / "src", "--library", "--output", s.package, "--sign", "--key", s.key};
  const std::vector<std::string> sign = {"sign", s.package, "--key", s.key};
  const std::vector<std::string> build(std::begin(buildArgs), std::end(buildArgs));
  const std::string viaLink = "is a symbolic link: a signature is never written through one (--force replaces the link)";
  const std::string notSignature = "exists and is not a minisign signature (--force replaces it)";
  struct Case {
    const char* what;
    bool link;  // else a plain file of other text
    std::vector<std::string> args;
    bool force;
    std::string err;
  } cases[] = {
      {"sign, a link", true, sign, false, viaLink},
      {"build --sign, a link", true, build, false, viaLink},
      {"sign, another file", false, sign, false, notSignature},
      {"build --sign, another file", false, build, false, notSignature},
      {"sign --force, a link", true, sign, true, ""},
      {"build --sign --force, another file", false, build, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(s.signature.c_str());
    s.dir.WriteFile("mine.txt", "precious\n");
    if (c.link) {
      ASSERT_EQ(::symlink(mine.c_str(), s.signature.c_str()), 0);
    } else {
      s.dir.WriteFile("p.tvl.minisig", "my notes\n");
    }
    std::vector<std::string> args = c.args;
    if (c.force) args.push_back("--force");
    const CliRun r = s.Run(args, c.err.empty() ? 0 : 1);
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(s.signature + ": " + c.err), std::string::npos) << r.err;
    }
    EXPECT_EQ(ReadFileBytes(mine), "precious\n");
    if (c.err.empty()) {
      EXPECT_FALSE(IsLink(s.signature));
      s.Run({"verify", s.package, "--pubkey", s.pub}, 0);
    } else {
      EXPECT_EQ(IsLink(s.signature), c.link);
      if (!c.link) {
        EXPECT_EQ(ReadFileBytes(s.signature), "my notes\n");
      }
    }
  }
  // A signature is replaced without --force, and a build without --sign
  // removes only a signature, never a file of other text.
  s.Run(sign, 0);
  s.Run(sign, 0);
  s.dir.WriteFile("p.tvl.minisig", "my notes\n");
  s.Run({"build", s.dir / "src", "--library", "--output", s.package}, 0);
  EXPECT_EQ(ReadFileBytes(s.signature), "my notes\n");
}

TEST(SigningCommand, BuildSignsOnlyASuccessfulBuildAndLeavesNoStaleSignature) {
  Signed s;
  const CliRun built = s.Run({"build", s.dir / "src", "--library", "--output", s.package, "--sign", "--key", s.key}, 0);
  const size_t done = built.out.rfind(" Done ");
  ASSERT_NE(done, std::string::npos) << built.out;
  EXPECT_NE(built.out.find("\nSigned: p.tvl.minisig (key ID " + s.KeyId() + ")\n", done), std::string::npos)
      << built.out;
  s.Run({"verify", s.package, "--pubkey", s.pub}, 0);

  // A build without --sign replaces the package; the old signature goes.
  s.dir.WriteFile("src/more.txt", "more");
  const CliRun unsignedBuild = s.Run({"build", s.dir / "src", "--library", "--output", s.package}, 0);
  EXPECT_NE(unsignedBuild.out.find("Removed " + s.signature + ": it signed the package this build replaced.\n"),
            std::string::npos)
      << unsignedBuild.out;
  EXPECT_FALSE(PathExists(s.signature));

  // A build that fails writes no signature.
  const std::string fifo = s.dir / "fifo.tvl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  s.Run({"build", s.dir / "src", "--library", "--output", fifo, "--sign", "--key", s.key, "--quiet"}, 1);
  EXPECT_FALSE(PathExists(fifo + ".minisig"));
  // A missing key stops the build before it starts.
  const CliRun noKey =
      s.Run({"build", s.dir / "src", "--library", "--output", s.dir / "n.tvl", "--sign", "--key", s.dir / "none"}, 1);
  EXPECT_EQ(noKey.err, "qorv-pack build: " + s.dir / "none" + ": cannot open: No such file or directory\n");
  EXPECT_FALSE(PathExists(s.dir / "n.tvl"));
  EXPECT_EQ(s.printed.find(s.SecretLine()), std::string::npos);
}

}  // namespace
}  // namespace qorv::test
