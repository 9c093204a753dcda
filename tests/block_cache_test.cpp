// The block cache: a warm build writes the cold build's package byte for
// byte; an entry is used only for the bytes it was made from and only when it
// is whole; a cache that cannot be written slows a build and never fails it;
// the cache keeps to its cap; builds may share it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "package/build/block_cache.h"
#include "package/build/cached_file.h"
#include "package/format/piece_deflate.h"
#include "platform/win32_error.h"
#include "support/fake_build.h"
#include "support/sample_bytes.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace qorv::test {
namespace {

// Replaces the file's bytes, creating it owner-only when absent, in one write of the whole string.
// The ASSERTs end only this helper, so a caller goes on and its later checks show the failure.
void Overwrite(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  ::close(fd);
}

// Builds the key the cache files content under: the rule picked from the size and the digest of
// the bytes. Neither name nor time is in it, so equal bytes share an entry and changed bytes get a
// new one.
CacheKey KeyOf(const std::string& content) {
  CacheKey key;
  key.rule = DeflateRuleFor(content.size());
  CContentDigest digest;
  digest.Update(content.data(), content.size());
  digest.Final(key.digest);
  return key;
}

// Files on both sides of the size below which the cache is not used, one of
// them large enough to take many pieces.
struct Tree {
  TempDir dir;
  FakeSettings settings;
  std::vector<std::string> names;
  // Sizes straddle the cache boundary: a file of exactly kSmallestFile goes through the cache and
  // one of kSmallestFile - 1 does not, matching the >= in Cached.
  Tree() : Tree({CBlockCache::kSmallestFile, 300000, 9, CBlockCache::kSmallestFile - 1, 70000, 500000}) {}
  explicit Tree(const std::vector<size_t>& sizes) {
    // The output is named relative to src/, so "../out.tvl" puts the package at the top of the
    // temporary folder, where Build reads it back.
    settings.folder = dir / "src/";
    settings.output = "../out.tvl";
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const std::string name = "f" + std::to_string(i) + ".bin";
      // Seeding with the index gives every file different bytes, so no two files share one entry.
      Write(name, IrregularBytes(sizes[i], unsigned(i)));
      settings.Add(name, name, false);
      names.push_back(name);
    }
  }
  void Write(const std::string& name, const std::string& content) const {
    dir.WriteFile("src/" + name, content);
    // Every write gets the same time, so a file rewritten with other bytes of the same length
    // keeps both its size and its time.
    dir.SetMTime("src/" + name, 1700000000);
  }
  std::string Content(const std::string& name) const { return ReadFileBytes(dir / ("src/" + name)); }
  // How many files go through the cache.
  uint64_t Cached() const {
    // Counts from current content, so it tracks files rewritten after the tree was made.
    return uint64_t(std::count_if(names.begin(), names.end(),
                                  [&](const std::string& n) { return Content(n).size() >= CBlockCache::kSmallestFile; }));
  }
  // The path follows the file's current bytes. After a change it names the new content's entry,
  // not the one the file had before.
  std::string EntryPath(const std::string& name) const { return dir / ("cache/" + EntryFileName(KeyOf(Content(name)))); }
  CacheSettings Settings(uint64_t maxBytes = CacheSettings::kDefaultMaxBytes) const {
    CacheSettings s;
    s.folder = dir / "cache";
    s.maxBytes = maxBytes;
    return s;
  }
  // Builds into output under a fixed salt; returns the package's bytes.
  std::string Build(const std::string& output, unsigned jobs, CBlockCache* cache, RecordingLog& log) {
    // The name is set again on each call, so builds with different outputs can share one tree.
    settings.output = "../" + output;
    // EXPECT rather than ASSERT, so the test goes on and compares whatever package was written.
    EXPECT_TRUE(RunBuild(settings, log, "", 5, nullptr, jobs, {}, cache)) << log.Joined();
    return ReadFileBytes(dir / output);
  }
  std::string Build(const std::string& output, unsigned jobs, CBlockCache* cache) {
    RecordingLog log;
    return Build(output, jobs, cache, log);
  }
};

// Keeps the non-empty texts in order, so two logs compare as the lines a user would see.
std::vector<std::string> Shown(const RecordingLog& log) {
  std::vector<std::string> shown;
  for (const std::string& t : log.texts)
    if (!t.empty()) shown.push_back(t);
  return shown;
}

// Counts every occurrence, several in one text included. The search restarts one past each match,
// so overlapping matches count too.
size_t Lines(const RecordingLog& log, const std::string& part) {
  size_t n = 0;
  for (const std::string& t : log.texts)
    for (size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1)) ++n;
  return n;
}

// Sets access and change time alike; the tests read the modification time as an entry's last use.
void SetTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A missing file reads as time 0, older than any time set here.
time_t TimeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

