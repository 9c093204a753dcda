// The build worker end to end: packages read back with the independent
// reader, the log transcript, stops, errors and the output file's safety.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "package/read/block_jobs.h"
#include "package/format/package_format.h"
#include "platform/processors.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"
#include "support/fake_build.h"
#include "support/independent_reader.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// Words picked by a small generator: compressible, yet irregular enough
// that every deflate setting shows in the output.
std::string Bytes(size_t n, unsigned seed) {
  static const char* kWords[] = {"tarvel ", "page ", "\x01\x02", "script ", "9465", "\n", "qorv ", "\xff\xfe\xfd"};
  std::string s;
  uint32_t state = seed * 2654435761u + 1;
  while (s.size() < n) {
    state = state * 1664525u + 1013904223u;
    s += (state >> 28) < 8 ? kWords[state >> 29] : std::string(1, char(state >> 16));
  }
  s.resize(n);
  return s;
}

// A project with two folders, a nested file, an empty file and two files
// with the same content; times fixed so packages repeat.
struct Project {
  TempDir dir;
  FakeSettings settings;

  Project() {
    dir.WriteFile("src/Main.tvx", "<page>main</page>");
    dir.WriteFile("src/other.tvx", "<page>other</page>");
    dir.WriteFile("src/Images/Logo.gif", Bytes(70000, 1));
    dir.WriteFile("src/data/empty.dat", "");
    dir.WriteFile("src/data/a.txt", "same bytes");
    dir.WriteFile("src/data/b.txt", "same bytes");
    const char* files[] = {"Main.tvx", "other.tvx", "Images/Logo.gif", "data/empty.dat", "data/a.txt", "data/b.txt"};
    for (const char* f : files) dir.SetMTime(std::string("src/") + f, 1700000000);
    settings.folder = dir / "src/";
    settings.output = "../out.tvl";
    settings.Add("data", "data", true);
    settings.Add("data\\a.txt", "data/a.txt", false);
    settings.Add("data\\b.txt", "data/b.txt", false);
    settings.Add("data\\empty.dat", "data/empty.dat", false);
    settings.Add("images", "Images", true);
    settings.Add("images\\logo.gif", "Images/Logo.gif", false);
    settings.Add("main.tvx", "Main.tvx", false);
    settings.Add("other.tvx", "other.tvx", false);
  }
  std::string Output() const { return dir / "out.tvl"; }
};

std::vector<std::string> Names(const RawPackage& pkg) {
  std::vector<std::string> names;
  for (const auto& r : pkg.records) names.push_back(Utf16ToUtf8(r.name));
  return names;
}

TEST(BuildThread, LibraryReadsBackWithTheIndependentReader) {
  Project p;
  RecordingLog log;
  std::string id;
  ASSERT_TRUE(RunBuild(p.settings, log, "", 5, &id)) << log.Joined();
  const std::string file = ReadFileBytes(p.Output());
  const RawPackage pkg = DecodePackage(file);

  // Prefix and filler come from the one 2048-byte draw.
  std::vector<uint8_t> draw(2048);
  CountingRandom(5)(draw.data(), draw.size());
  const uint32_t L = (draw[2046] + 256u * draw[2047]) & 0x7FF;
  EXPECT_EQ(pkg.prefixLength, L);
  EXPECT_EQ(file.substr(0, L), std::string(draw.begin(), draw.begin() + L));
  EXPECT_EQ(pkg.indexPlain.substr(16, 496), std::string(draw.begin() + 16, draw.begin() + 512));

  EXPECT_EQ(Names(pkg), (std::vector<std::string>{"\\data", "\\data\\a.txt", "\\data\\b.txt", "\\data\\empty.dat",
                                                   "\\images", "\\images\\logo.gif", "\\main.tvx", "\\other.tvx"}));
  EXPECT_TRUE(pkg.records[0].folder);
  EXPECT_EQ(pkg.records[5].content, Bytes(70000, 1));
  EXPECT_EQ(pkg.records[5].size, 70000u);
  EXPECT_DOUBLE_EQ(pkg.records[6].modified, PackageTimeFromUnix(1700000000));
  EXPECT_EQ(pkg.records[6].content, "<page>main</page>");

  // Every block is plain raw deflate under a fresh keystream plus the zero
  // byte, so equal files have equal blocks and an empty file takes 3 bytes.
  for (const RawRecord& r : pkg.records) {
    if (r.folder) continue;
    EXPECT_EQ(file.substr(r.offset, r.blockLength), EncodeBlock(r.content, pkg.key)) << Utf16ToUtf8(r.name);
  }
  EXPECT_EQ(pkg.records[3].blockLength, 3u);
  EXPECT_EQ(file.substr(pkg.records[1].offset, pkg.records[1].blockLength),
            file.substr(pkg.records[2].offset, pkg.records[2].blockLength));
  EXPECT_EQ(id, pkg.identifier);
  EXPECT_NE(log.Joined().find("\r\nPROG_Info: " + id + "\r\n"), std::string::npos);
}

