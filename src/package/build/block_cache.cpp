/*
 * Keeps deflated blocks in a folder of files, each named after a content digest and deflate rule,
 * and hands them back to later builds after checking them. Find opens a local entry, or fetches
 * one from a remote cache into a temporary file beside the others. In both cases ReadEntry checks
 * size, ownership, header, checksum and content before any CCacheEntryReader is returned. Begin
 * gives a CCacheEntryWriter that buffers stored bytes behind a header placeholder in a temporary
 * file; on Commit it writes the header, renames the file into place and may send it on. Any write
 * failure disables the cache through Disable, which keeps the first problem for TakeProblem to
 * report once, while Trim, Stats and Clear work only on names this code makes.
 */
#include "package/build/block_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "package/build/cache_entry_check.h"
#include "package/build/remote_cache.h"
#include "package/format/piece_deflate.h"
#include "platform/folder_listing.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Eight bytes at offset 0 of every entry; ParseEntryHeader refuses a file whose first eight bytes
// differ.
constexpr uint8_t kMagic[8] = {'Q', 'O', 'R', 'V', 'B', 'L', 'K', '1'};
constexpr char kEntrySuffix[] = ".blk";
constexpr char kTemporaryPrefix[] = ".new-";
// A temporary file this old was left by a build that ended without removing
// it; younger ones may still be written.
constexpr time_t kStaleTemporarySeconds = 3600;
// Size of each read when Check streams a large entry from its file.
constexpr size_t kCheckBuffer = 65536;

// Writes the low bytes of value, least significant first: PutLe(at, 0x0102, 2) stores 0x02 then
// 0x01.
void PutLe(uint8_t* at, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// The inverse of PutLe: reads bytes little-endian into the low bits of the result.
uint64_t GetLe(const uint8_t* at, size_t bytes) {
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) value |= uint64_t(at[i]) << (8 * i);
  return value;
}

// Running CRC-32 through zlib's crc32_z. Starting from Crc(0, nullptr, 0) and feeding pieces in
// order gives the same value as one call over all bytes, which is how Put and Check build theirs
// piece by piece.
uint32_t Crc(uint32_t crc, const void* data, size_t count) {
  return uint32_t(crc32_z(crc, static_cast<const Bytef*>(data), count));
}

