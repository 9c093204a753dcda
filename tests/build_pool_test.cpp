// Builds with several workers: the package and the log are those of the
// build with one worker, stops and failures included.
#include <gtest/gtest.h>
#include <openssl/rc4.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "package/build/block_buffer.h"
#include "package/build/block_pool.h"
#include "package/read/package_reader.h"
#include "package/format/piece_deflate.h"
#include "platform/win32_error.h"
#include "support/fake_build.h"
#include "support/mem_file.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// Stretches of text-like bytes and of noise, of uneven lengths that do not
// line up with the pieces of a big file, so its pieces deflate to very
// different lengths.
std::string MixedBytes(size_t n, unsigned seed) {
  std::string s;
  uint32_t state = seed * 2246822519u + 3;
  for (unsigned stretch = 0; s.size() < n; ++stretch) {
    state = state * 1664525u + 1013904223u;
    const size_t length = std::min<size_t>(n - s.size(), 40000 + (state >> 13));
    if (stretch % 3 == 2) {
      for (size_t i = 0; i < length; ++i) s += char((state = state * 1664525u + 1013904223u) >> 24);
    } else {
      s += IrregularBytes(length, seed + stretch);
    }
  }
  return s;
}

constexpr size_t kMiB = 1u << 20;

// Files of very different sizes, so workers finish out of list order.
struct Tree {
  TempDir dir;
  FakeSettings settings;
  Tree() {
    const size_t sizes[] = {300000, 0, 17, 4096, 4097, 120000, 10240, 10241, 5, 250000, 1, 64000, 9};
    settings.folder = dir / "src/";
    settings.output = "../out.tvl";
    settings.Add("sub", "sub", true);
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const std::string name = "sub/f" + std::to_string(i) + ".bin";
      dir.WriteFile("src/" + name, IrregularBytes(sizes[i], unsigned(i)));
      dir.SetMTime("src/" + name, 1700000000 + int(i));
      settings.Add("sub\\f" + std::to_string(i) + ".bin", name, false);
    }
  }
  std::string Output() const { return dir / "out.tvl"; }
};

std::vector<std::string> Shown(const RecordingLog& log) {
  std::vector<std::string> shown;
  for (const auto& t : log.texts)
    if (!t.empty()) shown.push_back(t);
  return shown;
}

TEST(BuildPool, SeveralWorkersWriteTheSamePackageAndLogAsOne) {
  Tree t;
  t.dir.WriteFile("Tarvel.exe", IrregularBytes(3000, 99));
  // Bytes deflate cannot shrink, first in the list: a block of several
  // chunks that the writer takes out while a worker still writes it.
  const std::string noise = NoiseBytes(1500000, 12345);
  t.dir.WriteFile("src/sub/noise.bin", noise);
  t.settings.Add("sub\\noise.bin", "sub/noise.bin", false);
  std::rotate(t.settings.rows.begin() + 1, t.settings.rows.end() - 1, t.settings.rows.end());
  for (bool library : {true, false}) {
    SCOPED_TRACE(library ? "library" : "application");
    t.settings.library = library;
    t.settings.startup = library ? "" : "sub\\f8.bin";
    RecordingLog one;
    std::string idOne;
    // --jobs 1 is one worker of the pool, beside the writer's thread.
    std::mutex m;
    std::set<std::thread::id> workers;
    PoolWatch watch;
    watch.piece = [&](size_t, size_t, bool) {
      std::lock_guard<std::mutex> lock(m);
      workers.insert(std::this_thread::get_id());
    };
    ASSERT_TRUE(RunBuild(t.settings, one, t.dir / "Tarvel.exe", 11, &idOne, 1, watch)) << one.Joined();
    EXPECT_EQ(workers.size(), 1u);
    EXPECT_EQ(workers.count(std::this_thread::get_id()), 0u);
    const std::string single = ReadFileBytes(t.Output());
    for (unsigned jobs : {2u, 4u}) {
      SCOPED_TRACE(jobs);
      RecordingLog several;
      std::string idSeveral;
      ASSERT_TRUE(RunBuild(t.settings, several, t.dir / "Tarvel.exe", 11, &idSeveral, jobs)) << several.Joined();
      EXPECT_EQ(ReadFileBytes(t.Output()), single);
      EXPECT_EQ(idSeveral, idOne);
      EXPECT_EQ(several.texts, one.texts);  // the Cancel checks too: one per piece
    }
  }
}