TEST(BlockCache, WarmBuildWritesTheColdPackageAndLogWhileUsingEveryEntry) {
  // Runs with one worker and with two, as work order and how files are split differ between them.
  for (unsigned jobs : {1u, 2u}) {
    SCOPED_TRACE(jobs);
    Tree t;
    RecordingLog plainLog, coldLog, warmLog;
    // One output name, so that the logs may be compared whole.
    const std::string plain = t.Build("out.tvl", jobs, nullptr, plainLog);
    // A cold cache must not change the package and must end with one entry per file at or above
    // kSmallestFile.
    CBlockCache cold(t.Settings());
    EXPECT_EQ(t.Build("out.tvl", jobs, &cold, coldLog), plain);
    const Result<CacheStats> filled = cold.Stats();
    ASSERT_TRUE(filled) << filled.error().Describe();
    EXPECT_EQ(filled->entries, t.Cached());
    // A warm build marks each entry it used as just used.
    for (const std::string& name : t.names)
      if (PathExists(t.EntryPath(name))) SetTime(t.EntryPath(name), 1000000000);
    CBlockCache warm(t.Settings());
    EXPECT_EQ(t.Build("out.tvl", jobs, &warm, warmLog), plain);
    for (const std::string& name : t.names) {
      const bool cached = t.Content(name).size() >= CBlockCache::kSmallestFile;
      EXPECT_EQ(PathExists(t.EntryPath(name)), cached) << name;
      if (cached) {
        // A later time shows the entry was looked up and used, not merely left in place.
        EXPECT_GT(TimeOf(t.EntryPath(name)), 1000000000) << name;
      }
    }
    // The same lines in the same order; the file names stand in for the rest.
    EXPECT_EQ(Shown(coldLog), Shown(plainLog));
    EXPECT_EQ(Shown(warmLog), Shown(plainLog));
    // The piece progress reported must match as well as the lines.
    EXPECT_EQ(warmLog.pieces, plainLog.pieces);
  }
}

TEST(BlockCache, ChangedFileOfTheSameSizeAndTimeIsDeflatedAgain) {
  Tree t;
  CBlockCache cache(t.Settings());
  t.Build("first.tvl", 2, &cache);
  // One byte in the middle is flipped. Write restores the fixed time and the length is unchanged,
  // so only the bytes differ from the cached file.
  std::string changed = t.Content("f1.bin");
  changed[changed.size() / 2] ^= 0x55;
  t.Write("f1.bin", changed);
  // The package built without a cache from the changed tree is the reference the cached build must
  // match.
  const std::string plain = t.Build("plain.tvl", 2, nullptr);
  EXPECT_EQ(t.Build("again.tvl", 2, &cache), plain);
  // The entry for the new bytes now exists alongside the old one.
  EXPECT_TRUE(PathExists(t.EntryPath("f1.bin")));
  EXPECT_EQ(cache.Stats()->entries, t.Cached() + 1);  // the old content's entry stays until trimmed
}

// A file deflated in pieces on several workers is stored as the writer
// enciphers it, used whole on a hit at any number of workers, and deflated
// again once one of its pieces changed.
TEST(BlockCache, FileOfPiecesIsStoredUsedAndDeflatedAgainWhenAPieceChanged) {
  // The first file is 17 bytes past the size from which files are deflated in pieces; the second
  // is one small cached file.
  Tree t({kPiecedFrom + 17, 70000});
  const std::string big = "f0.bin";
  const std::string plain = t.Build("plain.tvl", 2, nullptr);
  CBlockCache cold(t.Settings());
  EXPECT_EQ(t.Build("cold.tvl", 2, &cold), plain);
  ASSERT_TRUE(PathExists(t.EntryPath(big)));
  // Confirms the size really selects the piece rule, so the rest of the test exercises pieces.
  EXPECT_EQ(KeyOf(t.Content(big)).rule, DeflateRule::kPieces);
  for (unsigned jobs : {1u, 2u, 3u}) {
    // Backdated before each round so each warm build must touch it again for the check below to
    // pass.
    SetTime(t.EntryPath(big), 1000000000);
    CBlockCache warm(t.Settings());
    EXPECT_EQ(t.Build("warm.tvl", jobs, &warm), plain) << jobs;
    EXPECT_GT(TimeOf(t.EntryPath(big)), 1000000000) << jobs;  // the hit path ran
  }
  std::string changed = t.Content(big);
  // The offset 2 * kPieceSize + 5 lies in the piece the test later reads from offset 2 *
  // kPieceSize as index 2, so only that piece changes.
  changed[2 * kPieceSize + 5] ^= 0x55;
  t.Write(big, changed);
  const std::string changedPlain = t.Build("plain2.tvl", 2, nullptr);
  CBlockCache again(t.Settings());
  EXPECT_EQ(t.Build("again.tvl", 2, &again), changedPlain);
  EXPECT_TRUE(PathExists(t.EntryPath(big)));
  // The changed file's entry is added, and the old content's entry is not removed by the build.
  EXPECT_EQ(again.Stats()->entries, t.Cached() + 1);

  // A piece read for deflating that is not what was digested keeps the
  // entry from being stored.
  CFile source;
  ASSERT_TRUE(source.Open(t.dir / ("src/" + big), CFile::modeRead).ok());
  // The file is digested piece by piece from its source. PieceUnchanged then compares a piece
  // offered for deflating with that digest.
  CCachedFile digested(again, changed.size());
  ASSERT_TRUE(digested.Digest(source).ok());
  const auto* piece = reinterpret_cast<const uint8_t*>(changed.data()) + 2 * kPieceSize;
  EXPECT_TRUE(digested.PieceUnchanged(2, piece, kPieceSize));
  std::string other = changed.substr(2 * kPieceSize, kPieceSize);
  // Flipping the lowest bit at offset 77 of the copy makes a piece of the same length that differs
  // in one bit.
  other[77] ^= 1;
  EXPECT_FALSE(digested.PieceUnchanged(2, reinterpret_cast<const uint8_t*>(other.data()), kPieceSize));
}

