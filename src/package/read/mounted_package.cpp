/*
 * Turns a package's index into a tree of nodes and serves reads of its files from it. Open opens
 * the reader, then runs Load and the name clash check inside RunAtDoor, and verifies every block
 * only when asked and only after the index passed. Load gives each folder one node, keyed by its
 * parent and name. It chains the file nodes in index order through nextFile and sorts each
 * folder's children so that Lookup can search them by halves. Read holds one mutex over the reader
 * and all three caches, then sends small files to ReadSmall and pieced files to ReadPieced; both
 * take their block bounds from PlaceOf.
 */
#include "package/read/mounted_package.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "package/format/exception_door.h"
#include "package/format/format_text.h"
#include "package/format/package_format.h"
#include "package/format/piece_deflate.h"
#include "package/names/display_path.h"
#include "package/read/folder_walk.h"
#include "package/read/name_clash_check.h"
#include "package/read/package_extractor.h"
#include "package/read/package_verifier.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// A piece decoded whole is kept only up to this size: a stream that is not
// in pieces may run far past 1 MiB before a deflate block ends.
constexpr size_t kMaxKeptPiece = 2 * kPieceSize;

// The key is the parent's id as four raw bytes followed by the name, so a folder of the same name
// under another parent gets another key, and the fixed-width prefix keeps names from running into
// ids.
std::string FolderKey(uint32_t parent, std::string_view name) {
  std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
  key.append(name);
  return key;
}

}  // namespace

CMountedPackage::CMountedPackage(CPackageReader reader, const MountLimits& limits)
    : m_reader(std::move(reader)),
      m_checkpoints(limits.checkpointBytes),
      m_pieces(limits.pieceBytes),
      m_smallFiles(limits.smallFileBytes) {}

Result<std::unique_ptr<CMountedPackage>> CMountedPackage::Open(const std::string& path, const MountOptions& options) {
  Result<CPackageReader> opened = CPackageReader::Open(path);
  if (!opened) return opened.error();
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<CMountedPackage> package(new CMountedPackage(std::move(*opened), options.limits));
  // One of the doors of the package code: an allocation that fails while a
  // huge index is read becomes the answer.
  const Status loaded = RunAtDoor(path, [&] {
    // Names and layout come first, then repeated names; a failure of either ends Open before any
    // block is verified.
    if (Status read = package->Load(options.stop); !read) return read;
    return CheckNameClashes(package->m_reader, options.stop);
  });
  if (!loaded) return loaded;
  if (options.verifyBlocks) {
    VerifyOptions verify;
    verify.stop = options.stop;
    verify.jobs = options.jobs;
    verify.identifier = false;
    if (VerifyResult checked = VerifyPackage(path, verify); !checked.ok()) return checked.status;
  }
  return package;
}