// Files around the size from which a file is deflated in pieces, and one of
// several pieces with a short last one, among small files: with any number
// of workers the package and the log are those of one.
TEST(BuildPool, BigFilesInPiecesGiveTheSamePackageAndLogWithAnyNumberOfWorkers) {
  Tree t;
  const size_t sizes[] = {4 * kMiB - 1, 4 * kMiB, 4 * kMiB + 1, 9 * kMiB + 17};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    const std::string name = "big" + std::to_string(i) + ".bin";
    t.dir.WriteFile("src/" + name, MixedBytes(sizes[i], unsigned(i)));
    t.settings.Add(name, name, false);
    // big files spread through the list, one of them first
    std::rotate(t.settings.rows.begin() + std::ptrdiff_t(i * 4), t.settings.rows.end() - 1, t.settings.rows.end());
  }
  RecordingLog one;
  std::string idOne;
  ASSERT_TRUE(RunBuild(t.settings, one, "", 5, &idOne, 1)) << one.Joined();
  const std::string single = ReadFileBytes(t.Output());
  for (unsigned jobs : {2u, 4u}) {
    SCOPED_TRACE(jobs);
    RecordingLog several;
    std::string idSeveral;
    ASSERT_TRUE(RunBuild(t.settings, several, "", 5, &idSeveral, jobs)) << several.Joined();
    EXPECT_EQ(ReadFileBytes(t.Output()), single);
    EXPECT_EQ(idSeveral, idOne);
    EXPECT_EQ(several.texts, one.texts);
  }
}

// The deflate stream a reader of the package is told to expect, made here
// with zlib alone: below 4 MiB one stream; from 4 MiB on, 1 MiB pieces, each
// its own stream primed with the 32 KiB before it and ended by a sync flush,
// the last by the end of the stream.
std::string ExpectedDeflate(const std::string& data) {
  const size_t piece = data.size() >= 4 * kMiB ? kMiB : data.size();
  std::string out;
  for (size_t at = 0; at < data.size(); at += piece) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, -1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    if (at > 0) deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(data.data() + at - 32768), 32768);
    const size_t n = std::min(piece, data.size() - at);
    std::string made(deflateBound(&z, n) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + at));
    z.avail_in = uInt(n);
    z.next_out = reinterpret_cast<Bytef*>(made.data());
    z.avail_out = uInt(made.size());
    const bool last = at + n == data.size();
    EXPECT_EQ(deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH), last ? Z_STREAM_END : Z_OK);
    out.append(made.data(), made.size() - z.avail_out);
    deflateEnd(&z);
  }
  return out;
}