// The most a raw deflate stream of zlib's default level can take for size
// bytes: stored blocks of 16 KiB add 5 bytes each, plus the stream's end.
uint64_t MostStored(uint64_t size) { return size + (size >> 10) + 64; }

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlnum(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only the names this program makes, so that trimming and clearing never
// touch anything else a user keeps in the folder: EntryFileName's
// "<64 hex digits>-<rule>.blk".
bool IsEntryName(std::string_view name) {
  constexpr size_t kHex = 2 * kContentDigestSize;
  constexpr size_t kSuffix = sizeof kEntrySuffix - 1;
  // The shortest name is the digest's hex, '-', one rule digit and the suffix; the longest allows
  // nine rule digits.
  if (name.size() < kHex + 2 + kSuffix || name.size() > kHex + 1 + 9 + kSuffix) return false;
  if (name.substr(name.size() - kSuffix) != kEntrySuffix || name[kHex] != '-') return false;
  const std::string_view hex = name.substr(0, kHex), rule = name.substr(kHex + 1, name.size() - kHex - 1 - kSuffix);
  return std::all_of(hex.begin(), hex.end(), IsLowerHex) && std::all_of(rule.begin(), rule.end(), IsDigit);
}

// mkostemp's ".new-XXXXXX": the prefix and six letters or digits.
bool IsTemporaryName(std::string_view name) {
  // Exactly the prefix plus six characters, the length mkostemp's template gives, so '.new-abc' or
  // '.new-abcdefg' is never taken for a temporary.
  constexpr size_t kPrefix = sizeof kTemporaryPrefix - 1;
  return name.size() == kPrefix + 6 && name.rfind(kTemporaryPrefix, 0) == 0 &&
         std::all_of(name.begin() + kPrefix, name.end(), IsAlnum);
}

Status Invalid(const std::string& what) { return Status::Failure({}, kErrorInvalidData, what); }

// One listed file: its name, its size in bytes and its modification time, which MarkUsed sets when
// a build uses an entry.
struct FolderEntry {
  std::string name;
  uint64_t size = 0;
  timespec used{};
};

// The entries and temporary files in folder, with their sizes and times.
Result<std::vector<FolderEntry>> ListFolder(const std::string& folder, bool temporaries) {
  std::vector<FolderEntry> found;
  FolderListing listing(folder);
  if (!listing.IsOpen()) {
    // A folder that does not exist yet lists as empty, so Trim, Stats and Clear succeed on a cache
    // never written.
    if (errno == ENOENT) return found;
    return Status::FromErrno(folder, errno, "The build cache could not be read");
  }
  while (const dirent* e = listing.Next()) {
    const std::string_view name = e->d_name;
    // Every other name is skipped before any stat, so files a user keeps in the folder are never
    // counted or removed.
    if (!(IsEntryName(name) || (temporaries && IsTemporaryName(name)))) continue;
    struct stat st{};
    // AT_SYMLINK_NOFOLLOW keeps a symlink from being sized by its target. Links, folders and other
    // non-regular files are left out, as are files that vanish before the stat.
    if (::fstatat(listing.Fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    found.push_back({std::string(name), uint64_t(st.st_size), st.st_mtim});
  }
  return found;
}

// An entry's time is when a build last used it, which is what Trim keeps by.
void MarkUsed(int fd) { ::futimens(fd, nullptr); }

// Orders by seconds, then nanoseconds, so entries used within the same second still sort by use.
bool Older(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

// Whoever may change the cache folder decides what goes into every package
// built with it, so it is used only when it is the user's own, as ssh
// treats its folder: the folder belongs to the user and no one else may
// write it; each folder above it belongs to the user or to root, and one
// that others may write is sticky, so nobody else can move the cache away.
Status CheckFolderIsOwn(const std::string& folder) {
  // realpath resolves links first, so the walk checks the folders the cache really lives in, not
  // those holding a link to it.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(folder.c_str(), nullptr), &std::free);
  if (!real) return Status::FromErrno(folder, errno, "The build cache folder is missing");
  const uid_t me = ::geteuid();
  std::string at = real.get();
  // first is true only for the cache folder itself, which must be the user's own; later rounds
  // check each ancestor.
  for (bool first = true;; first = false) {
    struct stat st{};
    if (::stat(at.c_str(), &st) != 0) return Status::FromErrno(at, errno, "The build cache folder cannot be checked");
    const bool writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (first ? st.st_uid != me : st.st_uid != me && st.st_uid != 0) {
      return Status::Failure(at, kErrorAccessDenied,
                             std::string(first ? "The build cache folder" : "A folder above the build cache") +
                                 " belongs to another user (" + std::to_string(st.st_uid) + ")");
    }
    // An ancestor writable by others passes only with the sticky bit. A root-owned /tmp with mode
    // 1777 is accepted above a cache, while a 0777 folder without the sticky bit is refused. The
    // cache folder itself is refused for any group or other write bit.
    if (writableByOthers && (first || !(st.st_mode & S_ISVTX))) {
      char mode[8];
      // Shows the permission bits in octal, such as 0775, in the message.
      std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
      return Status::Failure(at, kErrorAccessDenied,
                             std::string(first ? "The build cache folder" : "A folder above the build cache") +
                                 " may be written by other users (mode " + mode + ")");
    }
    if (at == "/") return Status::Success();
    // Steps up one level: '/home/u/.cache' becomes '/home/u', then '/home'. A slash at position 0
    // gives '/', where the loop ends.
    const size_t slash = at.rfind('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

Status MakeFolders(const std::string& folder) {
  // Makes each prefix of the path in turn. For '/a/b' the search starts at 1, giving '/a', then
  // '/a/b' once find reaches npos.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string part = folder.substr(0, slash);
    // An existing folder is fine. New ones get mode 0700, so only the user may enter or write
    // them, as CheckFolderIsOwn demands.
    if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      return Status::FromErrno(part, errno, "The build cache folder could not be made");
    }
    if (slash == std::string::npos) break;
  }
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) return Status::FromErrno(folder, errno, "The build cache folder is missing");
  // mkdir's EEXIST also covers a plain file of that name, so the type is checked after the loop.
  if (!S_ISDIR(st.st_mode)) return Status::Failure(folder, kErrorInvalidData, "The build cache is not a folder");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    return Status::FromErrno(folder, errno, "The build cache folder cannot be written");
  }
  // Runs last, once the folder surely exists, since its realpath must succeed.
  return CheckFolderIsOwn(folder);
}

}  // namespace

// The rule is part of the key and the file name, so a block deflated one way is never found for
// the other.
DeflateRule DeflateRuleFor(uint64_t size) { return IsPieced(size) ? DeflateRule::kPieces : DeflateRule::kOneStream; }

CContentDigest::CContentDigest() : m_context(EVP_MD_CTX_new()) {
  // A context that cannot be made or set up throws, so every constructed digest can be updated and
  // finished.
  if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

CContentDigest::~CContentDigest() { EVP_MD_CTX_free(m_context); }

void CContentDigest::Update(const void* data, size_t count) { EVP_DigestUpdate(m_context, data, count); }

void CContentDigest::Final(uint8_t (&digest)[kContentDigestSize]) {
  unsigned length = 0;
  EVP_DigestFinal_ex(m_context, digest, &length);
}

// The layout is little-endian: magic at 0, rule in 4 bytes at 8, the CRC-32 of the stored bytes at
// 12, plain size at 16, stored size at 24, then the digest from 32. ParseEntryHeader reads the
// same offsets.
void EncodeEntryHeader(const CacheEntryHeader& header, uint8_t (&out)[CacheEntryHeader::kSize]) {
  std::memcpy(out, kMagic, sizeof kMagic);
  PutLe(out + 8, uint32_t(header.rule), 4);
  PutLe(out + 12, header.checksum, 4);
  PutLe(out + 16, header.plainSize, 8);
  PutLe(out + 24, header.storedSize, 8);
  std::memcpy(out + 32, header.digest, kContentDigestSize);
}

// Checks the header against what the caller looks for, not just its form: the magic, rule, digest
// and plain size must all match.
Result<CacheEntryHeader> ParseEntryHeader(const uint8_t* data, size_t count, const CacheKey& key, uint64_t plainSize) {
  if (count < CacheEntryHeader::kSize) return Invalid("The entry is shorter than its header");
  if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return Invalid("The entry is not a block of this program");
  CacheEntryHeader header;
  header.rule = DeflateRule(GetLe(data + 8, 4));
  header.checksum = uint32_t(GetLe(data + 12, 4));
  header.plainSize = GetLe(data + 16, 8);
  header.storedSize = GetLe(data + 24, 8);
  std::memcpy(header.digest, data + 32, kContentDigestSize);
  if (header.rule != key.rule) return Invalid("The entry was deflated under another rule");
  if (std::memcmp(header.digest, key.digest, kContentDigestSize) != 0) return Invalid("The entry is of another content");
  if (header.plainSize != plainSize) return Invalid("The entry is of another size");
  // The stored size must be between 2 and MostStored(plainSize). For a 1 MiB block the bound is
  // 1048576 + 1024 + 64 = 1049664 bytes, and it also bounds what FindRemote lets a fetch write.
  if (header.storedSize < 2 || header.storedSize > MostStored(plainSize)) {
    return Invalid("The entry's stored size is impossible");
  }
  return header;
}

// Lowercase hex of each digest byte, high nibble first, then '-', the rule in decimal and the
// suffix: the shape IsEntryName accepts.
std::string EntryFileName(const CacheKey& key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (uint8_t b : key.digest) {
    name += kHex[b >> 4];
    name += kHex[b & 15];
  }
  return name + "-" + std::to_string(uint32_t(key.rule)) + kEntrySuffix;
}

// Accepts decimal digits with an optional K, M or G suffix, in either case, as powers of 1024:
// '500M' is 500 << 20 = 524288000 bytes.
std::optional<uint64_t> ParseCacheSize(std::string_view text) {
  // Longer text cannot be a size that fits. A lone suffix such as 'K' leaves no digits and is
  // refused below.
  if (text.empty() || text.size() > 24) return std::nullopt;
  unsigned shift = 0;
  switch (text.back()) {
    case 'K': case 'k': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    default: break;
  }
  if (shift) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = uint64_t(c - '0');
    // Refuses before value * 10 + digit would pass UINT64_MAX.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  // The shift must not push bits off the top: '20000000000G' exceeds UINT64_MAX >> 30 and is
  // refused rather than wrapped.
  if (shift && value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

// The folder comes from QORV_CACHE_DIR when not empty, else an absolute XDG_CACHE_HOME, else HOME.
// With none of these set the folder stays empty and problem says why.
CacheSettings CacheSettingsFromEnvironment() {
  CacheSettings settings;
  const char* own = std::getenv("QORV_CACHE_DIR");
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (own && *own) {
    settings.folder = own;
  } else if (xdg && *xdg == '/') {  // a relative XDG_CACHE_HOME is to be ignored
    settings.folder = std::string(xdg) + "/qorv/blocks";
  } else if (home && *home) {
    settings.folder = std::string(home) + "/.cache/qorv/blocks";
  } else {
    settings.problem = Status::Failure({}, kErrorInvalidData,
                                       "No folder for the build cache: neither QORV_CACHE_DIR nor HOME is set");
  }
  while (settings.folder.size() > 1 && settings.folder.back() == '/') settings.folder.pop_back();
  // Trailing slashes were trimmed just above, keeping a lone '/', so paths joined with '/' get no
  // doubled slash. An unreadable QORV_CACHE_MAX replaces any earlier problem and leaves maxBytes
  // as it was.
  if (const char* max = std::getenv("QORV_CACHE_MAX"); max && *max) {
    if (const std::optional<uint64_t> bytes = ParseCacheSize(max)) {
      settings.maxBytes = *bytes;
    } else {
      settings.problem = Status::Failure(
          {}, kErrorInvalidData, "QORV_CACHE_MAX is not a size in bytes (such as 500M or 2G): " + std::string(max));
    }
  }
  return settings;
}

CBlockCache::CBlockCache(CacheSettings settings) : m_settings(std::move(settings)) {
  if (!m_settings.problem) {
    Disable(m_settings.problem);
  } else if (m_settings.folder.empty()) {
    m_enabled = false;
  }
}

// Returns the kept problem whether or not TakeProblem already handed it out.
std::optional<Status> CBlockCache::Problem() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_problem;
}

// Makes the folder and checks that it belongs to the user; a failure disables the cache and is
// also returned.
Status CBlockCache::Prepare() {
  if (!Enabled()) return Status::Success();
  Status made = MakeFolders(m_settings.folder);
  if (!made) Disable(made);
  return made;
}

// Only the first reason is kept, so TakeProblem reports the cause rather than what failed after
// it.
void CBlockCache::Disable(const Status& why) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_enabled = false;
  if (!m_problem) m_problem = why;
}

// Every refusal counts in m_rejected; only the first is kept for TakeRefusal.
void CBlockCache::NoteRefusal(const Status& why) {
  m_rejected.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_refusal) m_refusal = why;
}

// Hands the first refusal out once. Later calls return nothing, and NoteRefusal never replaces a
// kept one.
std::optional<Status> CBlockCache::TakeRefusal() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_refusal || m_refusalTaken) return std::nullopt;
  m_refusalTaken = true;
  return m_refusal;
}

