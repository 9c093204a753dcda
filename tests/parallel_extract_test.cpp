// Blocks decoded on several workers: what verify and extract report is what
// a reading in index order finds first, whatever the number of workers and
// whichever block fails first in time; a stop in the middle of a parallel
// extraction leaves no temporary file and no file half-written.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <random>

#include "package/read/package_extractor.h"
#include "package/read/package_verifier.h"
#include "support/package_composer.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// Bytes that deflate cannot shrink, so a block spans about its plain size.
std::string Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

struct File {
  std::u16string name;
  std::string content;
  uint64_t recordedSize;  // as the index says
};

// Files in index order; a record may say another size or point elsewhere
// (shift added to its offset).
std::string PackageOf(const std::vector<File>& files, const std::map<size_t, int>& shifts = {}) {
  CPackageComposer c;
  std::string index;
  for (size_t i = 0; i < files.size(); ++i) {
    const uint32_t offset = c.AddBlock(files[i].content);
    const auto shift = shifts.find(i);
    index += CPackageComposer::FileRecord(files[i].name, offset + (shift == shifts.end() ? 0 : shift->second),
                                          files[i].recordedSize);
  }
  return c.Finish(index + CPackageComposer::Terminator());
}

// Twelve files; the third is large (read ahead on a thread of its own) and
// slow, the others small, so a later block is done long before it.
std::vector<File> TwelveFiles() {
  std::vector<File> files;
  for (int i = 0; i < 12; ++i) {
    const std::string content = i == 2 ? Noise(3 << 20, 2) : Noise(20000 + 1000 * i, uint32_t(i));
    files.push_back({u"\\f" + std::u16string(1, char16_t(u'a' + i)), content, content.size()});
  }
  return files;
}

// Two faults in one package: the earlier one in the index is the one told,
// by verify and by extract, at every number of workers, and extract then
// writes nothing.
TEST(ParallelBlocks, TheEarliestFaultInTheIndexIsTheOneTold) {
  struct Case {
    const char* what;
    std::map<size_t, uint64_t> sizes;  // recorded sizes that differ
    std::map<size_t, int> shifts;      // record offsets that point elsewhere
    std::string message;
  } cases[] = {
      {"two wrong sizes", {{2, (3 << 20) + 1}, {9, 1}}, {}, "\"\\fc\" holds 3145728 bytes, its record says 3145729"},
      {"a block longer than its record before a wrong size", {{2, 5}, {9, 29001}}, {}, "the block at "},
      {"a record pointing past its block start", {{11, 3}}, {{4, 1}}, "the block of \"\\fe\" starts at "},
      {"the last record pointing before its block", {}, {{11, -1}}, "the block of \"\\fl\" starts at "},
  };
  const std::vector<File> base = TwelveFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<File> files = base;
    for (const auto& [i, size] : c.sizes) files[i].recordedSize = size;
    TempDir dir;
    WriteFileBytes(dir / "p.tvl", PackageOf(files, c.shifts));
    std::string first;
    for (const unsigned jobs : {1u, 2u, 8u}) {
      SCOPED_TRACE(jobs);
      VerifyOptions verify;
      verify.jobs = jobs;
      const VerifyResult v = VerifyPackage(dir / "p.tvl", verify);
      ASSERT_FALSE(v.ok());
      EXPECT_NE(v.status.message.find(c.message), std::string::npos) << v.status.message;
      if (first.empty()) first = v.status.message;
      EXPECT_EQ(v.status.message, first);
      ExtractOptions extract;
      extract.jobs = jobs;
      const std::string out = dir / ("out" + std::to_string(jobs));
      const Result<ExtractSummary> done = ExtractPackage(dir / "p.tvl", out, extract);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, first);
      EXPECT_TRUE(!PathExists(out) || ListFolder(out).empty()) << ListFolder(out);
    }
  }
}

// A stop at many points of an extraction on several workers, most of them
// while blocks are decoded into temporary files: the answer is "stopped",
// no temporary file is left, every file in place holds all of its content,
// and a file that was there before holds either what it held or all of the
// new content.
TEST(ParallelBlocks, AStopWhileWritingLeavesNoPartOfAFile) {
  const std::vector<File> files = TwelveFiles();
  std::map<std::string, std::string> expected;
  for (const File& f : files) expected["f" + std::string(1, char(f.name[2]))] = f.content;
  TempDir dir;
  WriteFileBytes(dir / "p.tvl", PackageOf(files));
  for (const unsigned jobs : {2u, 4u}) {
    int total = 0;  // the asks of a whole extraction
    {
      // The progress told from the workers adds up to every plain byte.
      std::atomic<uint64_t> decoded{0};
      uint64_t plain = 0;
      for (const File& f : files) plain += f.content.size();
      ExtractOptions options;
      options.jobs = jobs;
      options.stopRequested = [&] { return ++total, false; };
      options.onDecoded = [&](uint64_t n) { decoded += n; };
      ASSERT_TRUE(ExtractPackage(dir / "p.tvl", dir / ("whole-" + std::to_string(jobs)), options));
      EXPECT_EQ(decoded, plain);
    }
    int stopsWhileWriting = 0;
    for (int stopAt = 1; stopAt <= total; stopAt += 1 + stopAt / 4) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) + ", stop at " + std::to_string(stopAt));
      const std::string out = dir / ("out-" + std::to_string(jobs) + "-" + std::to_string(stopAt));
      std::filesystem::create_directories(out);
      WriteFileBytes(out + "/fc", "what was there");
      int asks = 0;  // asked one call at a time
      ExtractOptions options;
      options.jobs = jobs;
      options.replaceExisting = true;
      options.stopRequested = [&] {
        if (++asks < stopAt) return false;
        if (ListFolder(out).find(".tmp-") != std::string::npos) ++stopsWhileWriting;
        return true;
      };
      const Result<ExtractSummary> done = ExtractPackage(dir / "p.tvl", out, options);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, "stopped");
      for (const auto& e : std::filesystem::directory_iterator(out)) {
        const std::string name = e.path().filename();
        ASSERT_EQ(expected.count(name), 1u) << "left behind: " << name;
        const std::string content = ReadFileBytes(e.path());
        if (name == "fc" && content == "what was there") continue;
        EXPECT_TRUE(content == expected[name]) << name << " is not whole: " << content.size() << " bytes";
      }
    }
    EXPECT_GT(stopsWhileWriting, 5);
  }
}

}  // namespace
}  // namespace qorv::test