// A file's block, deciphered, is the deflate stream the format describes and
// one stream whatever its size: plain zlib inflates it in a single call to
// the file's bytes and stops exactly where the extra zero byte begins.
TEST(BuildPool, ABigFilesBlockIsOneDeflateStreamMadeByThePieceRule) {
  struct Case {
    size_t size;
    unsigned jobs;
  } const cases[] = {{4 * kMiB - 1, 1}, {4 * kMiB - 1, 2}, {4 * kMiB, 1},       {4 * kMiB, 2},
                     {9 * kMiB + 17, 1}, {9 * kMiB + 17, 2}, {6 * kMiB, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, jobs " << c.jobs);
    TempDir dir;
    FakeSettings settings;
    settings.folder = dir / "src/";
    settings.output = "../out.tvl";
    const std::string data = MixedBytes(c.size, unsigned(c.size));
    dir.WriteFile("src/big.bin", data);
    dir.WriteFile("src/small.txt", "after the big one");
    settings.Add("big.bin", "big.bin", false);
    settings.Add("small.txt", "small.txt", false);
    RecordingLog log;
    ASSERT_TRUE(RunBuild(settings, log, "", 9, nullptr, c.jobs)) << log.Joined();

    Result<CPackageReader> reader = CPackageReader::Open(dir / "out.tvl");
    ASSERT_TRUE(reader) << reader.error().Describe();
    std::vector<uint32_t> offsets;
    ASSERT_TRUE(reader->ForEachRecord([&](const PackageRecord& r) {
      if (!r.folder) offsets.push_back(r.offset);
      return true;
    }));
    ASSERT_EQ(offsets.size(), 2u);
    const std::string package = ReadFileBytes(dir / "out.tvl");
    std::string block = package.substr(offsets[0], offsets[1] - offsets[0]);
    RC4_KEY rc4;
    RC4_set_key(&rc4, int(kKeySize), reader->Key());
    RC4(&rc4, block.size(), reinterpret_cast<const uint8_t*>(block.data()), reinterpret_cast<uint8_t*>(block.data()));
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.back(), '\0');
    EXPECT_TRUE(block.substr(0, block.size() - 1) == ExpectedDeflate(data));

    z_stream z{};
    ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
    std::string plain(c.size + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(block.data());
    z.avail_in = uInt(block.size());
    z.next_out = reinterpret_cast<Bytef*>(plain.data());
    z.avail_out = uInt(plain.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 1u);  // only the extra byte is left
    EXPECT_EQ(z.total_out, c.size);
    inflateEnd(&z);
    plain.resize(z.total_out);
    EXPECT_TRUE(plain == data);
  }
}

// A stop while a big file's pieces are made, early or late in the file, on
// one worker or several: the build ends at that Cancel check, keeps the
// previous package and leaves no temporary file.
TEST(BuildPool, AStopDuringABigFilesPiecesLeavesNothingBehind) {
  TempDir dir;
  FakeSettings settings;
  settings.folder = dir / "src/";
  settings.output = "../out.tvl";
  dir.WriteFile("src/a.txt", "first");
  dir.WriteFile("src/big.bin", MixedBytes(9 * kMiB + 17, 3));
  settings.Add("a.txt", "a.txt", false);
  settings.Add("big.bin", "big.bin", false);
  dir.WriteFile("out.tvl", kPreviousPackage);
  for (unsigned jobs : {1u, 2u, 4u}) {
    for (int stopAt : {1, 150, 450}) {
      SCOPED_TRACE(testing::Message() << "jobs " << jobs << ", stop at " << stopAt);
      RecordingLog log;
      log.stopAfterPieces = stopAt;
      EXPECT_FALSE(RunBuild(settings, log, "", 3, nullptr, jobs));
      EXPECT_EQ(log.pieces, stopAt);
      EXPECT_EQ(log.texts.back(), "\r\n---------------------- optCancel ----------------------\r\n");
      EXPECT_EQ(ReadFileBytes(dir / "out.tvl"), kPreviousPackage);
      EXPECT_EQ(ListFolder(dir.Path()), "out.tvl src");
    }
  }
}

TEST(BuildPool, AStopEndsEveryWorkerAndKeepsThePreviousPackage) {
  Tree t;
  t.dir.WriteFile("out.tvl", kPreviousPackage);
  for (int stopAt : {1, 5, 40}) {
    SCOPED_TRACE(stopAt);
    RecordingLog log;
    log.stopAfterPieces = stopAt;
    EXPECT_FALSE(RunBuild(t.settings, log, "", 3, nullptr, 4));
    EXPECT_EQ(log.pieces, stopAt);
    EXPECT_EQ(log.texts.back(), "\r\n---------------------- optCancel ----------------------\r\n");
    EXPECT_EQ(ReadFileBytes(t.Output()), kPreviousPackage);
    EXPECT_EQ(ListFolder(t.dir.Path()), "out.tvl src");
  }
}

// A failing file late in the list, after files that workers finish early:
// the log is that of the build with one worker, and of two failures the earlier
// file's is the one reported.
TEST(BuildPool, AFailingFileLateInTheListLogsAsWithOneWorker) {
  struct Case {
    const char* what;
    std::function<void(Tree&)> setup;
    std::string failing;
    std::string error = "";
  } const cases[] = {
      {"missing file", [](Tree& t) { ::unlink((t.dir / "src/sub/f11.bin").c_str()); }, "src/sub/f11.bin"},
      {"folder in place of a file",
       [](Tree& t) {
         ::unlink((t.dir / "src/sub/f10.bin").c_str());
         t.dir.MakeDir("src/sub/f10.bin");
       },
       "src/sub/f10.bin"},
      {"two failures",
       [](Tree& t) {
         ::unlink((t.dir / "src/sub/f12.bin").c_str());
         ::unlink((t.dir / "src/sub/f9.bin").c_str());
       },
       "src/sub/f9.bin"},
      // Nothing ever writes to the pipe: opening it must not wait for that.
      {"pipe in place of a file",
       [](Tree& t) {
         ::unlink((t.dir / "src/sub/f10.bin").c_str());
         ASSERT_EQ(::mkfifo((t.dir / "src/sub/f10.bin").c_str(), 0600), 0);
       },
       "src/sub/f10.bin", "errNotFile"},  // the program's own text, by message name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    c.setup(t);
    RecordingLog one, four;
    EXPECT_FALSE(RunBuild(t.settings, one, "", 2, nullptr, 1));
    EXPECT_FALSE(RunBuild(t.settings, four, "", 2, nullptr, 4));
    EXPECT_NE(one.Joined().find("\r\nfile: " + t.dir / c.failing + "\r\nerror: " + c.error), std::string::npos)
        << one.Joined();
    EXPECT_EQ(Shown(four), Shown(one));
    EXPECT_EQ(four.pieces, one.pieces);
    EXPECT_FALSE(PathExists(t.Output()));
    EXPECT_EQ(ListFolder(t.dir.Path()), "src");
  }
}

// A log that runs a callback on each text before answering it.
struct HookedLog : RecordingLog {
  std::function<bool(const std::string&)> onText;  // false: ask to stop
  bool Log(const std::string& text) override {
    const bool goOn = RecordingLog::Log(text);
    return onText(text) && goOn;
  }
};

// A file cut to 1000 bytes after it was opened (its size recorded) and
// before its first read, early and late in the list: a watch cuts it just
// after a worker opened it, however far ahead of the writer. With any number
// of workers the build stops with the log of one worker, keeps the previous
// package and leaves nothing beside it.
TEST(BuildPool, ASourceThatShrinksWhileAWorkerReadsItStopsAsWithOneWorker) {
  struct Case {
    size_t index;  // in the list of files
    size_t size;
  } const cases[] = {{0, 300000}, {11, 64000}};
  for (const Case& c : cases) {
    const std::string file = "src/sub/f" + std::to_string(c.index) + ".bin";
    SCOPED_TRACE(file);
    Tree t;
    t.dir.WriteFile("out.tvl", kPreviousPackage);
    std::vector<std::string> one;
    for (unsigned jobs : {1u, 2u, 4u}) {
      SCOPED_TRACE(jobs);
      t.dir.WriteFile(file, IrregularBytes(c.size, unsigned(c.index)));
      std::atomic<int> cuts{0};
      PoolWatch watch;
      watch.piece = [&](size_t index, size_t pieces, bool) {
        if (index == c.index && pieces == 0) {
          ASSERT_EQ(::truncate((t.dir / file).c_str(), 1000), 0);
          ++cuts;
        }
      };
      RecordingLog log;
      EXPECT_FALSE(RunBuild(t.settings, log, "", 2, nullptr, jobs, watch));
      EXPECT_EQ(cuts, 1);
      EXPECT_NE(log.Joined().find("\r\nfile: " + t.dir / file +
                                  "\r\nerror: The file became shorter while it was packed: its size was " +
                                  std::to_string(c.size) + " bytes, only 1000 could be read\r\n"),
                std::string::npos)
          << log.Joined();
      if (jobs == 1) one = log.texts;
      EXPECT_EQ(log.texts, one);  // the Cancel checks too
      EXPECT_EQ(ReadFileBytes(t.Output()), kPreviousPackage);
      EXPECT_EQ(ListFolder(t.dir.Path()), "out.tvl src");
    }
  }
}

// A big file that changes size as a worker opens it: cut inside a later
// piece, cut inside the first, grown. With any number of workers the build
// fails or succeeds with the log of one worker, and a grown file is packed
// at its recorded size, so the packages are the same.
TEST(BuildPool, ABigFileThatChangesSizeWhilePackedInPiecesActsAsWithOneWorker) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;
    bool succeeds;
    std::string error = "";
  } const cases[] = {
      {"cut in its third piece", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 2621440), 0); }, false,
       "its size was 5242897 bytes, only 2621440 could be read"},
      {"cut in its first piece", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 1000), 0); }, false,
       "its size was 5242897 bytes, only 1000 could be read"},
      {"grown", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 6 * kMiB), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    FakeSettings settings;
    settings.folder = dir / "src/";
    settings.output = "../out.tvl";
    const std::string big = dir / "src/big.bin";
    dir.WriteFile("src/a.txt", "first");
    dir.WriteFile("src/z.txt", "last");
    settings.Add("a.txt", "a.txt", false);
    settings.Add("big.bin", "big.bin", false);
    settings.Add("z.txt", "z.txt", false);
    const std::string data = MixedBytes(5 * kMiB + 17, 4);

    std::vector<std::string> one;
    std::string single;
    for (unsigned jobs : {1u, 2u, 4u}) {
      SCOPED_TRACE(jobs);
      dir.WriteFile("src/big.bin", data);
      dir.SetMTime("src/big.bin", 1700000000);
      std::atomic<int> changes{0};
      PoolWatch watch;
      watch.piece = [&](size_t index, size_t pieces, bool) {
        if (index == 1 && pieces == 0) {
          c.change(big);
          ++changes;
        }
      };
      RecordingLog log;
      EXPECT_EQ(RunBuild(settings, log, "", 2, nullptr, jobs, watch), c.succeeds) << log.Joined();
      EXPECT_EQ(changes, 1);
      if (!c.succeeds) {
        EXPECT_NE(log.Joined().find("\r\nfile: " + big + "\r\nerror: The file became shorter while it was packed: " +
                                    c.error + "\r\n"),
                  std::string::npos)
            << log.Joined();
      }
      if (jobs == 1) {
        one = log.texts;
        single = c.succeeds ? ReadFileBytes(dir / "out.tvl") : "";
      }
      EXPECT_EQ(log.texts, one);
      EXPECT_EQ(ListFolder(dir.Path()), c.succeeds ? "out.tvl src" : "src");
      if (c.succeeds) {
        EXPECT_TRUE(ReadFileBytes(dir / "out.tvl") == single);
      }
    }
  }
}