std::optional<Status> CBlockCache::TakeProblem() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_problem || m_problemTaken) return std::nullopt;
  m_problemTaken = true;
  return m_problem;
}

// When room is given, a small entry may be read into it whole, and the returned reader then points
// into it. room must stay unchanged while that reader is used.
std::unique_ptr<CCacheEntryReader> CBlockCache::Find(const CacheKey& key, uint64_t plainSize,
                                                     std::vector<uint8_t>* room) {
  if (!Enabled()) return nullptr;
  const std::string path = m_settings.folder + "/" + EntryFileName(key);
  // O_NOFOLLOW refuses an entry that is a symlink, and O_NONBLOCK stops a FIFO placed there from
  // blocking the open. Any open failure, not only a missing file, goes on to the remote cache.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.IsOpen()) return FindRemote(key, plainSize, room);
  Result<std::unique_ptr<CCacheEntryReader>> reader = ReadEntry(std::move(fd), path, key, plainSize, room);
  // Only local hits count here; FindRemote counts the misses and remote hits itself.
  if (reader) {
    m_localHits.fetch_add(1, std::memory_order_relaxed);
    return std::move(*reader);
  }
  ::unlink(path.c_str());  // a build that finds it missing writes a good one
  NoteRefusal(Status::Failure(path, reader.error().error, reader.error().message));
  return FindRemote(key, plainSize, room);
}