// Reads the index into nodes, checking what extraction checks before it
// writes: every name (the first bad one wins over any fault of layout, as
// extraction checks names first), then the places of the blocks as far as
// they show without decoding, then the end of the index.
Status CMountedPackage::Load(const std::function<bool()>& stop) {
  // Node 0 is the root (kRoot) and is made first, so every parent id names a node that already
  // exists.
  m_nodes.emplace_back();
  m_nodes[kRoot].folder = true;
  std::unordered_map<std::string, uint32_t> folders;
  const uint64_t first = uint64_t(m_reader.PrefixLength()) + kSaltSize;
  // A value of 0 means no file yet; this works because id 0 is the root, which is never a file.
  uint32_t lastFile = 0;
  // A bad name ends the walk at once. Layout faults only keep their first message and let the walk
  // go on, so a later bad name still wins.
  Status badName, layout;
  std::vector<std::string_view> parts;
  auto noteLayout = [&](std::string message) {
    if (layout.ok()) layout = m_reader.Damaged(std::move(message));
  };
  const Status walked = m_reader.ForEachRecord([&](const PackageRecord& rec) {
    // Stopping is reported through badName, because that is the status that ends the walk.
    if (stop && stop()) {
      badName = Status::Failure(m_reader.Path(), 0, "stopped");
      return false;
    }
    const Result<std::string> rel = SafeRelativePath(rec.name);
    if (!rel) {
      badName = Status::Failure(m_reader.Path(), rel.error().error, rel.error().message);
      return false;
    }
    SplitParts(*rel, parts);
    // A file's last part is its own leaf. For example, the file "a/b/c.txt" and the folder "a/b"
    // both have two folder parts.
    const size_t folderParts = rec.folder ? parts.size() : parts.size() - 1;
    uint32_t parent = kRoot;
    for (size_t i = 0; i < folderParts; ++i) {
      // The placeholder 0 is replaced by a new id only when the key is new, so a folder named by
      // many records keeps one node.
      auto [it, added] = folders.try_emplace(FolderKey(parent, parts[i]), 0);
      if (added) {
        it->second = uint32_t(m_nodes.size());
        MountNode& node = m_nodes.emplace_back();
        node.name = std::string(parts[i]);
        node.parent = parent;
        node.folder = true;
        m_nodes[parent].children.push_back(it->second);
      }
      parent = it->second;
    }
    if (rec.folder) return true;
    const std::string shown = DisplayPath(Utf16ToUtf8(rec.name));  // as the verifier names it
    // The first block must start exactly at the prefix length plus the salt size, and each later
    // block must start after the one before. A block at 100 after one at 100 is noted.
    if (lastFile == 0 && rec.offset != first) {
      noteLayout("the block of \"" + shown + "\" starts at " + std::to_string(rec.offset) +
                 ", not directly after the previous block at " + std::to_string(first));
    } else if (lastFile != 0 && rec.offset <= m_nodes[lastFile].offset) {
      noteLayout("the block of \"" + shown + "\" starts at " + std::to_string(rec.offset) +
                 ", not after the previous block at " + std::to_string(m_nodes[lastFile].offset));
    }
    if (rec.offset >= m_reader.IndexOffset()) noteLayout("block offset " + Hex(rec.offset) + " lies outside the entry area");
    // Any bit above the low 32 means the size is 2^32 or more.
    if (rec.size >> 32) noteLayout("\"" + shown + "\" records a size of 4 GiB or more");
    const uint32_t id = uint32_t(m_nodes.size());
    MountNode& node = m_nodes.emplace_back();
    node.name = std::string(parts.back());
    node.parent = parent;
    node.size = rec.size;
    node.modified = UnixFromPackageTime(rec.modified);
    node.offset = rec.offset;
    m_nodes[parent].children.push_back(id);
    // This builds the chain that PlaceOf follows to find where each block ends.
    if (lastFile != 0) m_nodes[lastFile].nextFile = id;
    lastFile = id;
    return true;
  });
  if (!badName) return badName;
  if (!walked) return walked;
  if (!layout) return layout;
  // With no files at all, the index itself must start where the first block would.
  if (lastFile == 0 && m_reader.IndexOffset() != first) {
    return m_reader.Damaged("the index starts at " + std::to_string(m_reader.IndexOffset()) +
                            ", not directly after the last block at " + std::to_string(first));
  }
  // The index block must end exactly where the trailer begins, at the file size minus
  // kTrailerSize.
  if (uint64_t(m_reader.IndexOffset()) + m_reader.IndexBlockLength() != m_reader.FileSize() - kTrailerSize) {
    return m_reader.Damaged("the index block does not end where the trailer starts");
  }
  // Children come after their parents: one pass backwards gives each folder
  // the newest time below it.
  for (size_t id = m_nodes.size(); id-- > 1;) {
    MountNode& parent = m_nodes[m_nodes[id].parent];
    parent.modified = std::max(parent.modified, m_nodes[id].modified);
    if (m_nodes[id].folder) ++parent.subfolders;
  }
  // Sorting compares the names byte by byte; Lookup depends on this order.
  for (MountNode& node : m_nodes) {
    std::sort(node.children.begin(), node.children.end(),
              [this](uint32_t a, uint32_t b) { return m_nodes[a].name < m_nodes[b].name; });
  }
  return Status::Success();
}

