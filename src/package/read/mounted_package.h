// A package as a read-only file system sees it: the folders and files of
// its index under the names extraction writes, and reads at any offset of
// any file. The index is checked as extraction checks it before anything is
// shown (names, repeats, the blocks' places); each block is checked as it is
// read, as verify checks it, and a damaged one fails only the reads of its
// own file.
//
// Random access with bounded memory: a file in pieces (4 MiB and more) is
// read through checkpoints (block_checkpoint.h), one at each 1 MiB piece,
// taken as the pieces are first passed and kept in a bounded cache. A read
// that starts a piece decodes it whole and keeps it in another cache, so
// sequential reads decode each piece once; a read inside a piece decodes
// from the piece's start up to its own end only. A read costs at most the
// piece that holds it (a first read far into a file decodes from the
// nearest checkpoint before it, the start at worst, once). A smaller file is decoded whole on its first read and
// kept in a third cache. Memory is the three caches' bounds plus the
// nodes of the index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "package/read/block_checkpoint.h"
#include "package/read/bounded_cache.h"
#include "package/read/package_reader.h"
#include "platform/result.h"

namespace qorv {

struct MountLimits {
  size_t checkpointBytes = 16u << 20;  // about 480 checkpoints of 34 KiB
  size_t pieceBytes = 8u << 20;        // the last eight 1 MiB pieces decoded
  size_t smallFileBytes = 16u << 20;   // files below 4 MiB, decoded whole
};

struct MountOptions {
  MountLimits limits;
  // Decode and check every block (as verify) before the package is shown.
  bool verifyBlocks = false;
  unsigned jobs = 0;  // for verifyBlocks; 0 is one per online processor
  // Asked between records and blocks while the package is checked.
  std::function<bool()> stop;
};

struct MountNode {
  std::string name;  // this part of the name, as extraction writes it
  uint32_t parent = 0;
  bool folder = false;
  uint64_t size = 0;
  int64_t modified = 0;  // seconds since 1970; a folder's: the newest below it
  uint32_t offset = 0;   // a file's block
  uint32_t nextFile = 0; // the file whose block follows, 0 when the index does
  uint32_t subfolders = 0;
  std::vector<uint32_t> children;  // ordered by name
};

class CMountedPackage {
 public:
  static constexpr uint32_t kRoot = 0;

  // Opens and checks the package; a failure is what extraction would say.
  static Result<std::unique_ptr<CMountedPackage>> Open(const std::string& path, const MountOptions& options = {});

  size_t NodeCount() const { return m_nodes.size(); }
  const MountNode& Node(uint32_t id) const { return m_nodes[id]; }
  // The child of folder named name.
  std::optional<uint32_t> Lookup(uint32_t folder, std::string_view name) const;
  // The '/'-separated name of a node below the root.
  std::string PathOf(uint32_t id) const;
  const std::string& Package() const { return m_reader.Path(); }

  // Up to count bytes of file id from offset on (fewer only at its end).
  // Safe to call from several threads; a damaged block fails with the
  // verifier's words.
  Result<size_t> Read(uint32_t id, uint64_t offset, uint8_t* buffer, size_t count);

  // What the caches hold now, in bytes.
  size_t CachedBytes() const;

 private:
  explicit CMountedPackage(CPackageReader reader, const MountLimits& limits);
  Status Load(const std::function<bool()>& stop);
  BlockPlace PlaceOf(uint32_t id) const;
  Result<size_t> ReadSmall(uint32_t id, uint64_t offset, uint8_t* buffer, size_t count);
  Result<size_t> ReadPieced(uint32_t id, uint64_t offset, uint8_t* buffer, size_t count);

  using PlaceKey = std::pair<uint32_t, uint64_t>;  // file, plain offset
  CPackageReader m_reader;
  std::vector<MountNode> m_nodes;
  mutable std::mutex m_lock;
  CBoundedCache<PlaceKey, BlockCheckpoint> m_checkpoints;
  CBoundedCache<PlaceKey, std::vector<uint8_t>> m_pieces;
  CBoundedCache<uint32_t, std::vector<uint8_t>> m_smallFiles;
};

}  // namespace qorv