std::unique_ptr<CCacheEntryReader> CBlockCache::FindRemote(const CacheKey& key, uint64_t plainSize,
                                                           std::vector<uint8_t>* room) {
  // Without an enabled remote, a local miss is a miss.
  if (!m_remote || !m_remote->Enabled()) {
    m_misses.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  // The entry is fetched beside the others, checked there as one of them,
  // and renamed into place only once it passed.
  std::string temporary = m_settings.folder + "/" + kTemporaryPrefix + "XXXXXX";
  // A folder where no temporary file can be made cannot take entries either, so the cache is
  // disabled.
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.IsOpen()) {
    Disable(Status::FromErrno(m_settings.folder, errno, "The build cache cannot be written"));
    m_misses.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  const std::string name = EntryFileName(key);
  // The fetch may write at most a header plus MostStored(plainSize) bytes, the largest entry
  // ParseEntryHeader accepts for this size. Anything but a hit removes the temporary and counts a
  // miss.
  if (m_remote->Fetch(name, fd.Get(), CacheEntryHeader::kSize + MostStored(plainSize)) != CRemoteCache::Fetched::kHit) {
    ::unlink(temporary.c_str());
    m_misses.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  // The fetched file passes the same ReadEntry checks as a local one; the first failure is kept
  // with the remote path.
  Result<std::unique_ptr<CCacheEntryReader>> reader = ReadEntry(std::move(fd), temporary, key, plainSize, room);
  if (!reader) {
    ::unlink(temporary.c_str());
    m_rejected.fetch_add(1, std::memory_order_relaxed);
    m_misses.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_remoteRefusal) {
      m_remoteRefusal = Status::Failure(m_remote->DisplayUrl() + "/cas/" + name, reader.error().error,
                                        reader.error().message);
    }
    return nullptr;
  }
  const std::string target = m_settings.folder + "/" + name;
  // A rename within one folder replaces any entry of that name in one step, so other builds see
  // either none or a checked one. On failure the returned reader still works, holding either the
  // bytes in room or the open descriptor of the removed file.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    // The checked entry is still good for this build; the folder is not.
    ::unlink(temporary.c_str());
    Disable(Status::FromErrno(target, errno, "An entry of the build cache could not be stored"));
  }
  m_remoteHits.fetch_add(1, std::memory_order_relaxed);
  return std::move(*reader);
}