TEST(BlockCache, DamagedOrForeignEntryIsNeverPackedAndIsReplaced) {
  struct Case {
    const char* what;
    std::function<void(const std::string& entry, const Tree& t)> damage;
  } const cases[] = {
      {"flipped stored byte",
       [](const std::string& e, const Tree&) {
         std::string b = ReadFileBytes(e);
         // Flips a byte just past the header, inside the stored deflate bytes.
         b[CacheEntryHeader::kSize + 3] ^= 1;
         Overwrite(e, b);
       }},
      {"flipped last byte",
       [](const std::string& e, const Tree&) {
         std::string b = ReadFileBytes(e);
         // Flips the top bit of the final stored byte, the farthest one from the header.
         b.back() ^= 0x80;
         Overwrite(e, b);
       }},
      {"truncated", [](const std::string& e, const Tree&) { ASSERT_EQ(::truncate(e.c_str(), 100), 0); }},
      {"header only",
       [](const std::string& e, const Tree&) { ASSERT_EQ(::truncate(e.c_str(), CacheEntryHeader::kSize), 0); }},
      {"a byte too many", [](const std::string& e, const Tree&) { Overwrite(e, ReadFileBytes(e) + "x"); }},
      {"wrong plain size",
       [](const std::string& e, const Tree&) {
         std::string b = ReadFileBytes(e);
         // Changes one bit in the header at the offset this case treats as the plain size.
         b[16] ^= 2;
         Overwrite(e, b);
       }},
      {"another rule",
       [](const std::string& e, const Tree&) {
         std::string b = ReadFileBytes(e);
         b[8] = 7;
         Overwrite(e, b);
       }},
      {"another file's entry under this name",
       [](const std::string& e, const Tree& t) { Overwrite(e, ReadFileBytes(t.EntryPath("f4.bin"))); }},
      {"empty", [](const std::string& e, const Tree&) { Overwrite(e, ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    const std::string plain = t.Build("plain.tvl", 2, nullptr);
    CBlockCache cold(t.Settings());
    t.Build("cold.tvl", 2, &cold);
    const std::string entry = t.EntryPath("f1.bin");
    const std::string good = ReadFileBytes(entry);
    c.damage(entry, t);
    // Guards each case: damage that left the bytes as they were would prove nothing.
    ASSERT_NE(ReadFileBytes(entry), good);
    // Looked up alone, held in memory or read from the file, it is refused and removed.
    std::vector<uint8_t> room;
    for (std::vector<uint8_t>* held : {&room, static_cast<std::vector<uint8_t>*>(nullptr)}) {
      // Each pass restores the good entry and damages it again, because the previous pass's
      // refusal removed the file.
      Overwrite(entry, good);
      c.damage(entry, t);
      CBlockCache lookup(t.Settings());
      const std::string content = t.Content("f1.bin");
      EXPECT_EQ(lookup.Find(KeyOf(content), content.size(), held), nullptr) << (held ? "held" : "read");
      EXPECT_FALSE(PathExists(entry));
    }
    Overwrite(entry, good);
    c.damage(entry, t);
    CBlockCache warm(t.Settings());
    EXPECT_EQ(t.Build("warm.tvl", 2, &warm), plain);
    // The warm build writes the entry again, byte for byte as the cold build made it, since
    // deflating the same bytes gives the same stream.
    EXPECT_EQ(ReadFileBytes(entry), good);
  }
}

// Raw deflate of zlib's default level, as the cache stores it.
std::string Deflated(const std::string& plain) {
  z_stream z{};
  // A negative window size gives raw deflate with no zlib header or trailer; memory level 8 and
  // default strategy are zlib's usual settings.
  EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // deflateBound is the most one call can produce, so a single Z_FINISH completes the stream, and
  // the string is cut to total_out after.
  std::string out(deflateBound(&z, uLong(plain.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = uInt(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// An entry for key and a file of plainSize bytes whose header and checksum
// are right for stored, whatever stored holds.
std::string EntryOf(const CacheKey& key, uint64_t plainSize, const std::string& stored) {
  CacheEntryHeader header;
  header.rule = key.rule;
  // The checksum is computed over the planted bytes, so the entry passes the header and CRC checks
  // and only inflating can show it is wrong.
  header.checksum = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(stored.data()), uInt(stored.size())));
  header.plainSize = plainSize;
  header.storedSize = stored.size();
  std::copy(std::begin(key.digest), std::end(key.digest), header.digest);
  uint8_t head[CacheEntryHeader::kSize];
  EncodeEntryHeader(header, head);
  // An entry is the encoded header, kSize bytes, followed directly by the stored stream.
  return std::string(reinterpret_cast<const char*>(head), sizeof head) + stored;
}

// A planted entry whose header and checksum are right but whose bytes are
// not the file's is found out by inflating it: refused, removed, said once
// in the log, and the file deflated instead.
TEST(BlockCache, EntryThatDoesNotInflateToItsFileIsRefused) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string& content)> stored;
    const char* reason;
  } const cases[] = {
      {"inflates short", [](const std::string& c) { return Deflated(c.substr(0, c.size() / 2)); },
       "The entry inflates to less than its file's size"},
      {"not deflate", [](const std::string& c) { return std::string(Deflated(c).size(), '\xff'); },
       "The entry is not a deflate stream"},
      {"same size, other content",
       [](const std::string& c) {
         std::string other = c;
         // Flips a byte a third of the way in, so the stream inflates to the right length but
         // other bytes.
         other[other.size() / 3] ^= 0x40;
         return Deflated(other);
       },
       "The entry inflates to other bytes than its file's"},
      {"a byte after the stream", [](const std::string& c) { return Deflated(c) + "x"; },
       "The entry has bytes after the end of its deflate stream"},
      {"inflates long", [](const std::string& c) { return Deflated(c + "more"); },
       "The entry inflates to more than its file's size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t({300000, 70000});
    const std::string plain = t.Build("plain.tvl", 2, nullptr);
    const std::string content = t.Content("f0.bin");
    const std::string entry = t.EntryPath("f0.bin");
    const std::string planted = EntryOf(KeyOf(content), content.size(), c.stored(content));
    t.dir.MakeDir("cache");
    // The folder is made owner-only, since a folder others may write is refused before any entry
    // is read.
    ASSERT_EQ(::chmod((t.dir / "cache").c_str(), 0700), 0);
    // Looked up alone, held in memory or read from the file.
    std::vector<uint8_t> room;
    for (std::vector<uint8_t>* held : {&room, static_cast<std::vector<uint8_t>*>(nullptr)}) {
      Overwrite(entry, planted);
      CBlockCache lookup(t.Settings());
      EXPECT_EQ(lookup.Find(KeyOf(content), content.size(), held), nullptr) << (held ? "held" : "read");
      EXPECT_FALSE(PathExists(entry));
      const std::optional<Status> refusal = lookup.TakeRefusal();
      ASSERT_TRUE(refusal.has_value());
      // The refusal names the entry's path, then ": ", then the reason.
      EXPECT_EQ(refusal->Describe(), entry + ": " + c.reason);
    }
    Overwrite(entry, planted);
    CBlockCache warm(t.Settings());
    RecordingLog log;
    EXPECT_EQ(t.Build("warm.tvl", 2, &warm, log), plain);
    // The build reports the bad entry exactly once, not once per attempt or per worker.
    EXPECT_EQ(Lines(log, "cacheBad: "), 1u) << log.Joined();
    // The refused entry is replaced by what the cache writes itself: a header for the key followed
    // by zlib's default-level raw deflate of the file.
    EXPECT_EQ(ReadFileBytes(entry), EntryOf(KeyOf(content), content.size(), Deflated(content)));
  }
}

// CRC-32 is affine: bytes at the end of a piece can be chosen so that any
// change keeps its CRC-32. Returns piece with byte at flipped and its last
// four bytes changed so.
std::string SameCrcOtherBytes(std::string piece, size_t at) {
  // CRC-32 as zlib computes it over a whole string.
  const auto crc = [](const std::string& b) {
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(b.data()), uInt(b.size())));
  };
  // Flips are measured against zeros of the same length: by the affine property, crc(d) ^
  // crc(zeros) is what flipping the bits set in d does to the CRC of any piece of that length.
  const std::string zeros(piece.size(), '\0');
  const uint32_t base = crc(zeros);
  // The change each bit of the last four bytes makes, and the one to cancel.
  const auto effect = [&](size_t byte, int bit) {
    std::string d = zeros;
    d[byte] = char(1 << bit);
    return crc(d) ^ base;
  };
  // rows[j] is the CRC change from bit j of the last four bytes. picks[j] records which of those
  // 32 bits a row has come to combine as rows are reduced.
  uint32_t rows[32], picks[32];
  for (int j = 0; j < 32; ++j) {
    rows[j] = effect(piece.size() - 4 + size_t(j / 8), j % 8);
    picks[j] = 1u << j;
  }
  // The target is the CRC change from flipping bit 0 at `at`; chosen collects the tail bits whose
  // changes add up to it.
  uint32_t target = effect(at, 0), chosen = 0;
  // Gaussian elimination over GF(2): reduce target by the rows' pivots.
  for (int bit = 31; bit >= 0; --bit) {
    int pivot = -1;
    for (int j = 0; j < 32 && pivot < 0; ++j)
      if (rows[j] >> bit & 1) pivot = j;
    if (pivot < 0) continue;
    for (int j = 0; j < 32; ++j) {
      if (j != pivot && (rows[j] >> bit & 1)) {
        // Clearing the bit from every other row keeps each bit in at most one row, so later bits
        // cannot bring it back.
        rows[j] ^= rows[pivot];
        picks[j] ^= picks[pivot];
      }
    }
    if (target >> bit & 1) {
      target ^= rows[pivot];
      chosen ^= picks[pivot];
    }
    // A used pivot is zeroed so it is never picked for a lower bit.
    rows[pivot] = 0;
  }
  // Zero left means the chosen tail bits cancel the flip exactly; otherwise no tail change could
  // do it.
  EXPECT_EQ(target, 0u);
  piece[at] ^= 1;
  for (int j = 0; j < 32; ++j)
    if (chosen >> j & 1) piece[piece.size() - 4 + size_t(j / 8)] ^= char(1 << (j % 8));
  return piece;
}

// A piece that changed between the digest and its deflating is caught by
// its SHA-256 even when the change keeps its CRC-32.
TEST(BlockCache, PieceChangedWithTheSameCrcIsCaught) {
  const std::string content = IrregularBytes(kPiecedFrom + 17, 5);
  TempDir dir;
  dir.WriteFile("big.bin", content);
  // Default settings: only digesting and piece checks are used here.
  CBlockCache cache({});
  CFile source;
  ASSERT_TRUE(source.Open(dir / "big.bin", CFile::modeRead).ok());
  CCachedFile digested(cache, content.size());
  ASSERT_TRUE(digested.Digest(source).ok());
  const std::string piece = content.substr(kPieceSize, kPieceSize);
  // Offset 1000 is inside piece 1 and clear of its last four bytes, which SameCrcOtherBytes
  // rewrites.
  const std::string forged = SameCrcOtherBytes(piece, 1000);
  ASSERT_NE(forged, piece);
  // The CRCs are equal, so only a stronger check than CRC-32 can tell the forged piece from the
  // real one.
  ASSERT_EQ(crc32(0, reinterpret_cast<const Bytef*>(forged.data()), uInt(forged.size())),
            crc32(0, reinterpret_cast<const Bytef*>(piece.data()), uInt(piece.size())));
  EXPECT_TRUE(digested.PieceUnchanged(1, reinterpret_cast<const uint8_t*>(piece.data()), piece.size()));
  EXPECT_FALSE(digested.PieceUnchanged(1, reinterpret_cast<const uint8_t*>(forged.data()), forged.size()));
  // The last piece runs from its start to the end of the file, so one not a full kPieceSize long
  // is checked too.
  const std::string last = content.substr(PieceStart(PieceCount(content.size()) - 1));
  EXPECT_TRUE(digested.PieceUnchanged(PieceCount(content.size()) - 1, reinterpret_cast<const uint8_t*>(last.data()),
                                      last.size()));
}

TEST(BlockCache, CacheThatCannotBeWrittenSlowsTheBuildAndSaysSoOnce) {
  struct Case {
    const char* what;
    std::function<CacheSettings(const Tree& t)> settings;
  } const cases[] = {
      {"the folder is a file",
       [](const Tree& t) {
         // A plain file sits where the folder should be, so it cannot be created or written.
         t.dir.WriteFile("cache", "not a folder");
         return t.Settings();
       }},
      {"a file above the folder",
       [](const Tree& t) {
         t.dir.WriteFile("cache", "not a folder");
         CacheSettings s = t.Settings();
         // The folder would have to be made below a plain file, which cannot be done.
         s.folder += "/blocks";
         return s;
       }},
      {"an unreadable size cap",
       [](const Tree& t) {
         CacheSettings s = t.Settings();
         // Settings arrive already carrying a failure, as when the environment's size cap does not
         // parse.
         s.problem = Status::Failure({}, kErrorInvalidData, "QORV_CACHE_MAX is not a size");
         return s;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    const std::string plain = t.Build("plain.tvl", 2, nullptr);
    CBlockCache cache(c.settings(t));
    RecordingLog log;
    EXPECT_EQ(t.Build("out.tvl", 2, &cache, log), plain);
    // The problem is told once for the whole build, not once per file or per worker.
    EXPECT_EQ(Lines(log, "cacheOff: "), 1u) << log.Joined();
    // "done" in the log shows the build ran to its end.
    EXPECT_NE(log.Joined().find("done"), std::string::npos);
  }
}

TEST(BlockCache, FolderOnlyRootCanWriteStillBuilds) {
  Tree t;
  const std::string plain = t.Build("plain.tvl", 2, nullptr);
  t.dir.MakeDir("cache");
  // Mode 0555 lets no one but root write into the cache folder.
  ASSERT_EQ(::chmod((t.dir / "cache").c_str(), 0555), 0);
  // The tree and src are opened to all, so the build run through RunUnprivileged can still read
  // its files and write its package there.
  ASSERT_EQ(::chmod(t.dir.Path().c_str(), 0777), 0);
  ASSERT_EQ(::chmod((t.dir / "src").c_str(), 0777), 0);
  std::string problem;
  const bool same = RunUnprivileged(
      [&] {
        CBlockCache cache(t.Settings());
        RecordingLog log;
        const std::string out = t.Build("out.tvl", 2, &cache, log);
        // Success needs both the unchanged package and exactly one cacheOff line.
        return out == plain && Lines(log, "cacheOff: ") == 1;
      },
      &problem);
  EXPECT_TRUE(same) << problem;
}

// Whoever may write the cache folder decides what goes into the packages
// built with it: a folder that is not the user's own alone is not used, and
// the build says why once and deflates everything.
TEST(BlockCache, FolderOthersMayWriteIsNotUsed) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::string folder;  // below the tree's folder
    std::function<void(const Tree& t)> make;
    const char* reason;
  } const cases[] = {
      {"mode 0777", "cache", [](const Tree& t) { ASSERT_EQ(::chmod((t.dir / "cache").c_str(), 0777), 0); },
       "The build cache folder may be written by other users (mode 0777)"},
      {"mode 0770", "cache", [](const Tree& t) { ASSERT_EQ(::chmod((t.dir / "cache").c_str(), 0770), 0); },
       "The build cache folder may be written by other users (mode 0770)"},
      {"another user's sticky folder", "cache",
       [](const Tree& t) {
         // Hands the folder to another user id, which the expected reason quotes.
         ASSERT_EQ(::chown((t.dir / "cache").c_str(), 65534, 65534), 0);
         // Sticky and world-writable; the reason expected here is the owner, not the mode.
         ASSERT_EQ(::chmod((t.dir / "cache").c_str(), 01777), 0);
       },
       "The build cache folder belongs to another user (65534)"},
      {"a folder above that others may write", "open/cache",
       [](const Tree& t) {
         t.dir.MakeDir("open/cache");
         // The cache folder itself is owner-only, but its parent is writable by all, which is
         // refused too.
         ASSERT_EQ(::chmod((t.dir / "open").c_str(), 0777), 0);
         ASSERT_EQ(::chmod((t.dir / "open/cache").c_str(), 0700), 0);
       },
       "A folder above the build cache may be written by other users (mode 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving a folder away needs root, so this case is skipped otherwise.
    if (!root && std::string(c.what) == "another user's sticky folder") continue;  // only root can give a folder away
    Tree t;
    const std::string plain = t.Build("plain.tvl", 2, nullptr);
    t.dir.MakeDir("cache");
    c.make(t);
    CacheSettings settings = t.Settings();
    settings.folder = t.dir / c.folder;
    CBlockCache cache(settings);
    RecordingLog log;
    EXPECT_EQ(t.Build("out.tvl", 2, &cache, log), plain);
    EXPECT_EQ(Lines(log, "cacheOff: "), 1u) << log.Joined();
    EXPECT_NE(log.Joined().find(c.reason), std::string::npos) << log.Joined();
    // Nothing is written into a refused folder, not even a partial entry.
    EXPECT_EQ(ListFolder(settings.folder), "");
  }
}

// Clearing and trimming remove only the names the cache itself makes.
TEST(BlockCache, ClearAndTrimTouchOnlyTheCachesOwnNames) {
  const std::string hex(64, 'a');
  // Each name misses the cache's own pattern in one way: wrong suffix, no dash and number, 63
  // characters, upper case, empty or non-digit number, or a temporary prefix without the suffix
  // the cache gives.
  const std::vector<std::string> others = {
      "notes.blk", "photo.blk", hex + ".blk", hex + "-1.txt", std::string(63, 'a') + "-1.blk",
      std::string(64, 'A') + "-1.blk", hex + "-.blk", hex + "-x.blk", ".new-", ".new-my-draft.txt", ".new-abc", "keep"};
  // As drawn here, the cache's names are 64 lowercase hex digits, a dash, a number and .blk, or
  // .new- with six letters and digits. The second name is 63 'a's then 'b', still hex.
  const std::vector<std::string> own = {hex + "-1.blk", hex.substr(1) + "b-2.blk", ".new-Ab12Zx"};
  for (const bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "clear" : "trim");
    TempDir dir;
    CacheSettings s;
    s.folder = dir / "cache";
    // A cap of zero makes trimming remove every entry of its own, so only the names rule can keep
    // a file.
    s.maxBytes = 0;
    dir.MakeDir("cache");
    for (const std::vector<std::string>* names : {&others, &own}) {
      for (const std::string& name : *names) {
        dir.WriteFile("cache/" + name, "bytes");
        SetTime(dir / ("cache/" + name), 1600000000);  // old enough to trim
      }
    }
    CBlockCache cache(s);
    ASSERT_TRUE(clear ? cache.Clear() : cache.Trim());
    for (const std::string& name : others) EXPECT_TRUE(PathExists(dir / ("cache/" + name))) << name;
    for (const std::string& name : own) EXPECT_FALSE(PathExists(dir / ("cache/" + name))) << name;
  }
}

TEST(BlockCache, TrimKeepsTheCapAndTheEntriesUsedLast) {
  TempDir dir;
  CacheSettings s;
  s.folder = dir / "cache";
  CBlockCache cache(s);
  // Prepare comes before Begin, so the folder exists when the entry is written.
  ASSERT_TRUE(cache.Prepare());
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) {
    const std::string content = IrregularBytes(20000, unsigned(100 + i));
    std::unique_ptr<CCacheEntryWriter> entry = cache.Begin(KeyOf(content));
    ASSERT_NE(entry, nullptr);
    // Each entry stores 1000 bytes after its header, so every file is kSize + 1000 bytes.
    ASSERT_TRUE(entry->Put(content.data(), 1000));  // stored bytes; what they are does not matter here
    entry->Commit(content.size());
    paths.push_back(s.folder + "/" + EntryFileName(KeyOf(content)));
    // (i * 5) % 6 * 100 gives i = 0..5 the offsets 0, 500, 400, 300, 200, 100, so the age order
    // from oldest is 0, 5, 4, 3, 2, 1.
    SetTime(paths.back(), 1600000000 + (i * 5) % 6 * 100);  // last used in another order than made
  }
  // An old temporary file is left behind, which trimming removes.
  dir.WriteFile("cache/.new-sTa1e0", "left by a killed build");
  SetTime(dir / "cache/.new-sTa1e0", 1600000000);
  // A temporary file with the current time is taken to be in use by another build and must stay.
  dir.WriteFile("cache/.new-fResh0", "being written");
  const uint64_t each = CacheEntryHeader::kSize + 1000;
  // Caps are applied in turn to the same folder and keep 6, 3, 1 and 0 entries. For example, (3 *
  // each + 10) / each = 3, and the 10 spare bytes fit no fourth entry.
  for (const uint64_t cap : {6 * each, 3 * each + 10, each, uint64_t(0)}) {
    SCOPED_TRACE(cap);
    CacheSettings capped = s;
    capped.maxBytes = cap;
    // A separate cache with the cap trims; the first cache, on the same folder, then reads what is
    // left.
    ASSERT_TRUE(CBlockCache(capped).Trim());
    const Result<CacheStats> stats = cache.Stats();
    ASSERT_TRUE(stats);
    EXPECT_LE(stats->bytes, cap);
    EXPECT_EQ(stats->entries, std::min<uint64_t>(6, cap / each));
    // What stays is what was used last.
    std::vector<std::pair<time_t, bool>> kept;
    for (const std::string& p : paths) kept.push_back({TimeOf(p), PathExists(p)});
    std::sort(kept.begin(), kept.end());
    // Sorted by time, false sorts before true, so no kept entry may come before a removed one.
    for (size_t i = 1; i < kept.size(); ++i) EXPECT_LE(kept[i - 1].second, kept[i].second);
  }
  EXPECT_FALSE(PathExists(dir / "cache/.new-sTa1e0"));
  EXPECT_TRUE(PathExists(dir / "cache/.new-fResh0"));
}

TEST(BlockCache, TwoBuildsAtOnceShareOneCache) {
  Tree t;
  const std::string plain = t.Build("plain.tvl", 2, nullptr);
  for (int round = 0; round < 3; ++round) {  // cold, warm, and warm with a cap that trims while the other reads
    SCOPED_TRACE(round);
    // 100000 bytes is far below what the tree needs, so the third round trims while the other
    // build is reading entries.
    const uint64_t cap = round == 2 ? 100000 : CacheSettings::kDefaultMaxBytes;
    CBlockCache a(t.Settings(cap)), b(t.Settings(cap));
    std::string outA, outB;
    FakeSettings settingsB = t.settings;
    settingsB.output = "../b.tvl";
    RecordingLog logA, logB;
    bool okB = false;
    // Build B runs on its own thread, with its own cache object and output, against the same
    // folder as A.
    std::thread other([&] { okB = RunBuild(settingsB, logB, "", 5, nullptr, 2, {}, &b); });
    outA = t.Build("a.tvl", 2, &a, logA);
    other.join();
    EXPECT_TRUE(okB) << logB.Joined();
    EXPECT_EQ(outA, plain);
    EXPECT_EQ(ReadFileBytes(t.dir / "b.tvl"), plain);
    // Neither build may give up on the cache because of the other.
    EXPECT_EQ(Lines(logA, "cacheOff"), 0u);
    EXPECT_EQ(Lines(logB, "cacheOff"), 0u);
  }
}

TEST(BlockCache, SizeCapIsBytesWithAnOptionalUnit) {
  struct Case {
    const char* text;
    std::optional<uint64_t> bytes;
  } const cases[] = {
      {"0", 0},
      {"1048576", 1048576},
      {"500M", 500ull << 20},
      {"2g", 2ull << 30},
      {"64K", 64ull << 10},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"17179869184G", std::nullopt},
      {"", std::nullopt},
      {"G", std::nullopt},
      {"-1", std::nullopt},
      {"1.5G", std::nullopt},
      {"10 M", std::nullopt},
      {"1T", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseCacheSize(c.text), c.bytes);
  }
}

