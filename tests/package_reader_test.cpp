// Reading packages back: list, verify and extract through the commands, and
// damaged or hostile packages, which must give an error and nothing worse.
#include <gtest/gtest.h>
#include <openssl/rc4.h>

#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <sstream>

#include "cli/command.h"
#include "package/read/package_extractor.h"
#include "package/read/package_reader.h"
#include "package/read/package_verifier.h"
#include "package/build/package_writer.h"
#include "platform/unicode.h"
#include "support/fake_build.h"
#include "support/mem_file.h"
#include "support/cli_run.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// A small package: a folder, two files, fixed times and random bytes.
struct Package {
  // A fresh temporary folder per Package, so each test builds and damages its own copy of the
  // package without touching another test's.
  TempDir dir;
  std::string path = dir / "p.tvl";
  std::string id;

  // Builds the package through the normal build path. The fixed modification times are what the
  // list test expects in its output, and the round-trip test expects them back on the extracted
  // files.
  Package() {
    dir.WriteFile("src/Pages/Main.tvx", "<page>hello</page>");
    dir.WriteFile("src/readme.txt", std::string(30000, 'r'));
    dir.SetMTime("src/Pages/Main.tvx", 1700000000);
    dir.SetMTime("src/readme.txt", 946684800);
    FakeSettings s;
    s.folder = dir / "src/";
    s.output = path;
    s.Add("pages", "Pages", true);
    // The list test shows the first argument of each Add as the record name, with a leading
    // backslash, and the folder flag marks pages as a folder record.
    s.Add("pages\\main.tvx", "Pages/Main.tvx", false);
    s.Add("readme.txt", "readme.txt", false);
    RecordingLog log;
    // ADD_FAILURE records the failure but does not stop the constructor, so a failed build shows
    // the build log here and the test then fails on its own checks against the missing package.
    if (!RunBuild(s, log, "", 11, &id)) ADD_FAILURE() << log.Joined();
  }
};

// Sets the first block's deflate block type to the reserved value 3, which
// every inflater rejects: the plain byte is reached through the keystream.
std::string InvalidBlockType(std::string file, const uint8_t* key, size_t at) {
  RC4_KEY rc4;
  // A fresh RC4 state with the package key: encrypting one zero byte yields the first keystream
  // byte, which is the byte that covers the block's first byte.
  RC4_set_key(&rc4, 16, key);
  uint8_t keystream = 0;
  RC4(&rc4, 1, &keystream, &keystream);
  // Recovering the plain byte relies on the byte at `at` being the first byte enciphered with this
  // key.
  const uint8_t plain = uint8_t(file[at]) ^ keystream;
  // In deflate the low three bits are BFINAL then the two BTYPE bits, so OR with 0x06 forces BTYPE
  // to 3 and keeps BFINAL. For example, plain 0x01 becomes 0x07. The result is re-enciphered so
  // that only the block type differs.
  file[at] = char((plain | 0x06) ^ keystream);
  return file;
}