// Sends only when the remote is set to send. The file is opened without following links, must be
// regular, and its fstat size goes with it.
void CBlockCache::SendEntry(const CacheKey& key, const std::string& path) {
  if (!m_remote || !m_remote->Sends()) return;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st{};
  if (!fd.IsOpen() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  m_remote->Send(EntryFileName(key), fd.Get(), uint64_t(st.st_size));
}

// Each counter is read on its own, so while builds run the counts may come from slightly different
// moments.
CacheCounts CBlockCache::Counts() const {
  CacheCounts counts;
  counts.localHits = m_localHits.load(std::memory_order_relaxed);
  counts.remoteHits = m_remoteHits.load(std::memory_order_relaxed);
  counts.misses = m_misses.load(std::memory_order_relaxed);
  counts.rejected = m_rejected.load(std::memory_order_relaxed);
  if (m_remote) {
    const RemoteCacheCounts remote = m_remote->Counts();
    counts.bytesFetched = remote.bytesFetched;
    counts.bytesSent = remote.bytesSent;
  }
  return counts;
}

std::optional<Status> CBlockCache::RemoteRefusal() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_remoteRefusal;
}

// Like TakeRefusal: the first remote refusal is handed out once.
std::optional<Status> CBlockCache::TakeRemoteRefusal() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_remoteRefusal || m_remoteRefusalTaken) return std::nullopt;
  m_remoteRefusalTaken = true;
  return m_remoteRefusal;
}