// Every worker is held inside a file ahead of the writer (after its first
// piece) when the log answers stop; none compresses more than one piece once
// the stop is set, the piece it was on.
TEST(BuildPool, AStopReachesWorkersRunningAheadWithinOnePiece) {
  TempDir dir;
  FakeSettings settings;
  settings.folder = dir / "src/";
  settings.output = "../out.tvl";
  for (unsigned i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    dir.WriteFile("src/" + name, IrregularBytes(100000, i));  // 10 pieces
    settings.Add(name, name, false);
  }
  dir.WriteFile("out.tvl", kPreviousPackage);
  using namespace std::chrono_literals;
  for (unsigned jobs : {2u, 4u}) {
    SCOPED_TRACE(jobs);
    std::mutex m;
    std::condition_variable changed;
    bool stopSet = false, releasedByStop = true;
    std::set<std::thread::id> held;
    std::map<std::thread::id, int> afterStop;  // pieces compressed by each worker once the stop was set
    PoolWatch watch;
    watch.piece = [&](size_t index, size_t pieces, bool stopping) {
      std::unique_lock<std::mutex> lock(m);
      if (stopping) {
        if (pieces > 0) ++afterStop[std::this_thread::get_id()];
        return;
      }
      if (index == 0 || pieces != 1) return;  // the writer's file runs on
      held.insert(std::this_thread::get_id());
      changed.notify_all();
      if (!changed.wait_for(lock, 30s, [&] { return stopSet; })) releasedByStop = false;
    };
    watch.stopping = [&] {
      std::lock_guard<std::mutex> lock(m);
      stopSet = true;
      changed.notify_all();
    };
    HookedLog log;
    bool allHeld = false;
    log.onText = [&](const std::string& text) {
      if (text.empty() && log.pieces == 3) {
        std::unique_lock<std::mutex> lock(m);
        allHeld = changed.wait_for(lock, 30s, [&] { return held.size() == jobs; });
        return false;
      }
      return true;
    };
    EXPECT_FALSE(RunBuild(settings, log, "", 4, nullptr, jobs, watch));
    EXPECT_TRUE(allHeld);
    EXPECT_TRUE(stopSet);
    EXPECT_TRUE(releasedByStop);
    EXPECT_EQ(held.size(), jobs);
    for (const auto& [worker, pieces] : afterStop) EXPECT_LE(pieces, 1);
    EXPECT_EQ(log.pieces, 3);
    EXPECT_EQ(log.texts.back(), "\r\n---------------------- optCancel ----------------------\r\n");
    EXPECT_EQ(ReadFileBytes(dir / "out.tvl"), kPreviousPackage);
    EXPECT_EQ(ListFolder(dir.Path()), "out.tvl src");
  }
}

