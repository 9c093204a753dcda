// The folders and files of a package's index as a tree, for a window that
// browses a package: read once from the index, sizes and modification times
// from the records, packed sizes from the distance to the next block. A
// damaged index gives the reader's own error and no tree at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace qorv {

class CPackageReader;

struct PackageTreeNode {
  std::string name;   // this part of the record name, UTF-8 as recorded
  uint32_t parent = 0;
  uint32_t row = 0;   // place among its parent's children
  bool folder = false;
  uint64_t size = 0;    // a file's bytes; a folder's: all files below it
  uint64_t packed = 0;  // a file's block on disk; a folder's: all below it
  double modified = 0;  // days since 1899-12-30; a folder's: the newest below it
  std::vector<uint32_t> children;
};

struct PackageSummary {
  std::string kind;  // "application" or "library"
  uint32_t prefixLength = 0;
  std::string identifier;
  uint64_t files = 0, folders = 0, bytes = 0, packed = 0;
};

class CPackageTree {
 public:
  enum class SortKey { Name, Size, Modified, Packed };
  static constexpr uint32_t kRoot = 0;

  // Reads the package's index once. The tree's memory grows with the index,
  // never with the files' contents.
  static Result<CPackageTree> Load(const std::string& packagePath);
  // The same over a reader already open (its index is read again).
  static Result<CPackageTree> Load(CPackageReader& reader);

  const PackageSummary& Summary() const { return m_summary; }
  const PackageTreeNode& Node(uint32_t id) const { return m_nodes[id]; }
  size_t NodeCount() const { return m_nodes.size(); }
  // The '/'-separated path of a node below the root, as extraction selects it.
  std::string PathOf(uint32_t id) const;

  // The chosen nodes without those that lie below another chosen one, in
  // the order given: what a selection extracts and drags out.
  std::vector<uint32_t> TopMost(const std::vector<uint32_t>& chosen) const;
  // How many nodes the chosen ones and everything below them hold, each
  // counted once.
  uint64_t CountWithin(const std::vector<uint32_t>& chosen) const;

  // Orders every folder's children by key (folders before files), names
  // breaking ties; updates each node's row.
  void Sort(SortKey key, bool descending);

 private:
  CPackageTree() = default;
  uint32_t AddNode(uint32_t parent, std::string name, bool folder);
  void SumFolders();

  std::vector<PackageTreeNode> m_nodes;
  PackageSummary m_summary;
};

}  // namespace qorv