// Rejects rather than throws. Each failure is an Invalid or read status, which Find and FindRemote
// turn into a refusal and a removed file.
Result<std::unique_ptr<CCacheEntryReader>> CBlockCache::ReadEntry(UniqueFd fd, const std::string& path,
                                                                  const CacheKey& key, uint64_t plainSize,
                                                                  std::vector<uint8_t>* room) {
  struct stat st{};
  // fstat works on the open descriptor, so the checks apply to the file that is read, not to one
  // renamed in after the open.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return Invalid("The entry is not a regular file");
  // Entries are made 0600 by their user; another's could be rewritten by its owner.
  if (st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Invalid("The entry belongs to another user or others may write it");
  }
  const uint64_t size = uint64_t(st.st_size);
  if (size < CacheEntryHeader::kSize) return Invalid("The entry is shorter than its header");
  // Small enough to hold: the whole file is read into room and checked there once. The reader then
  // serves those checked bytes, so later changes to the file cannot reach the package.
  if (room && size <= CacheEntryHeader::kSize + kMostHeld) {
    // room only grows, so one buffer can serve many lookups; its data pointer may move when it
    // grows.
    if (room->size() < size) room->resize(size);
    Result<size_t> got = ReadFullAt(fd.Get(), room->data(), size, 0, path);
    if (!got) return got.error();
    if (*got != size) return Invalid("The entry became shorter while it was read");
    Result<CacheEntryHeader> header = ParseEntryHeader(room->data(), size, key, plainSize);
    if (!header) return header.error();
    // The file must be exactly the header plus the stored bytes; trailing bytes are refused too.
    if (size != CacheEntryHeader::kSize + header->storedSize) return Invalid("The entry's size is not its header's");
    const uint8_t* stored = room->data() + CacheEntryHeader::kSize;
    if (Crc(Crc(0, nullptr, 0), stored, header->storedSize) != header->checksum) {
      return Invalid("The entry's checksum is wrong");
    }
    if (Status content = CheckEntryContent({stored, size_t(header->storedSize)}, key, plainSize); !content) {
      return content;
    }
    // Touches the file's time so Trim keeps it as recently used.
    MarkUsed(fd.Get());
    return std::make_unique<CCacheEntryReader>(path, *header, stored);
  }
  // For larger entries only the header is read here. Check streams the stored bytes, and the
  // reader then reads them again, comparing digests in ReadWhole.
  uint8_t head[CacheEntryHeader::kSize];
  Result<size_t> got = ReadFullAt(fd.Get(), head, sizeof head, 0, path);
  // A short read gives ParseEntryHeader fewer bytes than a header, which it refuses.
  Result<CacheEntryHeader> header = got ? ParseEntryHeader(head, *got, key, plainSize) : got.error();
  if (!header) return header.error();
  if (size != CacheEntryHeader::kSize + header->storedSize) return Invalid("The entry's size is not its header's");
  auto reader = std::make_unique<CCacheEntryReader>(std::move(fd), path, *header);
  if (Status checked = reader->Check(key, plainSize); !checked) return checked;
  reader->MarkUsed();
  return reader;
}

// The writer gets the open temporary file and removes it itself unless Commit renames it.
std::unique_ptr<CCacheEntryWriter> CBlockCache::Begin(const CacheKey& key) {
  if (!Enabled()) return nullptr;
  std::string temporary = m_settings.folder + "/" + kTemporaryPrefix + "XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.IsOpen()) {
    Disable(Status::FromErrno(m_settings.folder, errno, "The build cache cannot be written"));
    return nullptr;
  }
  return std::make_unique<CCacheEntryWriter>(*this, key, std::move(fd), std::move(temporary));
}

// Temporaries are only removed, never counted. Entries are summed and, when the total is over
// maxBytes, removed oldest use first.
Status CBlockCache::Trim() {
  Result<std::vector<FolderEntry>> listed = ListFolder(m_settings.folder, true);
  if (!listed) return listed.error();
  std::vector<FolderEntry>& found = *listed;
  const time_t now = ::time(nullptr);
  uint64_t total = 0;
  std::vector<FolderEntry> entries;
  for (FolderEntry& e : found) {
    if (IsTemporaryName(e.name)) {
      // Only temporaries older than kStaleTemporarySeconds go, so a build still writing one keeps
      // it; failures to remove them are ignored.
      if (now - e.used.tv_sec > kStaleTemporarySeconds) ::unlink((m_settings.folder + "/" + e.name).c_str());
      continue;
    }
    total += e.size;
    entries.push_back(std::move(e));
  }
  if (total <= m_settings.maxBytes) return Status::Success();
  // Example: with maxBytes 10 and entries of 6 bytes (older) and 5 bytes, the total is 11. The
  // 6-byte entry goes, and a total of 5 stops the loop.
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return Older(a.used, b.used); });
  for (const FolderEntry& e : entries) {
    if (total <= m_settings.maxBytes) break;
    const std::string path = m_settings.folder + "/" + e.name;
    // An entry that another process removed first still lowers the total.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Status::FromErrno(path, errno, "An old entry of the build cache could not be removed");
    }
    total -= e.size;
  }
  return Status::Success();
}