// A worker takes the file the writer waits for first, else the largest one
// within reach, so a big file late in the list does not start last; the
// writer still places the blocks in list order. With one worker, and the
// writer waiting until the whole window is taken, the order is fixed.
TEST(BuildPool, WorkersTakeTheWritersFileThenTheLargestInReach) {
  TempDir dir;
  const size_t window = CBlockPool::kAheadPerWorker;
  std::vector<std::string> paths;
  std::vector<size_t> sizes;
  for (size_t i = 0; i < window + 2; ++i) {
    // the smallest first, then sizes out of order where the last ties with
    // the second, then two larger than all beyond the window
    size_t size = i == 0 ? 1 : i < window ? 1000 * ((i * 5) % window) + 10 : 50000;
    if (i == window - 1) size = sizes[1];
    sizes.push_back(size);
    paths.push_back(dir / ("f" + std::to_string(i)));
    dir.WriteFile("f" + std::to_string(i), IrregularBytes(size, unsigned(i)));
  }
  paths.push_back(dir / "missing");  // counts as empty; its open fails for the writer to report
  std::vector<size_t> expected(window);
  std::iota(expected.begin(), expected.end(), size_t(0));
  std::stable_sort(expected.begin() + 1, expected.end(), [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
  for (size_t i = window; i < paths.size(); ++i) expected.push_back(i);

  std::mutex m;
  std::condition_variable changed;
  std::vector<size_t> opened;
  PoolWatch watch;
  watch.piece = [&](size_t index, size_t pieces, bool) {
    std::lock_guard<std::mutex> lock(m);
    if (pieces == 0) opened.push_back(index);
    changed.notify_all();
  };
  const uint8_t key[kKeySize] = {1, 2, 3};
  CBlockPool pool(paths, key, 1, dir.Path(), {}, watch);
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return opened.size() == window; }));
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(i);
    BlockState state = pool.WaitOpened(i);
    const bool missing = i == paths.size() - 1;
    EXPECT_EQ(state.openFailed, missing);
    while (!state.finished) state = pool.WaitPieces(i, state.pieces);
    EXPECT_EQ(pool.Result(i).block != nullptr, !missing);
    EXPECT_EQ(pool.Result(i).failure.error, missing ? uint32_t(kErrorFileNotFound) : 0u)
        << pool.Result(i).failure.Describe();
    if (!missing) {
      EXPECT_EQ(state.bytesRead, sizes[i]);
    }
    pool.Release(i);
  }
  pool.Stop();
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(opened, expected);
}