TEST(BuildThread, ApplicationPutsTheStartupPageFirstAndOnce) {
  Project p;
  p.dir.WriteFile("Tarvel.exe", Bytes(5000, 9));
  p.settings.library = false;
  p.settings.startup = "main.tvx";
  p.settings.output = p.dir / "app.exe";  // absolute: the folder is ignored
  RecordingLog log;
  ASSERT_TRUE(RunBuild(p.settings, log, p.dir / "Tarvel.exe", 3)) << log.Joined();
  const std::string file = ReadFileBytes(p.dir / "app.exe");
  const RawPackage pkg = DecodePackage(file);
  EXPECT_EQ(pkg.prefixLength, 5000u);
  EXPECT_EQ(file.substr(0, 5000), Bytes(5000, 9));
  // The filler is what reading the stub back in 2048-byte pieces leaves.
  const std::string stub = Bytes(5000, 9);
  EXPECT_EQ(pkg.indexPlain.substr(16, 496), stub.substr(4096 + 16, 496));
  const auto names = Names(pkg);
  ASSERT_EQ(names.size(), 8u);
  EXPECT_EQ(names[0], "\\main.tvx");
  EXPECT_EQ(std::count(names.begin(), names.end(), "\\main.tvx"), 1);
}

// An Application runs as its stub does: it takes the stub's execute bits,
// less the umask, also over an earlier package without them. A Library
// never gets any.
TEST(BuildThread, AnApplicationTakesTheStubsExecuteBits) {
  struct Case {
    bool library;
    mode_t stubMode, umask;
    int earlierMode;  // -1: no earlier package
    mode_t expected;
  } const cases[] = {
      {false, 0755, 022, -1, 0755},
      {false, 0755, 077, -1, 0700},
      {false, 0744, 022, -1, 0744},
      {false, 0644, 022, -1, 0644},
      {false, 0755, 022, 0640, 0751},  // the earlier mode, plus execute bits
      {true, 0755, 022, -1, 0644},
      {true, 0755, 022, 0600, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stubMode) + (c.library ? " library" : " application"));
    Project p;
    p.dir.WriteFile("Tarvel.exe", "STUB");
    ASSERT_EQ(::chmod((p.dir / "Tarvel.exe").c_str(), c.stubMode), 0);
    p.settings.library = c.library;
    p.settings.startup = "main.tvx";
    if (c.earlierMode >= 0) {
      p.dir.WriteFile("out.tvl", kPreviousPackage);
      ASSERT_EQ(::chmod(p.Output().c_str(), mode_t(c.earlierMode)), 0);
    }
    const mode_t saved = ::umask(c.umask);
    RecordingLog log;
    const bool built = RunBuild(p.settings, log, p.dir / "Tarvel.exe", 1);
    ::umask(saved);
    ASSERT_TRUE(built) << log.Joined();
    struct stat st{};
    ASSERT_EQ(::stat(p.Output().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
}

// In the log's language; in English when the language file lacks the name.
TEST(BuildThread, ARandomGeneratorFailureIsReportedInTheLogLanguage) {
  const std::pair<MessageLookup, std::string> cases[] = {
      {NameAsText(), "errRandom"},
      {[](const char*) { return std::string(); }, "The random generator failed"},
  };
  for (const auto& [lookup, text] : cases) {
    Project p;
    RecordingLog log;
    CBuildThread worker(lookup, "");
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetRandomSource([](uint8_t*, size_t) { return false; });
    ASSERT_TRUE(worker.Start(p.settings, log));
    worker.Join();
    EXPECT_FALSE(worker.Succeeded());
    const std::string all = log.Joined();
    EXPECT_NE(all.find(": " + text + "\r\n"), std::string::npos) << all;
    EXPECT_FALSE(PathExists(p.Output()));
  }
}

TEST(BuildThread, LibraryPrefixLengthExtremes) {
  struct Case {
    uint8_t lo, hi;
    uint32_t length;
  } cases[] = {{0, 0, 0}, {0, 8, 0}, {0xFF, 0x07, 2047}, {0xFF, 0xFF, 2047}, {1, 2, 513}};
  for (const Case& c : cases) {
    Project p;
    p.settings.rows.resize(1);  // only the folder "data"
    RecordingLog log;
    CBuildThread worker(NameAsText(), "");
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetRandomSource([&](uint8_t* b, size_t n) {
      for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
      if (n == 2048) b[2046] = c.lo, b[2047] = c.hi;
      return true;
    });
    worker.Run(p.settings, log);
    ASSERT_TRUE(worker.Succeeded()) << log.Joined();
    const std::string file = ReadFileBytes(p.Output());
    const RawPackage pkg = DecodePackage(file);
    EXPECT_EQ(pkg.prefixLength, c.length);
    // No file records: the index follows the salt directly.
    EXPECT_EQ(pkg.indexOffset, c.length + 16);
    if (c.length == 2047) {
      EXPECT_EQ(uint8_t(file[2046]), c.lo);  // r[2046] ends the prefix
    }
    ASSERT_EQ(pkg.records.size(), 1u);
    EXPECT_TRUE(pkg.records[0].folder);
  }
}

TEST(BuildThread, LogLinesComeInGroupsOfFourAndBeforeLargerFiles) {
  TempDir dir;
  for (const char* f : {"a.txt", "d.txt", "e.txt", "g.txt", "h.txt"}) dir.WriteFile(f, f);
  dir.WriteFile("b.txt", std::string(4096, 'b'));  // exactly 4096: no flush before it
  dir.WriteFile("c.txt", std::string(4097, 'c'));  // one more: flushes before its copy
  dir.MakeDir("dir");
  FakeSettings s;
  s.folder = dir.Path() + "/";
  s.output = "p.tvl";
  for (const char* f : {"a.txt", "b.txt", "c.txt", "d.txt"}) s.Add(f, f, false);
  s.Add("dir", "dir", true);
  s.Add("e.txt", "e.txt", false);
  s.Add("f.txt", "f.txt", false, /*checked=*/false);
  s.Add("g.txt", "g.txt", false);  // the fourth pending line sends the group
  s.Add("h.txt", "h.txt", false);  // left pending, sent when the files end
  RecordingLog log;
  std::string id;
  ASSERT_TRUE(RunBuild(s, log, "", 1, &id)) << log.Joined();
  std::vector<std::string> shown;
  for (const auto& t : log.texts)
    if (!t.empty()) shown.push_back(t);
  const std::vector<std::string> expected = {
      "------------------ Starting ------------------\r\n\r\n",
      "outFile: \"",
      dir.Path() + "/p.tvl",
      "\" ...\r\n\r\n",
      "file: a.txt\r\nfile: b.txt\r\nfile: c.txt\r\n",
      "file: d.txt\r\nFolder: dir\\\r\nfile: e.txt\r\nfile: g.txt\r\n",
      "file: h.txt\r\n",
      "\r\nindex...\r\n",
      "\r\nPROG_Info: ",
      id,
      "\r\n",
      "\r\n---------------------- done ----------------------\r\n",
  };
  EXPECT_EQ(shown, expected);
}

TEST(BuildThread, StopDuringACopyKeepsThePreviousPackage) {
  Project p;
  p.dir.WriteFile("src/big.bin", Bytes(200000, 4));
  p.settings.Add("big.bin", "big.bin", false);
  RecordingLog first;
  ASSERT_TRUE(RunBuild(p.settings, first, "", 1));
  const std::string before = ReadFileBytes(p.Output());

  RecordingLog log;
  log.stopAfterPieces = 3;
  EXPECT_FALSE(RunBuild(p.settings, log, "", 2));
  // The stop takes effect after the piece that asked: three pieces, no more.
  EXPECT_EQ(log.pieces, 3);
  EXPECT_EQ(log.texts.back(), "\r\n---------------------- optCancel ----------------------\r\n");
  EXPECT_TRUE(log.finished);
  EXPECT_EQ(ReadFileBytes(p.Output()), before);
  EXPECT_EQ(ListFolder(p.dir.Path()), "out.tvl src");
}

// A window shows how far the copy of a large file has come: at every piece
// the worker asks the log about, the progress counts the bytes copied so far.
// When the file's line shows, its bar has started at nothing, on one worker
// and on several: it showed the previous file's full bar for a moment.
TEST(BuildThread, ProgressCountsTheBytesOfTheFileAndOfTheBuild) {
  for (const unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    Project p;
    p.dir.WriteFile("src/big.bin", Bytes(200000, 5));
    p.settings.Add("big.bin", "big.bin", false);
    CBuildProgress progress;
    struct SamplingLog : RecordingLog {
      CBuildProgress* progress = nullptr;
      std::vector<CBuildProgress::Snapshot> samples;
      std::optional<CBuildProgress::Snapshot> atBigLine;
      bool Log(const std::string& text) override {
        if (text.empty()) samples.push_back(progress->Read());
        if (text.find("big.bin") != std::string::npos) atBigLine = progress->Read();
        return RecordingLog::Log(text);
      }
    } log;
    log.progress = &progress;
    progress.SetTotal(200000 + 70000 + 17 + 18 + 10 + 10);
    CBuildThread worker(NameAsText(), "");
    worker.SetStartDelay(std::chrono::milliseconds(0));
    worker.SetJobs(jobs);
    worker.SetProgress(&progress);
    worker.Run(p.settings, log);
    ASSERT_TRUE(worker.Succeeded());
    ASSERT_TRUE(log.atBigLine);
    EXPECT_EQ(log.atBigLine->fileSize, 200000u);
    EXPECT_EQ(log.atBigLine->fileDone, 0u);

    // Pieces of big.bin: the file's bytes rise piece by piece to its size.
    uint64_t previous = 0;
    int insideBig = 0;
    for (const CBuildProgress::Snapshot& s : log.samples) {
      // The check before the package replaces the old one is not a piece.
      if (s.fileSize != 200000 || (previous == s.fileSize && s.fileDone == previous)) continue;
      EXPECT_GT(s.fileDone, previous);
      EXPECT_LE(s.fileDone, s.fileSize);
      previous = s.fileDone;
      if (s.fileDone < s.fileSize) ++insideBig;
    }
    EXPECT_EQ(previous, 200000u);
    EXPECT_GE(insideBig, 10);
    const CBuildProgress::Snapshot end = progress.Read();
    EXPECT_EQ(end.buildDone, end.buildTotal);
    EXPECT_EQ(end.buildTotal, 200000u + 70000 + 17 + 18 + 10 + 10);
  }
}

TEST(BuildThread, FailuresNameTheFileAndLeaveNothingBehind) {
  struct Case {
    const char* what;
    std::function<void(Project&)> setup;
    std::string failingPath;  // relative to the temp folder
    std::string reason;
  } cases[] = {
      {"missing source", [](Project& p) { p.settings.Add("gone.txt", "gone.txt", false); }, "src/gone.txt",
       "No such file or directory"},
      {"missing stub",
       [](Project& p) {
         p.settings.library = false;
         p.settings.startup = "main.tvx";
       },
       "nostub/Tarvel.exe", "error: errPathMissing"},  // its folder is missing too: the program's own text
      {"output folder missing", [](Project& p) { p.settings.output = "../nowhere/out.tvl"; }, "src/../nowhere/out.tvl",
       "The path does not exist"},
      {"output is a folder", [](Project& p) { p.settings.output = "../src"; }, "src/../src", "it is a folder"},
      {"packing its own output",
       [](Project& p) {
         p.settings.output = "self.tvl";
         p.dir.WriteFile("src/self.tvl", kPreviousPackage);
         p.settings.Add("self.tvl", "self.tvl", false);
       },
       "src/self.tvl", "error: errInUse"},  // the program's own text, by message name
      {"name that cannot be carried",
       [](Project& p) {
         p.settings.Add("x.txt", "X.txt", false);
         p.settings.rows.back().problem = "two items are named x.txt";
       },
       "src/X.txt", "two items are named x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project p;
    p.dir.WriteFile("out.tvl", kPreviousPackage);
    c.setup(p);
    const std::string before = ListFolder(p.dir.Path()) + "|" + ListFolder(p.dir / "src");
    RecordingLog log;
    EXPECT_FALSE(RunBuild(p.settings, log, p.dir / "nostub/Tarvel.exe", 1));
    const std::string all = log.Joined();
    EXPECT_NE(all.find("\r\nfile: " + p.dir / c.failingPath + "\r\nerror: "), std::string::npos) << all;
    EXPECT_NE(all.find(c.reason), std::string::npos) << all;
    EXPECT_EQ(log.texts.back(), "\r\n---------------------- optCancel ----------------------\r\n");
    EXPECT_EQ(ReadFileBytes(p.Output()), kPreviousPackage);
    EXPECT_EQ(ListFolder(p.dir.Path()) + "|" + ListFolder(p.dir / "src"), before);
  }
}

// A stub that gives no fixed prefix (a FIFO with no writer, an endless
// device, a folder) or one larger than a package fails before any copy,
// naming the stub; one that is fine obeys a stop in any piece of its copy.
// Either way the earlier package stays and no temporary file is left.
TEST(BuildThread, StubsThatCannotBeCopiedWholeFailAtOnceAndStopsAreObeyed) {
  struct Case {
    const char* what;
    std::function<std::string(Project&)> stub;  // makes the stub, returns its path
    std::string reason;                         // "" for a stop asked during the copy
    int stopAfterPieces = -1;
  } cases[] = {
      {"a FIFO nobody writes to",
       [](Project& p) {
         const std::string path = p.dir / "fifo";
         EXPECT_EQ(::mkfifo(path.c_str(), 0666), 0);
         return path;
       },
       "The stub is not a regular file"},
      {"an endless device", [](Project&) { return std::string("/dev/zero"); }, "The stub is not a regular file"},
      {"a folder", [](Project& p) { return p.dir / "src"; }, Win32ErrorText(kErrorAccessDenied)},
      {"a stub of 4 GiB (sparse)",
       [](Project& p) {
         const std::string path = p.dir / "huge.exe";
         p.dir.WriteFile("huge.exe", "MZ");
         EXPECT_EQ(::truncate(path.c_str(), off_t(kPackageLimit) + 1), 0);
         return path;
       },
       "The stub is 4 GiB or larger"},
      {"a stop during the copy of a 100 KB stub",
       [](Project& p) {
         p.dir.WriteFile("stub.exe", Bytes(100000, 5));
         return p.dir / "stub.exe";
       },
       "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Project p;
    p.dir.WriteFile("out.tvl", kPreviousPackage);
    p.settings.library = false;
    p.settings.startup = "main.tvx";
    const std::string stub = c.stub(p);
    const std::string before = ListFolder(p.dir.Path());
    RecordingLog log;
    log.stopAfterPieces = c.stopAfterPieces;
    EXPECT_FALSE(RunBuild(p.settings, log, stub, 1));
    const std::string all = log.Joined();
    if (c.reason.empty()) {
      EXPECT_EQ(all.find("\r\nerror: "), std::string::npos) << all;
      EXPECT_EQ(log.pieces, c.stopAfterPieces);
      // Stopped inside the stub: no file line came yet.
      EXPECT_EQ(all.find("file: "), std::string::npos) << all;
    } else {
      EXPECT_NE(all.find("\r\nfile: " + stub + "\r\nerror: " + c.reason), std::string::npos) << all;
    }
    EXPECT_EQ(log.texts.back(), "\r\n---------------------- optCancel ----------------------\r\n");
    EXPECT_EQ(ReadFileBytes(p.Output()), kPreviousPackage);
    EXPECT_EQ(ListFolder(p.dir.Path()), before);
  }
}

// A write of the package that fails deep inside the writer (the output is a
// device that is always full) ends the build with the output's name and the
// system's reason, by one worker or several.
TEST(BuildThread, AFailedWriteOfThePackageNamesItAndTheReason) {
  for (const unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    Project p;
    p.settings.output = "/dev/full";
    RecordingLog log;
    EXPECT_FALSE(RunBuild(p.settings, log, "", 1, nullptr, jobs));
    const std::string all = log.Joined();
    EXPECT_NE(all.find("\r\nfile: /dev/full\r\nerror: " + Win32ErrorText(kErrorDiskFull) + "\r\n"), std::string::npos)
        << all;
    EXPECT_EQ(log.texts.back(), "\r\n---------------------- optCancel ----------------------\r\n");
  }
}

TEST(BuildThread, SourceOfFourGibibytesIsRefused) {
  Project p;
  const std::string huge = p.dir / "src/huge.bin";
  {
    FILE* f = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  if (::truncate(huge.c_str(), 0x100000000LL) != 0) GTEST_SKIP() << "no sparse 4 GiB file here";
  p.settings.Add("huge.bin", "huge.bin", false);
  RecordingLog log;
  EXPECT_FALSE(RunBuild(p.settings, log, "", 1));
  const std::string all = log.Joined();
  EXPECT_NE(all.find("file: " + huge + "\r\nerror: errFileSize"), std::string::npos) << all;
  EXPECT_FALSE(PathExists(p.Output()));
}

// --jobs takes up to 9999, but workers past eight per processor would only
// wait: a build, and the workers of verify and extract, asked for thousands
// start no more than that many threads.
TEST(BuildThread, AskingForThousandsOfWorkersStartsAFewPerProcessor) {
  const auto threadsNow = [] {
    size_t n = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
  };
  struct CountingLog : RecordingLog {
    std::function<size_t()> count;
    size_t most = 0;
    bool Log(const std::string& text) override {
      most = std::max(most, count());
      return RecordingLog::Log(text);
    }
  } log;
  log.count = threadsNow;
  Project p;
  for (int i = 0; i < 40; ++i) {
    p.dir.WriteFile("src/f" + std::to_string(i) + ".bin", Bytes(5000, uint8_t(i)));
    p.settings.Add("f" + std::to_string(i) + ".bin", "f" + std::to_string(i) + ".bin", false);
  }
  // A sanitizer's own thread or one that is just ending may be counted too.
  constexpr size_t kOthers = 2;
  const size_t cap = kMostWorkersPerProcessor * OnlineProcessors();
  const size_t before = threadsNow();
  ASSERT_TRUE(RunBuild(p.settings, log, "", -1, nullptr, 9999));
  EXPECT_GE(log.most + kOthers, before + cap);
  EXPECT_LE(log.most, before + cap + kOthers);
  const size_t idle = threadsNow();
  const CBlockJobs checks(9999);
  const size_t started = threadsNow();
  EXPECT_GE(started + kOthers, idle + cap);
  EXPECT_LE(started, idle + cap + kOthers);
}

TEST(BuildThread, StartsOnItsOwnThreadAndSignalsTheEnd) {
  Project p;
  RecordingLog log;
  CBuildThread worker(NameAsText(), "");
  worker.SetStartDelay(std::chrono::milliseconds(1));
  ASSERT_TRUE(worker.Start(p.settings, log));
  EXPECT_FALSE(worker.Start(p.settings, log));  // one build at a time
  worker.Join();
  EXPECT_TRUE(log.finished);
  EXPECT_TRUE(worker.Succeeded());
  EXPECT_EQ(worker.OutputPath(), p.dir / "src/../out.tvl");
}

}  // namespace
}  // namespace qorv::test
