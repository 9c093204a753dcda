// The build cache shared over HTTP, against a real nginx with WebDAV PUT that
// the test starts on a loopback port: what a runner with an empty local
// cache fetches, what a read-only one sends, servers that die or never
// answer, an entry a writer of the cache poisoned, and a password in the URL.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <filesystem>
#include <regex>
#include <thread>

#include "package/build/block_cache.h"
#include "package/build/remote_cache.h"
#include "package/read/package_verifier.h"
#include "support/cache_server.h"
#include "support/cli_run.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

constexpr int kFiles = 16;

// Sets an environment variable for a scope (unset when value is null).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (m_old) {
      ::setenv(m_name, m_old->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

struct Counts {
  uint64_t local = 0, remote = 0, misses = 0, fetched = 0, sent = 0, rejected = 0;
};

uint64_t JsonNumber(const std::string& json, const std::string& name) {
  std::smatch m;
  const std::regex pattern("\"" + name + "\": ([0-9]+)");
  return std::regex_search(json, m, pattern) ? std::stoull(m[1]) : ~0ull;
}

Counts CountsOf(const std::string& json) {
  return {JsonNumber(json, "local_hits"), JsonNumber(json, "remote_hits"), JsonNumber(json, "misses"),
          JsonNumber(json, "bytes_fetched"), JsonNumber(json, "bytes_sent"), JsonNumber(json, "rejected")};
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

size_t EntriesIn(const std::string& folder) {
  size_t n = 0;
  if (!std::filesystem::exists(folder)) return 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().extension() == ".blk";
  return n;
}

class SharedCache : public ::testing::Test {
 protected:
  void SetUp() override {
    if (NginxServer::Program().empty()) {
      GTEST_SKIP() << "nginx is not installed (apt-get install nginx): these tests need a real WebDAV server";
    }
    for (int i = 0; i < kFiles; ++i) {
      dir.WriteFile("proj/f" + std::to_string(i) + ".txt", IrregularBytes(20000 + 331 * size_t(i), unsigned(i) + 1));
    }
    dir.MakeDir("nginx");
    server = std::make_unique<NginxServer>(dir / "nginx");
    ASSERT_TRUE(server->Started()) << "nginx did not start: " << ReadFileBytes(dir / "nginx/error.log");
    // The package a build without any cache writes, for the others to match.
    const CliRun cold = Build("unused", "cold.tvl", {"--no-cache"});
    ASSERT_EQ(cold.status, 0) << cold.out << cold.err;
    reference = ReadFileBytes(dir / "cold.tvl");
  }

  // A reproducible build of the tree with an empty local cache named local,
  // printing JSON; the shared cache comes from extra or the environment.
  CliRun Build(const std::string& local, const std::string& output, std::vector<std::string> extra = {},
               bool json = true) {
    ScopedEnv cacheDir("QORV_CACHE_DIR", (dir / local).c_str());
    std::vector<std::string> args = {"build",     dir / "proj", "--output",       dir / output,
                                     "--library", "--language", "English",        "--reproducible",
                                     "--jobs",    "2"};
    if (json) args.push_back("--json");
    args.insert(args.end(), extra.begin(), extra.end());
    return Cli(args);
  }

  // Fills the server from a build with a local cache of its own.
  void Warm() {
    const CliRun warm = Build("local-warm", "warm.tvl", {"--cache-url", server->Url()});
    ASSERT_EQ(warm.status, 0) << warm.out << warm.err;
    ASSERT_EQ(EntriesIn(server->Store() + "/cas"), size_t(kFiles));
  }

  // Whether output holds the bytes of the build without any cache.
  ::testing::AssertionResult SameAsReference(const std::string& output) const {
    const std::string bytes = ReadFileBytes(dir / output);
    if (bytes == reference) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << output << " (" << bytes.size() << " bytes) differs from the package built "
                                         << "without a cache (" << reference.size() << " bytes)";
  }

  TempDir dir;
  std::unique_ptr<NginxServer> server;
  std::string reference;
};

TEST_F(SharedCache, AnEmptyLocalCacheFetchesEveryEntryFromAWarmServer) {
  const CliRun first = Build("local-a", "a.tvl", {"--cache-url", server->Url() + "/"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  const Counts sent = CountsOf(first.out);
  EXPECT_EQ(sent.misses, uint64_t(kFiles)) << first.out;
  EXPECT_EQ(sent.remote, 0u);
  EXPECT_GT(sent.sent, 0u);
  EXPECT_EQ(server->Requests("PUT"), size_t(kFiles)) << server->AccessLog();
  EXPECT_TRUE(SameAsReference("a.tvl"));

  const size_t getsBefore = server->Requests("GET");
  const CliRun second = Build("local-b", "b.tvl", {"--cache-url", server->Url()});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  const Counts fetched = CountsOf(second.out);
  EXPECT_EQ(fetched.remote, uint64_t(kFiles)) << second.out;
  EXPECT_EQ(fetched.local + fetched.misses + fetched.rejected + fetched.sent, 0u) << second.out;
  EXPECT_EQ(fetched.fetched, sent.sent) << "the entries fetched are the ones sent";
  EXPECT_EQ(server->Requests("GET") - getsBefore, size_t(kFiles));
  EXPECT_EQ(server->Requests("PUT"), size_t(kFiles)) << "nothing the server had is sent again";
  EXPECT_TRUE(SameAsReference("b.tvl"));
  EXPECT_EQ(second.err, "");

  // Each fetched entry was kept in the local cache: the next build needs no server.
  EXPECT_EQ(EntriesIn(dir / "local-b"), size_t(kFiles));
  server->Kill();
  const CliRun third = Build("local-b", "c.tvl", {"--cache-url", server->Url()});
  ASSERT_EQ(third.status, 0) << third.out << third.err;
  EXPECT_EQ(CountsOf(third.out).local, uint64_t(kFiles)) << third.out;
  EXPECT_EQ(third.err, "") << "a server never asked is never given up";

  ScopedEnv cacheDir("QORV_CACHE_DIR", (dir / "local-b").c_str());
  const CliRun stats = Cli({"cache", "--stats"});
  EXPECT_NE(stats.out.find("\nlast    = " + std::to_string(kFiles) + " local hits, 0 remote hits, 0 misses, 0 bytes "
                           "fetched, 0 bytes sent, 0 rejected\n"),
            std::string::npos)
      << stats.out;
}

TEST_F(SharedCache, AReadOnlyRunnerSendsNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    const char* readOnlyEnv;
  } const cases[] = {{"option", {"--cache-read-only"}, nullptr}, {"environment", {}, "1"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv readOnly("QORV_CACHE_READONLY", c.readOnlyEnv);
    ScopedEnv url("QORV_CACHE_URL", server->Url().c_str());
    const size_t getsBefore = server->Requests("GET");
    const CliRun r = Build("local-ro-" + std::to_string(n++), "ro.tvl", c.flags);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(CountsOf(r.out).misses, uint64_t(kFiles)) << r.out;
    EXPECT_EQ(CountsOf(r.out).sent, 0u);
    EXPECT_EQ(server->Requests("GET") - getsBefore, size_t(kFiles)) << "it still asks";
    EXPECT_EQ(server->Requests("PUT"), 0u) << server->AccessLog();
    EXPECT_TRUE(SameAsReference("ro.tvl"));
  }
}

// A server that dies in the middle of a build, and one that takes the
// connection but never answers: the build gives it up with one warning,
// within the timeouts (2 s to connect, 5 s without a byte), and writes the
// package it would have written without it.
TEST_F(SharedCache, AFailingServerLeavesAGoodPackageAndOneWarning) {
  Warm();
  server->Kill();
  // The same store, served slowly enough that the build is still fetching
  // when the server is killed: nginx sends a second's worth at once, so at
  // 4 KiB/s each entry (about 6.5 KB) takes a second, and 16 take eight.
  dir.MakeDir("slow");
  std::filesystem::create_symlink(server->Store(), dir / "slow/store");
  NginxServer slow(dir / "slow", "4k");
  ASSERT_TRUE(slow.Started());
  SilentServer silent;
  struct Case {
    const char* name;
    std::string url;
    bool killed;
  } const cases[] = {{"killed", slow.Url(), true}, {"silent", silent.Url(), false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::thread killer;
    if (c.killed) {
      killer = std::thread([&slow] {
        for (int i = 0; i < 3000 && slow.Requests("GET") < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        slow.Kill();
      });
    }
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = Build("local-fail-" + std::to_string(n++), "fail.tvl", {"--cache-url", c.url});
    const auto took = std::chrono::steady_clock::now() - start;
    if (killer.joinable()) killer.join();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(SameAsReference("fail.tvl"));
    EXPECT_EQ(CountOf(r.err, "warning:"), 1u) << r.err;
    EXPECT_EQ(CountOf(r.err, "\n"), 1u) << r.err;
    EXPECT_NE(r.err.find("the shared build cache was given up: " + c.url), std::string::npos) << r.err;
    const Counts counts = CountsOf(r.out);
    EXPECT_EQ(counts.remote + counts.misses, uint64_t(kFiles)) << r.out;
    EXPECT_GT(counts.misses, 0u) << r.out;
    if (c.killed) {
      EXPECT_GT(counts.remote, 0u) << "the build was fetching when the server died: " << r.out;
    }
    // The stall timeout and some room for a loaded machine; never one wait per file.
    EXPECT_LT(took, std::chrono::seconds(15));
  }
}

// An entry of the right key and shape that holds other content (a valid
// deflate stream of other bytes of the same size, with a right checksum).
TEST_F(SharedCache, APoisonedEntryIsRefusedAndThePackageIsRight) {
  Warm();
  const std::filesystem::path victim = *std::filesystem::directory_iterator(server->Store() + "/cas");
  const std::string good = ReadFileBytes(victim);
  ASSERT_GE(good.size(), CacheEntryHeader::kSize);
  CacheEntryHeader header;
  header.rule = DeflateRule(uint8_t(good[8]));
  for (int i = 7; i >= 0; --i) header.plainSize = header.plainSize << 8 | uint8_t(good[16 + i]);
  std::memcpy(header.digest, good.data() + 32, kContentDigestSize);
  const std::string other = IrregularBytes(size_t(header.plainSize), 4242);
  std::string stored(other.size() + 1024, '\0');
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(other.data()));
  z.avail_in = uInt(other.size());
  z.next_out = reinterpret_cast<Bytef*>(stored.data());
  z.avail_out = uInt(stored.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  stored.resize(z.total_out);
  deflateEnd(&z);
  header.storedSize = stored.size();
  header.checksum = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size())));
  uint8_t head[CacheEntryHeader::kSize];
  EncodeEntryHeader(header, head);
  WriteFileBytes(victim, std::string(reinterpret_cast<const char*>(head), sizeof head) + stored);

  const CliRun r = Build("local-poisoned", "poisoned.tvl", {"--cache-url", server->Url()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(SameAsReference("poisoned.tvl"));
  const Counts counts = CountsOf(r.out);
  EXPECT_EQ(counts.rejected, 1u) << r.out;
  EXPECT_EQ(counts.misses, 1u);
  EXPECT_EQ(counts.remote, uint64_t(kFiles - 1));
  EXPECT_EQ(CountOf(r.err, "did not hold its file"), 1u) << r.err;
  EXPECT_NE(r.err.find(server->Url() + "/cas/" + victim.filename().string()), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFileBytes(victim) == good) << "the file deflated again was sent in its place";

  // With the log shown, the log says it once.
  WriteFileBytes(victim, std::string(reinterpret_cast<const char*>(head), sizeof head) + stored);
  const CliRun logged = Build("local-poisoned-log", "poisoned.tvl", {"--cache-url", server->Url()}, false);
  ASSERT_EQ(logged.status, 0) << logged.out << logged.err;
  EXPECT_EQ(CountOf(logged.out, "An entry of the shared build cache did not hold its file"), 1u) << logged.out;
  EXPECT_NE(logged.out.find("Build cache: 0 local hits, " + std::to_string(kFiles - 1) + " remote hits, 1 misses"),
            std::string::npos)
      << logged.out;
}

TEST_F(SharedCache, APasswordInTheUrlIsUsedButNeverShown) {
  const std::string url = "http://ci:s3cret@127.0.0.1:" + std::to_string(server->Port());
  ScopedEnv env("QORV_CACHE_URL", url.c_str());
  const CliRun sent = Build("local-pw", "pw.tvl", {}, false);
  ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
  EXPECT_NE(server->AccessLog().find("PUT /cas/"), std::string::npos);
  EXPECT_EQ(CountOf(server->AccessLog(), " ci\n"), server->Requests("PUT") + server->Requests("GET"))
      << "each request carries the URL's user: " << server->AccessLog();
  server->Kill();
  for (bool json : {false, true}) {
    const CliRun r = Build(json ? "local-pw-json" : "local-pw-log", "pw.tvl", {}, json);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("given up"), std::string::npos) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(server->Url() + ": "), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("s3cret"), std::string::npos) << r.out << r.err;
  }
  // On the command line a password would show in the process list.
  const CliRun refused = Build("local-pw-option", "pw.tvl", {"--cache-url", url});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--cache-url holds a password"), std::string::npos) << refused.err;
  EXPECT_EQ((refused.out + refused.err).find("s3cret"), std::string::npos) << refused.err;
}

TEST(SharedCacheUrl, MessagesShowTheUrlWithoutItsUserPart) {
  struct Case {
    const char* url;
    const char* shown;
    bool password;
  } const cases[] = {
      {"http://ci:s3cret@cache.example:8080/team", "http://cache.example:8080/team", true},
      {"https://ci@cache.example/", "https://cache.example/", false},
      {"https://cache.example/a@b", "https://cache.example/a@b", false},
      {"ci:pw@cache.example/x", "cache.example/x", true},
      {"http://a:b@c@cache.example", "http://cache.example", true},
      {"http://cache.example", "http://cache.example", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlForDisplay(c.url), c.shown);
    EXPECT_EQ(UrlHasPassword(c.url), c.password);
  }
}

}  // namespace
}  // namespace qorv::test