// A block that outgrows the memory budget moves to a temporary file and
// gives its memory back; the writer may take its full chunks while it is
// written. However it went, the block reads back whole, and the second
// block of each case, reusing the first one's chunks, shows none of its bytes.
TEST(BlockBuffer, SpillsBeyondTheBudgetAndCopiesBackWhole) {
  TempDir dir;
  constexpr uint64_t kKiB = 1024;
  struct Case {
    uint64_t limit;
    size_t size;
    size_t drainUntil;  // the writer takes full chunks while fewer bytes than this are written
    bool spilled;
  } cases[] = {
      {0, 700000, 0, true},
      {256 * kKiB, 700000, 0, true},
      {256 * kKiB, 200000, 0, false},
      {4096 * kKiB, 700000, 0, false},
      {512 * kKiB, 2000000, 2000000, false},  // draining keeps it within two chunks
      {512 * kKiB, 1000000, 400000, true},    // taken chunks, then the temporary file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.size << " " << c.drainUntil);
    CMemoryBudget budget(c.limit);
    for (int round = 0; round < 2; ++round) {
      const std::string data = round == 0 ? IrregularBytes(c.size, 5) : IrregularBytes(c.size / 3, 9);
      {
        CBlockBuffer block(budget, dir.Path());
        CMemFile out;
        CFileSink sink(out);
        for (size_t at = 0; at < data.size(); at += 10000) {
          block.Write(data.data() + at, std::min<size_t>(10000, data.size() - at));
          if (at < c.drainUntil) block.DrainFullChunks(sink);
        }
        if (round == 0) {
          EXPECT_EQ(block.Spilled(), c.spilled);
        }
        EXPECT_LE(budget.Used(), c.limit);
        block.CopyTo(sink);
        ASSERT_EQ(*out.GetLength(), data.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.Data()), data.size()), data);
      }
      EXPECT_EQ(budget.Used(), 0u);
      EXPECT_EQ(ListFolder(dir.Path()), "");  // nothing named was left
    }
  }
}

}  // namespace
}  // namespace qorv::test