TEST(PackageReader, ListShowsHeaderAndRecords) {
  Package p;
  Result<CPackageReader> reader = CPackageReader::Open(p.path);
  ASSERT_TRUE(reader) << reader.error().Describe();
  const CliRun r = Cli({"list", p.path});
  ASSERT_EQ(r.status, 0) << r.err;
  // The header values come from the reader rather than fixed numbers, so the expected text follows
  // the prefix and index layout whatever their sizes are.
  const std::string head = "kind:          library\nprefix length: " + std::to_string(reader->PrefixLength()) +
                           "\nindex offset:  " + std::to_string(reader->IndexOffset()) + "\nidentifier:    " + p.id + "\n";
  // Sizes come from the sources: 18 is the length of "<page>hello</page>", and the total of 30018
  // is 18 + 30000. Folders print a dash for size and time.
  EXPECT_EQ(r.out, head +
                       "folder             -                     -  \\pages\n"
                       "file              18  2023-11-14T22:13:20Z  \\pages\\main.tvx\n"
                       "file           30000  2000-01-01T00:00:00Z  \\readme.txt\n"
                       "total: 2 files, 1 folders, 30018 bytes\n");

  const CliRun j = Cli({"list", p.path, "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  // JSON doubles each backslash, so the record \pages appears as \\pages inside the string, and
  // folder records carry null offset, size and time.
  EXPECT_NE(j.out.find("\"identifier\": \"" + p.id + "\""), std::string::npos);
  EXPECT_NE(j.out.find("{\"name\": \"\\\\pages\", \"folder\": true, \"offset\": null, \"size\": null, \"modified\": null}"),
            std::string::npos) << j.out;
  EXPECT_NE(j.out.find("{\"name\": \"\\\\readme.txt\", \"folder\": false, \"offset\": "), std::string::npos) << j.out;
}

// The same answer and the same files with one worker, a few, or one per
// processor.
TEST(PackageReader, VerifyAndExtractRoundTrip) {
  Package p;
  int run = 0;
  // The empty argument list leaves the worker count at the command's default.
  for (const std::vector<std::string>& jobs : std::vector<std::vector<std::string>>{{}, {"--jobs", "1"}, {"--jobs", "3"}}) {
    SCOPED_TRACE(::testing::PrintToString(jobs));
    std::vector<std::string> args{"verify", p.path};
    args.insert(args.end(), jobs.begin(), jobs.end());
    const CliRun v = Cli(args);
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out, "identifier: " + p.id + "\nok: 2 files, 1 folders\n");

    // A new target per pass (x0, x1, x2), so files left by an earlier extract cannot satisfy a
    // later pass.
    const std::string target = p.dir / ("x" + std::to_string(run++));
    args = {"extract", p.path, target};
    args.insert(args.end(), jobs.begin(), jobs.end());
    const CliRun e = Cli(args);
    ASSERT_EQ(e.status, 0) << e.err;
    // Extraction turns the record \pages\main.tvx into the path pages/main.tvx under the target.
    EXPECT_EQ(ReadFileBytes(target + "/pages/main.tvx"), "<page>hello</page>");
    EXPECT_EQ(ReadFileBytes(target + "/readme.txt"), std::string(30000, 'r'));
    struct stat st{};
    ASSERT_EQ(::stat((target + "/readme.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 946684800);
  }
}

TEST(PackageReader, DamagedPackagesGiveAReason) {
  Package p;
  const std::string good = ReadFileBytes(p.path);
  Result<CPackageReader> reader = CPackageReader::Open(p.path);
  ASSERT_TRUE(reader) << reader.error().Describe();
  // L is the prefix length and X the index offset. The damage cases place their changes relative
  // to these two values and to the trailer.
  const size_t L = reader->PrefixLength();
  const size_t X = reader->IndexOffset();
  // Writes v little-endian into a copy of s. Taking s by value keeps good unchanged across the
  // cases.
  auto put32 = [](std::string s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
    return s;
  };
  auto flip = [](std::string s, size_t at) {
    s[at] = char(s[at] ^ 0x5A);
    return s;
  };
  // T is where the last 12 bytes begin. The cases treat T, T+4 and T+8 as the prefix length, the
  // index offset and the magic.
  const size_t T = good.size() - 12;
  // Each case pairs damaged bytes with a substring the error message must contain. The substring
  // checks that the failure names the right cause, not just that some failure happened.
  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty file", "", "too short"},
      {"wrong magic", put32(good, T + 8, 0x12345678), "9465"},
      {"prefix beyond the file", put32(good, T, 0xFFFFFF00), "prefix length"},
      {"index offset beyond the trailer", put32(good, T + 4, uint32_t(T + 5)), "index offset"},
      {"index offset inside the salt", put32(good, T + 4, uint32_t(L + 3)), "index offset"},
      {"cut inside the index", good.substr(0, X + 10) + good.substr(T), "index"},
      {"salt changed", flip(good, L + 2), "salt"},
      {"block with an invalid deflate header", InvalidBlockType(good, reader->Key(), L + 16), "block"},
      {"index damaged", flip(good, X + 30), "index"},
      {"trailing garbage before the trailer", good.substr(0, T) + "xx" + good.substr(T), "trailer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same file in place, so each one is judged alone against the
    // original good bytes.
    WriteFileBytes(p.path, c.bytes);
    const VerifyResult r = VerifyPackage(p.path);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.status.message.find(c.reason), std::string::npos) << r.status.message;
    const CliRun v = Cli({"verify", p.path});
    // A damaged package is exit status 1, and the message on stderr starts with the package path.
    EXPECT_EQ(v.status, 1);
    EXPECT_NE(v.err.find(p.path + ": "), std::string::npos) << v.err;
  }
}

// Every truncation and many single-byte changes: an answer each time, never
// a crash (the sanitizer build runs this too).
// A block reads the same whatever the caller says of where it ends: where
// it does, nowhere (offset), short of it (a block that runs on, as in a
// damaged package) or well past it (read ahead).
TEST(PackageReader, ABlockReadsTheSameWhereverItsEndIsSaid) {
  Package p;
  Result<CPackageReader> reader = CPackageReader::Open(p.path);
  ASSERT_TRUE(reader) << reader.error().Describe();
  std::vector<PackageRecord> files;
  ASSERT_TRUE(reader->ForEachRecord([&](const PackageRecord& r) {
    if (!r.folder) files.push_back(r);
    return true;
  }));
  ASSERT_EQ(files.size(), 2u);
  for (const PackageRecord& file : files) {
    SCOPED_TRACE(Utf16ToUtf8(file.name));
    std::string first;
    BlockInfo firstInfo;
    // The reference read passes no end at all. Its plain bytes and block length are what each read
    // with a stated end must reproduce.
    const uint64_t length = [&] {
      std::string plain;
      Result<BlockInfo> info = reader->ReadBlock(file.offset, file.size, [&](const uint8_t* d, size_t n) {
        plain.append(reinterpret_cast<const char*>(d), n);
        return Status::Success();
      });
      EXPECT_TRUE(info);
      first = plain;
      firstInfo = *info;
      return info->blockLength;
    }();
    EXPECT_EQ(first.size(), file.size);
    // Four stated ends: the true end, one byte past the offset, halfway through the block, and
    // beyond the read-ahead span plus the block.
    for (const uint64_t next : {file.offset + length, uint64_t(file.offset) + 1, uint64_t(file.offset) + length / 2,
                                file.offset + CPackageReader::kReadAheadSpan + length}) {
      SCOPED_TRACE(next - file.offset);
      std::string plain;
      Result<BlockInfo> info = reader->ReadBlock(file.offset, next, file.size, [&](const uint8_t* d, size_t n) {
        plain.append(reinterpret_cast<const char*>(d), n);
        return Status::Success();
      });
      ASSERT_TRUE(info) << info.error().Describe();
      EXPECT_EQ(plain, first);
      EXPECT_EQ(info->blockLength, firstInfo.blockLength);
      // Every stated end must also report the extra byte as zero.
      EXPECT_TRUE(info->extraByteIsZero);
    }
  }
}

TEST(PackageReader, MutatedPackagesNeverCrash) {
  Package p;
  const std::string good = ReadFileBytes(p.path);
  // The fixed seed makes the 300 mutations the same on every run, so a failure can be reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 300; ++i) {
    std::string bad = good;
    // Every third pass truncates to a length between 0 and size-1, which must always fail. The
    // other passes XOR one byte with a value from 1 to 255, so that byte always changes.
    if (i % 3 == 0) {
      bad.resize(rng() % good.size());
    } else {
      bad[rng() % bad.size()] ^= char(1 + rng() % 255);
    }
    WriteFileBytes(p.path, bad);
    const VerifyResult r = VerifyPackage(p.path);
    if (i % 3 == 0) {
      EXPECT_FALSE(r.ok()) << "truncated to " << bad.size();
    }
    // A single changed byte may still verify, so for those passes only a failure is checked, and
    // it needs a message.
    if (!r.ok()) {
      EXPECT_FALSE(r.status.message.empty());
    }
    Result<CPackageReader> reader = CPackageReader::Open(p.path);
    if (reader) {
      const Status walked = reader->ForEachRecord([](const PackageRecord&) { return true; });
      // A failed walk must name the package path and give a message.
      if (!walked) {
        EXPECT_EQ(walked.path, p.path);
        EXPECT_FALSE(walked.message.empty());
      }
    }
  }
}

// Builds a package in memory whose index holds the given folder names.
std::string PackageWithFolders(const std::vector<std::u16string>& names) {
  CMemFile mem;
  // CountingRandom(1) gives the writer repeatable random input. The calls go prefix, key, folders,
  // then index, with no file blocks in between.
  CPackageWriter writer(mem, CountingRandom(1));
  EXPECT_TRUE(writer.WriteLibraryPrefix());
  EXPECT_TRUE(writer.DeriveKey());
  for (const auto& n : names) writer.AddFolder(n);
  writer.WriteIndex();
  return std::string(reinterpret_cast<const char*>(mem.Data()), *mem.GetLength());
}

TEST(PackageReader, OverlongNamesAreRefused) {
  TempDir dir;
  // The 40000-character name is over the 32768 limit that the error message names.
  WriteFileBytes(dir / "long.tvl", PackageWithFolders({u"\\" + std::u16string(40000, u'a')}));
  const VerifyResult r = VerifyPackage(dir / "long.tvl");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.status.message.find("longer than 32768"), std::string::npos) << r.status.message;
}

TEST(PackageReader, ExtractRefusesNamesOutsideTheTarget) {
  // The names cover parent steps, a leading double backslash, forward slashes mixed in, no leading
  // backslash, the root alone, and a dot component.
  const std::u16string bad[] = {u"\\..\\evil", u"\\a\\..\\..\\evil", u"\\\\server\\evil",
                                u"\\a/../../evil", u"noslash", u"\\", u"\\a\\.\\b"};
  for (const auto& name : bad) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    TempDir dir;
    WriteFileBytes(dir / "bad.tvl", PackageWithFolders({name}));
    const CliRun r = Cli({"extract", dir / "bad.tvl", dir / "out/inner"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refusing"), std::string::npos) << r.err;
    // Only the package remains in the folder, so neither out nor out/inner was created before the
    // refusal.
    EXPECT_EQ(ListFolder(dir.Path()), "bad.tvl");  // refused before anything is made
  }
  // An accepted name drops its leading backslash and uses forward slashes.
  const Result<std::string> safe = SafeRelativePath(u"\\images\\logo.gif");
  ASSERT_TRUE(safe);
  EXPECT_EQ(*safe, "images/logo.gif");
  const Result<std::string> unsafe = SafeRelativePath(u"\\a\\..\\..\\evil");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().message, "refusing \"\\a\\..\\..\\evil\": it has a \"..\" component");
}

TEST(PackageReader, ExtractDoesNotFollowLinksOutOfTheTarget) {
  TempDir dir;
  WriteFileBytes(dir / "p.tvl", PackageWithFolders({u"\\link\\inside"}));
  dir.MakeDir("elsewhere");
  dir.MakeDir("out");
  // out/link points at elsewhere. If extraction followed the link, the record \link\inside would
  // land in elsewhere.
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "out/link").c_str()), 0);
  const CliRun r = Cli({"extract", dir / "p.tvl", dir / "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out/link"), std::string::npos) << r.err;
  EXPECT_EQ(ListFolder(dir / "elsewhere"), "");
}

TEST(PackageReader, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2}, {{"nosuch"}, 2}, {{"list"}, 2}, {{"list", "a", "b"}, 2}, {{"list", "--bogus", "a"}, 2},
      {{"verify"}, 2}, {{"extract", "a"}, 2}, {{"list", "/nonexistent/p.tvl"}, 1}, {{"verify", "--help"}, 0},
      {{"--help"}, 0}, {{"verify", "--jobs", "0", "a"}, 2}, {{"verify", "a", "--jobs", "10000"}, 2},
      {{"extract", "a", "b", "--jobs", "x"}, 2}, {{"extract", "a", "b", "--jobs", ""}, 2},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args) << r.err;
    // Help may print nothing to stderr, but every failure must explain itself there.
    if (c.status != 0) {
      EXPECT_FALSE(r.err.empty());
    }
  }
}

}  // namespace
}  // namespace qorv::test