// Counts entries only, leaving temporary files out.
Result<CacheStats> CBlockCache::Stats() const {
  Result<std::vector<FolderEntry>> listed = ListFolder(m_settings.folder, false);
  if (!listed) return listed.error();
  CacheStats stats;
  for (const FolderEntry& e : *listed) {
    ++stats.entries;
    stats.bytes += e.size;
  }
  return stats;
}

// Removes entries and temporaries alike, stopping at the first removal that fails for a reason
// other than the file being gone.
Status CBlockCache::Clear() {
  Result<std::vector<FolderEntry>> listed = ListFolder(m_settings.folder, true);
  if (!listed) return listed.error();
  for (const FolderEntry& e : *listed) {
    const std::string path = m_settings.folder + "/" + e.name;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Status::FromErrno(path, errno, "An entry of the build cache could not be removed");
    }
  }
  return Status::Success();
}

// A streamed reader: it owns the descriptor and reads stored bytes at kSize plus m_offset.
CCacheEntryReader::CCacheEntryReader(UniqueFd fd, std::string path, const CacheEntryHeader& header)
    : m_fd(std::move(fd)), m_path(std::move(path)), m_header(header) {}

// A held reader: held points at checked bytes it does not own, and no descriptor is kept.
CCacheEntryReader::CCacheEntryReader(std::string path, const CacheEntryHeader& header, const uint8_t* held)
    : m_path(std::move(path)), m_header(header), m_held(held) {}

// Streams the stored bytes once, computing the CRC, a digest of the stored bytes and the content
// check. After success it rewinds m_offset and starts m_reread, so that Next hashes the bytes read
// again for ReadWhole.
Status CCacheEntryReader::Check(const CacheKey& key, uint64_t plainSize) {
  std::vector<uint8_t> buffer(kCheckBuffer);
  uint32_t crc = Crc(0, nullptr, 0);
  CEntryContentCheck content(key, plainSize);
  CContentDigest stored;
  for (uint64_t at = 0; at < m_header.storedSize;) {
    const size_t want = size_t(std::min<uint64_t>(buffer.size(), m_header.storedSize - at));
    Result<size_t> got = ReadFullAt(m_fd.Get(), buffer.data(), want, CacheEntryHeader::kSize + at, m_path);
    if (!got) return got.error();
    // A short read here means the file shrank below what fstat and the header showed.
    if (*got != want) return Status::Failure(m_path, kErrorHandleEof, "The entry is shorter than its header says");
    crc = Crc(crc, buffer.data(), want);
    stored.Update(buffer.data(), want);
    if (Status fed = content.Feed(buffer.data(), want); !fed) return fed;
    at += want;
  }
  if (crc != m_header.checksum) return Status::Failure(m_path, kErrorInvalidData, "The entry's checksum is wrong");
  if (Status checked = content.Finish(); !checked) return checked;
  stored.Final(m_checkedDigest);
  m_offset = 0;
  m_reread = std::make_unique<CContentDigest>();
  return Status::Success();
}

// A held reader has no descriptor, so nothing is touched; ReadEntry marks those through its own
// one.
void CCacheEntryReader::MarkUsed() const {
  if (m_fd.IsOpen()) ::futimens(m_fd.Get(), nullptr);
}

// Returns up to count stored bytes from m_offset. A held reader gives a span into its memory
// without copying into buffer. Past the end, want is 0 and an empty span comes back.
Result<std::span<const uint8_t>> CCacheEntryReader::Next(uint8_t* buffer, size_t count) {
  const size_t want = size_t(std::min<uint64_t>(count, m_header.storedSize - m_offset));
  if (m_held || want == 0) {
    const std::span<const uint8_t> part(m_held ? m_held + m_offset : buffer, want);
    m_offset += want;
    return part;
  }
  Result<size_t> got = ReadFullAt(m_fd.Get(), buffer, want, CacheEntryHeader::kSize + m_offset, m_path);
  if (!got) return got.error();
  // want is not zero here, so reading nothing means the file shrank since Check.
  if (*got == 0) return Status::Failure(m_path, kErrorHandleEof, "The entry became shorter while it was read");
  if (m_reread) m_reread->Update(buffer, *got);
  m_offset += *got;
  return std::span<const uint8_t>(buffer, *got);
}

