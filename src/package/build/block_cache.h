// A store of deflated file contents (before RC4) shared by all builds of a
// user, so that a rebuild deflates only the files that changed. An entry is
// found by the SHA-256 of the plain bytes and the rule that deflated them;
// it holds the plain size and a checksum of its stored bytes. Entries are
// outside input: every one is inflated and its SHA-256 compared with its
// key before use (cache_entry_check.h); a damaged, short or foreign one is
// removed and never used.
// Entries are written to a temporary file and renamed into place, so a build
// sharing the folder never sees half an entry. Any failure of the store turns
// it off for the rest of the build, which goes on deflating everything.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/build/cache_counts.h"
#include "package/format/byte_stream.h"
#include "platform/fd.h"
#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

// How a file's bytes are deflated. A block made under one rule is never used
// under another, so each rule has its own number, kept in the entry's name
// and header. kOneStream: the whole file is one deflate stream of zlib's
// default level made by one worker. kPieces: a large file deflated in
// pieces primed with the bytes before them (piece_deflate.h).
enum class DeflateRule : uint32_t { kOneStream = 1, kPieces = 2 };

// The rule a file of size plain bytes is deflated under.
DeflateRule DeflateRuleFor(uint64_t size);

constexpr size_t kContentDigestSize = 32;

// What an entry is found by.
struct CacheKey {
  uint8_t digest[kContentDigestSize] = {};
  DeflateRule rule = DeflateRule::kOneStream;
};

// The SHA-256 of a file's bytes, fed in pieces.
class CContentDigest {
 public:
  CContentDigest();
  ~CContentDigest();
  CContentDigest(const CContentDigest&) = delete;
  CContentDigest& operator=(const CContentDigest&) = delete;
  void Update(const void* data, size_t count);
  void Final(uint8_t (&digest)[kContentDigestSize]);

 private:
  EVP_MD_CTX* m_context;
};

// The fixed header in front of an entry's stored bytes (little-endian):
// magic, rule, CRC-32 of the stored bytes, plain size, stored size and the
// content digest.
struct CacheEntryHeader {
  static constexpr size_t kSize = 64;
  DeflateRule rule = DeflateRule::kOneStream;
  uint32_t checksum = 0;
  uint64_t plainSize = 0;
  uint64_t storedSize = 0;
  uint8_t digest[kContentDigestSize] = {};
};

void EncodeEntryHeader(const CacheEntryHeader& header, uint8_t (&out)[CacheEntryHeader::kSize]);
// Reads a header from the first count bytes of data and checks that it is one
// this program writes, for key and a file of plainSize bytes; the failure
// says what is wrong with it.
Result<CacheEntryHeader> ParseEntryHeader(const uint8_t* data, size_t count, const CacheKey& key, uint64_t plainSize);

// The file name of key's entry inside the cache folder.
std::string EntryFileName(const CacheKey& key);

// Where the cache is and how large it may grow.
struct CacheSettings {
  static constexpr uint64_t kDefaultMaxBytes = 1ull << 30;
  std::string folder;  // empty: no cache (no place for it could be found)
  uint64_t maxBytes = kDefaultMaxBytes;
  Status problem;  // why the environment's wish was not taken; success when it was
};

// QORV_CACHE_DIR, else $XDG_CACHE_HOME/qorv/blocks, else ~/.cache/qorv/blocks;
// QORV_CACHE_MAX in bytes, with an optional K, M or G (powers of 1024).
CacheSettings CacheSettingsFromEnvironment();
// A size as QORV_CACHE_MAX gives it; nullopt when it is not one.
std::optional<uint64_t> ParseCacheSize(std::string_view text);

struct CacheStats {
  uint64_t entries = 0;
  uint64_t bytes = 0;
};

class CCacheEntryReader;
class CCacheEntryWriter;
class CRemoteCache;

class CBlockCache {
 public:
  // Files smaller than this are deflated directly: for them opening and
  // checking an entry costs more than deflating them. Measured over trees of
  // 1 to 16 KB files: with a 16 KiB limit a warm build spent 40 % of its time
  // deflating such files, and below 3 KB a hit cost more than the deflate.
  static constexpr uint64_t kSmallestFile = 4096;
  // Entries up to this size are read into the caller's room in one read and
  // checked there; larger ones are read twice, to check and then to use.
  static constexpr uint64_t kMostHeld = 4ull << 20;

  explicit CBlockCache(CacheSettings settings);
  const std::string& Folder() const { return m_settings.folder; }
  uint64_t MaxBytes() const { return m_settings.maxBytes; }

  // Creates the folder when missing. A failure turns the cache off.
  Status Prepare();
  bool Enabled() const { return m_enabled.load(std::memory_order_relaxed); }
  // Turns the cache off for the rest of the build; the first reason is kept.
  void Disable(const Status& why);
  // The reason the cache was turned off, once; empty when it was not or was
  // already taken. The build says it in one line.
  std::optional<Status> TakeProblem();
  // The reason the cache was turned off, taken or not; empty when it was not.
  std::optional<Status> Problem() const;
  // Why the first entry that failed its check was refused (it was removed
  // and its file deflated), once; empty when none was. The build says it in
  // one line.
  std::optional<Status> TakeRefusal();