TEST(BlockCache, FolderComesFromTheEnvironment) {
  struct Case {
    const char *own, *xdg, *home, *max;
    const char* folder;
    uint64_t maxBytes;
    bool problem;
  } const cases[] = {
      {"/c/own/", "/x", "/h", nullptr, "/c/own", CacheSettings::kDefaultMaxBytes, false},
      {nullptr, "/x", "/h", "3M", "/x/qorv/blocks", 3ull << 20, false},
      {"", "relative", "/h", nullptr, "/h/.cache/qorv/blocks", CacheSettings::kDefaultMaxBytes, false},
      {nullptr, nullptr, "/h", "lots", "/h/.cache/qorv/blocks", CacheSettings::kDefaultMaxBytes, true},
      {nullptr, nullptr, nullptr, nullptr, "", CacheSettings::kDefaultMaxBytes, true},
  };
  const char* names[] = {"QORV_CACHE_DIR", "XDG_CACHE_HOME", "HOME", "QORV_CACHE_MAX"};
  std::vector<std::optional<std::string>> saved;
  // The four variables are saved so the process environment is put back after the cases.
  for (const char* n : names) saved.push_back(std::getenv(n) ? std::optional<std::string>(std::getenv(n)) : std::nullopt);
  for (const Case& c : cases) {
    const char* values[] = {c.own, c.xdg, c.home, c.max};
    for (size_t i = 0; i < std::size(names); ++i) {
      // A null value stands for unset, not for an empty string; the third case sets an empty own
      // folder, which falls through.
      if (values[i]) ::setenv(names[i], values[i], 1); else ::unsetenv(names[i]);
    }
    const CacheSettings s = CacheSettingsFromEnvironment();
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(s.folder, c.folder);
    EXPECT_EQ(s.maxBytes, c.maxBytes);
    // Status is true when it holds no failure, so !s.problem is true exactly when a problem was
    // recorded.
    EXPECT_EQ(!s.problem, c.problem) << s.problem.Describe();
    // A cache built from settings with a problem reports itself disabled.
    EXPECT_EQ(CBlockCache(s).Enabled(), !c.problem);
  }
  for (size_t i = 0; i < std::size(names); ++i) {
    // Restores each variable, or unsets it if it was unset before.
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1); else ::unsetenv(names[i]);
  }
}

}  // namespace
}  // namespace qorv::test