std::optional<uint32_t> CMountedPackage::Lookup(uint32_t folder, std::string_view name) const {
  const std::vector<uint32_t>& children = m_nodes[folder].children;
  const auto it = std::lower_bound(children.begin(), children.end(), name,
                                   [this](uint32_t id, std::string_view n) { return m_nodes[id].name < n; });
  // lower_bound only finds the first name not less than the one sought, so an exact comparison
  // follows.
  if (it == children.end() || m_nodes[*it].name != name) return std::nullopt;
  return *it;
}

std::string CMountedPackage::PathOf(uint32_t id) const {
  std::string path;
  // This climbs parent links up to the root and prepends each name; the root itself gives an empty
  // path.
  for (uint32_t at = id; at != kRoot; at = m_nodes[at].parent) path = m_nodes[at].name + (path.empty() ? "" : "/") + path;
  return path;
}

// The record name as the verifier shows it: the name with '\' between its
// parts, after one '\'.
BlockPlace CMountedPackage::PlaceOf(uint32_t id) const {
  // For example, the node "a/b.txt" becomes "\a\b.txt" before DisplayPath.
  auto recordName = [this](uint32_t n) {
    std::string name = "\\" + PathOf(n);
    std::replace(name.begin(), name.end(), '/', '\\');
    return DisplayPath(name);
  };
  const MountNode& node = m_nodes[id];
  BlockPlace place;
  place.fd = m_reader.Handle();
  place.package = m_reader.Path();
  place.fileSize = m_reader.FileSize();
  place.offset = node.offset;
  place.size = node.size;
  place.name = recordName(id);
  if (node.nextFile != 0) {
    place.next = m_nodes[node.nextFile].offset;
    place.nextName = recordName(node.nextFile);
  } else {
    // The block of the last file in index order ends where the index starts.
    place.next = m_reader.IndexOffset();
  }
  return place;
}

Result<size_t> CMountedPackage::Read(uint32_t id, uint64_t offset, uint8_t* buffer, size_t count) {
  // A single lock covers the whole read, so reads of different files also wait on each other.
  std::lock_guard<std::mutex> hold(m_lock);
  const MountNode& node = m_nodes[id];
  if (node.folder) return Status::Failure(m_reader.Path(), kErrorDirectory, "\"" + PathOf(id) + "\" is a folder");
  // An offset at or past the end, or a count of 0, gives 0 bytes rather than an error. For a
  // 10-byte file, offset 8 and count 100 clip to 2.
  if (offset >= node.size || count == 0) return size_t(0);
  count = size_t(std::min<uint64_t>(count, node.size - offset));
  // The file system's read is a door too: a failed allocation fails this read alone.
  size_t done = 0;
  const Status read = RunAtDoor(m_reader.Path(), [&] {
    const Result<size_t> got =
        IsPieced(node.size) ? ReadPieced(id, offset, buffer, count) : ReadSmall(id, offset, buffer, count);
    if (!got) return got.error();
    done = *got;
    return Status::Success();
  });
  if (!read) return read;
  return done;
}

Result<size_t> CMountedPackage::ReadSmall(uint32_t id, uint64_t offset, uint8_t* buffer, size_t count) {
  // Read has already clipped offset plus count to the file size, so the copy stays inside the kept
  // bytes.
  if (const std::vector<uint8_t>* kept = m_smallFiles.Find(id)) {
    std::memcpy(buffer, kept->data() + offset, count);
    return count;
  }
  const BlockPlace place = PlaceOf(id);
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(place.size));
  // With no limit, the decoder runs from the block's start to its end and collects every plain
  // byte.
  const Result<SpanEnd> decoded = DecodeSpan(place, BlockStart(m_reader.Key()), UINT64_MAX,
                                             [&](uint64_t, const uint8_t* data, size_t n) {
                                               bytes.insert(bytes.end(), data, data + n);
                                               return true;
                                             });
  if (!decoded) return decoded.error();
  std::memcpy(buffer, bytes.data() + offset, count);
  // The cache is charged with the capacity, the memory actually held.
  const size_t kept = bytes.capacity();
  m_smallFiles.Put(id, std::move(bytes), kept);
  return count;
}