  // A shared server behind the folder (remote_cache.h), or null. Find asks
  // it for what the folder misses and keeps a checked entry in the folder;
  // an entry the build stores is sent to it. It must outlive the cache.
  void SetRemote(CRemoteCache* remote) { m_remote = remote; }
  CRemoteCache* Remote() const { return m_remote; }
  // What the lookups so far found, and what the server was sent.
  CacheCounts Counts() const;
  // Why the first entry from the server that failed its check was refused
  // (its file was deflated), once; empty when none was.
  std::optional<Status> TakeRemoteRefusal();
  // The same, taken or not.
  std::optional<Status> RemoteRefusal() const;

  // key's entry for a file of plainSize bytes, read through once, its
  // checksum found right and its content checked against key; null when
  // there is none. An entry that fails a check is removed, so the build that
  // misses it writes a good one, and noted for TakeRefusal. With
  // room, an entry of up to kMostHeld bytes is held there and served from
  // memory; room keeps its size for the next lookup.
  std::unique_ptr<CCacheEntryReader> Find(const CacheKey& key, uint64_t plainSize,
                                          std::vector<uint8_t>* room = nullptr);
  // A new entry for key, written to a temporary file; null when the cache is off.
  std::unique_ptr<CCacheEntryWriter> Begin(const CacheKey& key);

  // Removes the least recently used entries until the rest fit the cap, and
  // temporary files that a build ended without removing.
  Status Trim();
  Result<CacheStats> Stats() const;
  // Removes every entry and temporary file.
  Status Clear();

 private:
  friend class CCacheEntryWriter;
  // The checked entry open at fd, or why it fails a check.
  static Result<std::unique_ptr<CCacheEntryReader>> ReadEntry(UniqueFd fd, const std::string& path,
                                                              const CacheKey& key, uint64_t plainSize,
                                                              std::vector<uint8_t>* room);
  void NoteRefusal(const Status& why);
  // key's entry from the server, checked and kept in the folder; null when
  // the server has none that passes the checks.
  std::unique_ptr<CCacheEntryReader> FindRemote(const CacheKey& key, uint64_t plainSize, std::vector<uint8_t>* room);
  // Sends the entry just stored at path to the server.
  void SendEntry(const CacheKey& key, const std::string& path);

  CacheSettings m_settings;
  CRemoteCache* m_remote = nullptr;
  std::atomic<uint64_t> m_localHits{0}, m_remoteHits{0}, m_misses{0}, m_rejected{0};
  std::optional<Status> m_remoteRefusal;
  bool m_remoteRefusalTaken = false;
  std::atomic<bool> m_enabled{true};
  mutable std::mutex m_lock;
  std::optional<Status> m_problem;
  bool m_problemTaken = false;
  std::optional<Status> m_refusal;
  bool m_refusalTaken = false;
};

// The stored bytes of a checked entry, from the start of them: held in
// memory, or read from the entry's file.
class CCacheEntryReader {
 public:
  CCacheEntryReader(UniqueFd fd, std::string path, const CacheEntryHeader& header);
  // An entry whose stored bytes were read and checked at held.
  CCacheEntryReader(std::string path, const CacheEntryHeader& header, const uint8_t* held);
  uint64_t StoredSize() const { return m_header.storedSize; }
  // Reads the stored bytes through, compares their checksum and checks that
  // they inflate to key's content of plainSize bytes; leaves the reader at
  // their start.
  Status Check(const CacheKey& key, uint64_t plainSize);
  // The next stored bytes, at most count of them: where they are held, or
  // read into buffer. Empty at the end.
  Result<std::span<const uint8_t>> Next(uint8_t* buffer, size_t count);
  // After reading everything: whether the bytes read were the checked ones
  // (their SHA-256 the same), which fails only when something rewrote the
  // entry in place meanwhile.
  Status ReadWhole();
  // Marks the entry as just used, which is what Trim keeps by.
  void MarkUsed() const;

 private:
  UniqueFd m_fd;
  std::string m_path;
  CacheEntryHeader m_header;
  const uint8_t* m_held = nullptr;
  uint64_t m_offset = 0;  // into the stored bytes
  // For an entry read from its file: the SHA-256 of the stored bytes as
  // checked, and of those read since.
  uint8_t m_checkedDigest[kContentDigestSize] = {};
  std::unique_ptr<CContentDigest> m_reread;
};

// Takes the deflated bytes of one file as the encoder makes them. Its Put
// never fails: a failed write drops the entry and turns the cache off.
class CCacheEntryWriter final : public IByteSink {
 public:
  CCacheEntryWriter(CBlockCache& cache, const CacheKey& key, UniqueFd fd, std::string temporary);
  // Removes the temporary file unless the entry was committed.
  ~CCacheEntryWriter() override;
  CCacheEntryWriter(const CCacheEntryWriter&) = delete;
  CCacheEntryWriter& operator=(const CCacheEntryWriter&) = delete;

  Status Put(const void* data, size_t count) override;
  std::string Path() const override { return m_temporary; }
  // Writes the header for plainSize bytes and renames the entry into place.
  void Commit(uint64_t plainSize);

 private:
  bool FlushBuffer();
  void Failed(const Status& why);

  CBlockCache& m_cache;
  CacheKey m_key;
  UniqueFd m_fd;
  std::string m_temporary;
  bool m_failed = false;
  bool m_committed = false;
  uint64_t m_stored = 0;
  uint32_t m_crc = 0;
  size_t m_used = 0;
  uint8_t m_buffer[65536];
};

}  // namespace qorv
