#include "package/read/package_tree.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "package/names/path_length.h"
#include "package/read/package_kind.h"
#include "package/read/package_reader.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

// A folder's key while the tree is built: its parent's id and its name.
std::string FolderKey(uint32_t parent, std::string_view name) {
  std::string key(reinterpret_cast<const char*>(&parent), sizeof parent);
  key.append(name);
  return key;
}

// The parts of a record name: '\' separates them and empty parts (the
// leading separator) do not count.
std::vector<std::string_view> NameParts(std::string_view name) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

uint32_t CPackageTree::AddNode(uint32_t parent, std::string name, bool folder) {
  const uint32_t id = uint32_t(m_nodes.size());
  PackageTreeNode node;
  node.name = std::move(name);
  node.parent = parent;
  node.folder = folder;
  node.row = uint32_t(m_nodes[parent].children.size());
  m_nodes.push_back(std::move(node));
  m_nodes[parent].children.push_back(id);
  return id;
}

Result<CPackageTree> CPackageTree::Load(const std::string& packagePath) {
  Result<CPackageReader> reader = CPackageReader::Open(packagePath);
  if (!reader) return reader.error();
  return Load(*reader);
}

Result<CPackageTree> CPackageTree::Load(CPackageReader& reader) {
  CPackageTree tree;
  tree.m_nodes.emplace_back();
  tree.m_nodes[kRoot].folder = true;
  std::unordered_map<std::string, uint32_t> folders;
  // (offset, node) of every file: a file's packed size is the distance from
  // its block to the next one, as blocks lie back to back.
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  Status problem;
  const Status walked = reader.ForEachRecord([&](const PackageRecord& rec) {
    const std::string name = Utf16ToUtf8(rec.name);
    // Such a name could not be extracted anyway, and would cost a node for
    // each of its parts.
    if (const std::optional<std::string> tooLong = PathTooLong(std::string_view(name).substr(name.empty() ? 0 : 1))) {
      problem = reader.Damaged(*tooLong);
      return false;
    }
    const std::vector<std::string_view> parts = NameParts(name);
    if (parts.empty()) return true;  // the verifier names such a record
    // A folder missing from the index is made when a name below it needs it.
    const size_t folderParts = rec.folder ? parts.size() : parts.size() - 1;
    uint32_t parent = kRoot;
    for (size_t i = 0; i < folderParts; ++i) {
      auto [it, added] = folders.try_emplace(FolderKey(parent, parts[i]), 0);
      if (added) it->second = tree.AddNode(parent, std::string(parts[i]), true);
      parent = it->second;
    }
    if (rec.folder) return true;
    const uint32_t id = tree.AddNode(parent, std::string(parts.back()), false);
    tree.m_nodes[id].size = rec.size;
    tree.m_nodes[id].modified = rec.modified;
    blocks.emplace_back(rec.offset, id);
    return true;
  });
  if (!problem) return problem;
  if (!walked) return walked;
  Result<std::string> identifier = reader.Identifier();
  if (!identifier) return identifier.error();

  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 0; i < blocks.size(); ++i) {
    size_t next = i + 1;
    while (next < blocks.size() && blocks[next].first == blocks[i].first) ++next;
    const uint64_t end = next < blocks.size() ? blocks[next].first : reader.IndexOffset();
    tree.m_nodes[blocks[i].second].packed = end > blocks[i].first ? end - blocks[i].first : 0;
  }
  tree.SumFolders();
  PackageSummary& s = tree.m_summary;
  s.kind = PackageKindOf(reader);
  s.prefixLength = reader.PrefixLength();
  s.identifier = std::move(*identifier);
  s.files = blocks.size();
  s.folders = tree.m_nodes.size() - 1 - blocks.size();
  s.bytes = tree.m_nodes[kRoot].size;
  s.packed = tree.m_nodes[kRoot].packed;
  return tree;
}

void CPackageTree::SumFolders() {
  // Children always come after their parent, so one pass backwards adds
  // each node into its parent after everything below it was added. A
  // folder shows the newest time below it.
  for (size_t id = m_nodes.size(); id-- > 1;) {
    PackageTreeNode& parent = m_nodes[m_nodes[id].parent];
    parent.size += m_nodes[id].size;
    parent.packed += m_nodes[id].packed;
    parent.modified = std::max(parent.modified, m_nodes[id].modified);
  }
}

std::string CPackageTree::PathOf(uint32_t id) const {
  std::vector<uint32_t> chain;
  for (uint32_t at = id; at != kRoot; at = m_nodes[at].parent) chain.push_back(at);
  std::string path;
  for (size_t i = chain.size(); i-- > 0;) {
    path += m_nodes[chain[i]].name;
    if (i > 0) path += '/';
  }
  return path;
}

std::vector<uint32_t> CPackageTree::TopMost(const std::vector<uint32_t>& chosen) const {
  std::vector<bool> marked(m_nodes.size(), false);
  for (uint32_t id : chosen)
    if (id < m_nodes.size()) marked[id] = true;
  std::vector<bool> kept(m_nodes.size(), false);
  std::vector<uint32_t> top;
  for (uint32_t id : chosen) {
    if (id == kRoot || id >= m_nodes.size() || kept[id]) continue;
    bool below = false;
    for (uint32_t at = m_nodes[id].parent; at != kRoot && !below; at = m_nodes[at].parent) below = marked[at];
    if (below) continue;
    kept[id] = true;  // a node chosen twice is kept once
    top.push_back(id);
  }
  return top;
}

uint64_t CPackageTree::CountWithin(const std::vector<uint32_t>& chosen) const {
  uint64_t count = 0;
  std::vector<uint32_t> pending = TopMost(chosen);
  while (!pending.empty()) {
    const uint32_t id = pending.back();
    pending.pop_back();
    ++count;
    pending.insert(pending.end(), m_nodes[id].children.begin(), m_nodes[id].children.end());
  }
  return count;
}

void CPackageTree::Sort(SortKey key, bool descending) {
  const auto before = [this, key, descending](uint32_t a, uint32_t b) {
    const PackageTreeNode& x = m_nodes[a];
    const PackageTreeNode& y = m_nodes[b];
    if (x.folder != y.folder) return x.folder;
    int order = 0;
    switch (key) {
      case SortKey::Name: break;
      case SortKey::Size: order = x.size < y.size ? -1 : x.size > y.size; break;
      case SortKey::Modified: order = x.modified < y.modified ? -1 : x.modified > y.modified; break;
      case SortKey::Packed: order = x.packed < y.packed ? -1 : x.packed > y.packed; break;
    }
    if (order == 0) order = x.name.compare(y.name);
    if (order == 0) return a < b;
    return descending ? order > 0 : order < 0;
  };
  for (PackageTreeNode& node : m_nodes) {
    if (node.children.size() < 2) continue;
    std::sort(node.children.begin(), node.children.end(), before);
    for (uint32_t row = 0; row < node.children.size(); ++row) m_nodes[node.children[row]].row = row;
  }
}

}  // namespace qorv