Result<size_t> CMountedPackage::ReadPieced(uint32_t id, uint64_t offset, uint8_t* buffer, size_t count) {
  const BlockPlace place = PlaceOf(id);
  // Lookups are kept to this file's keys, so an earlier key of another file is never taken.
  const auto sameFile = [id](const PlaceKey& key) { return key.first == id; };
  uint64_t at = offset;
  const uint64_t end = offset + count;
  std::optional<BlockCheckpoint> from;  // where the decoder stands, going on
  while (at < end) {
    // When a cached piece covers at, only its overlap is copied. For a piece at 1 MiB of 1 MiB, at
    // 1.5 MiB and end 3 MiB, 0.5 MiB is copied.
    if (const auto [key, piece] = m_pieces.FindAtOrBefore({id, at}, sameFile); piece && at < key->second + piece->size()) {
      const size_t n = size_t(std::min<uint64_t>(end, key->second + piece->size()) - at);
      std::memcpy(buffer + (at - offset), piece->data() + (at - key->second), n);
      at += n;
      continue;
    }
    // The decoder restarts from the nearest kept checkpoint, or from the block's start, only when
    // it has no position yet or stands past at. Otherwise it goes on from where the last span
    // stopped.
    if (!from || from->plain > at) {
      const auto [key, kept] = m_checkpoints.FindAtOrBefore({id, at}, sameFile);
      from = kept ? *kept : BlockStart(m_reader.Key());
    }
    // A read that starts the piece decodes it whole and keeps it; one
    // inside it stops at its own end.
    const uint64_t start = from->plain;
    const bool whole = at <= start;
    std::vector<uint8_t> piece;
    if (whole) piece.reserve(kPieceSize);
    Result<SpanEnd> span = DecodeSpan(
        place, *from, (start / kPieceSize + 1) * kPieceSize, [&](uint64_t plain, const uint8_t* data, size_t n) {
          if (whole && piece.size() + n <= kMaxKeptPiece) piece.insert(piece.end(), data, data + n);
          const uint64_t lo = std::max(plain, at), hi = std::min(plain + n, end);
          if (lo < hi) std::memcpy(buffer + (lo - offset), data + (lo - plain), size_t(hi - lo));
          // A read inside a piece stops decoding once its end is reached; a whole piece always
          // runs to the limit.
          return whole || plain + n < end;
        });
    if (!span) return span.error();
    // Progress is the next checkpoint's plain offset, or else the file size when the stream ended,
    // or else end.
    const uint64_t reached = span->next ? span->next->plain : span->streamEnded ? place.size : end;
    // Only a piece whose every byte was collected is kept; a piece longer than kMaxKeptPiece never
    // is.
    if (whole && reached - start == piece.size()) {
      const size_t kept = piece.capacity();
      m_pieces.Put({id, start}, std::move(piece), kept);
    }
    if (reached > at) at = std::min(reached, end);
    // Without a next checkpoint the loop ends, and the count returned may fall short of count.
    if (!span->next) break;
    // Each checkpoint passed is kept under its plain offset for later reads far into the file.
    m_checkpoints.Put({id, span->next->plain}, *span->next, span->next->Bytes());
    from = std::move(span->next);
  }
  return size_t(at - offset);
}

size_t CMountedPackage::CachedBytes() const {
  // The caches change under Read, so the sizes are taken under the same lock.
  std::lock_guard<std::mutex> hold(m_lock);
  return m_checkpoints.Used() + m_pieces.Used() + m_smallFiles.Used();
}

}  // namespace qorv