// Succeeds only when every stored byte was handed out and, for a streamed reader, the bytes read
// again match the digest Check took. m_reread is then reset, so a second call checks only the
// offset.
Status CCacheEntryReader::ReadWhole() {
  bool same = m_offset == m_header.storedSize;
  if (same && m_reread) {
    uint8_t digest[kContentDigestSize];
    m_reread->Final(digest);
    m_reread.reset();
    same = std::memcmp(digest, m_checkedDigest, kContentDigestSize) == 0;
  }
  if (!same) return Status::Failure(m_path, kErrorInvalidData, "The entry changed while it was read");
  return Status::Success();
}

CCacheEntryWriter::CCacheEntryWriter(CBlockCache& cache, const CacheKey& key, UniqueFd fd, std::string temporary)
    : m_cache(cache), m_key(key), m_fd(std::move(fd)), m_temporary(std::move(temporary)) {
  // The first kSize bytes of the buffer hold the header's place, zeroed until Commit fills them;
  // the CRC covers only the stored bytes after them.
  m_crc = Crc(0, nullptr, 0);
  m_used = CacheEntryHeader::kSize;  // the header's place; it is written last
  std::memset(m_buffer, 0, m_used);
}

// Anything not committed, including a failed write, leaves no temporary file behind.
CCacheEntryWriter::~CCacheEntryWriter() {
  if (!m_committed) ::unlink(m_temporary.c_str());
}

// A write failure disables the whole cache but does not fail the caller.
void CCacheEntryWriter::Failed(const Status& why) {
  m_failed = true;
  m_cache.Disable(why);
}

bool CCacheEntryWriter::FlushBuffer() {
  if (m_used == 0) return true;
  if (Status wrote = WriteFull(m_fd.Get(), m_buffer, m_used, m_temporary); !wrote) {
    Failed(wrote);
    return false;
  }
  m_used = 0;
  return true;
}

// Always reports success. After a failure the bytes are dropped, so the block itself is still
// built, only not cached.
Status CCacheEntryWriter::Put(const void* data, size_t count) {
  if (m_failed) return Status::Success();
  m_crc = Crc(m_crc, data, count);
  m_stored += count;
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // A full buffer is written out before more is copied; if that fails, the remaining bytes are
    // dropped.
    if (m_used == sizeof m_buffer && !FlushBuffer()) return Status::Success();
    const size_t n = std::min(count, sizeof m_buffer - m_used);
    std::memcpy(m_buffer + m_used, from, n);
    m_used += n;
    from += n;
    count -= n;
  }
  return Status::Success();
}

// Skipped when writing failed, or when the cache was disabled meanwhile; the destructor then
// removes the temporary.
void CCacheEntryWriter::Commit(uint64_t plainSize) {
  if (m_failed || !m_cache.Enabled()) return;
  CacheEntryHeader header;
  header.rule = m_key.rule;
  header.checksum = m_crc;
  header.plainSize = plainSize;
  header.storedSize = m_stored;
  std::memcpy(header.digest, m_key.digest, kContentDigestSize);
  uint8_t head[CacheEntryHeader::kSize];
  EncodeEntryHeader(header, head);
  // While nothing was written, the header goes out with the stored bytes.
  const bool unwritten = m_stored + CacheEntryHeader::kSize == m_used;
  // Example: 100 stored bytes still in the buffer give m_used = kSize + 100, so the header
  // replaces the placeholder and one write carries both. Otherwise the placeholder is already on
  // disk and is overwritten at offset 0.
  if (unwritten) std::memcpy(m_buffer, head, sizeof head);
  if (!FlushBuffer()) return;
  if (!unwritten) {
    if (Status wrote = WriteFullAt(m_fd.Get(), head, sizeof head, 0, m_temporary); !wrote) return Failed(wrote);
  }
  // Close is checked before the rename, so a late write error never publishes a bad entry.
  if (Status closed = m_fd.Close(m_temporary); !closed) return Failed(closed);
  const std::string target = m_cache.Folder() + "/" + EntryFileName(m_key);
  if (::rename(m_temporary.c_str(), target.c_str()) != 0) {
    return Failed(Status::FromErrno(target, errno, "An entry of the build cache could not be stored"));
  }
  m_committed = true;
  // Only a committed entry is sent, and it is sent from its final path.
  m_cache.SendEntry(m_key, target);
}

}  // namespace qorv
