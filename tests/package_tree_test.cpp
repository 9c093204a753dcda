// The tree a package window shows: built from the index in one pass, held up
// against the independent reader, and never partly built from a damaged
// package.
#include <gtest/gtest.h>

#include <fstream>

#include "package/read/package_reader.h"
#include "package/read/package_tree.h"
#include "support/independent_reader.h"
#include "support/package_composer.h"
#include "support/temp_dir.h"

namespace qorv::test {
namespace {

// The temporary ofstream is destroyed at the end of this statement, so the bytes are flushed and
// the file closed before any reader opens the path.
void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Three levels: \docs\guide\intro.txt, \docs\notes.txt, \app.js, and a file
// whose folder has no record of its own (\img\logo.gif).
std::string ThreeLevelPackage() {
  // The stub "#!stub\n" is 7 bytes, which is the prefixLength the first test expects from the
  // summary.
  CPackageComposer c("#!stub\n");
  // The plain sizes are 5000, 5, 8 and 300, so the summary's byte total is 5313.
  const std::string intro(5000, 'i'), notes = "notes", app = "print(1)", logo(300, '\x7f');
  // Each block's offset is kept so the index records below can point at it.
  const uint32_t oIntro = c.AddBlock(intro), oNotes = c.AddBlock(notes), oApp = c.AddBlock(app),
                 oLogo = c.AddBlock(logo);
  // The logo record passes no time; the folder table in the first test expects img to take
  // 45000.5, so that is the time its record carries.
  return c.Finish(CPackageComposer::FolderRecord(u"\\docs") + CPackageComposer::FolderRecord(u"\\docs\\guide") +
                  CPackageComposer::FileRecord(u"\\docs\\guide\\intro.txt", oIntro, intro.size(), 45000.25) +
                  CPackageComposer::FileRecord(u"\\docs\\notes.txt", oNotes, notes.size(), 45001.5) +
                  CPackageComposer::FileRecord(u"\\app.js", oApp, app.size(), 45002.75) +
                  CPackageComposer::FileRecord(u"\\img\\logo.gif", oLogo, logo.size()) +
                  CPackageComposer::Terminator());
}

// The node at a '/'-separated path, or -1.
int Find(const CPackageTree& tree, const std::string& path) {
  // The scan starts at id 1 and so skips node 0; PathOf gives '/'-separated paths without a
  // leading separator.
  for (uint32_t id = 1; id < tree.NodeCount(); ++id)
    if (tree.PathOf(id) == path) return int(id);
  // Callers assert the id is not negative before casting it to uint32_t.
  return -1;
}

TEST(PackageTree, ThreeLevelsMatchTheIndexAndTheIndependentReader) {
  TempDir dir;
  const std::string path = dir / "p.exe";
  const std::string bytes = ThreeLevelPackage();
  WriteAll(path, bytes);
  // The independent reader decodes the same bytes, giving raw records to check the tree against.
  const RawPackage raw = DecodePackage(bytes);
  const Result<CPackageTree> tree = CPackageTree::Load(path);
  ASSERT_TRUE(tree) << tree.error().Describe();

  const PackageSummary& s = tree->Summary();
  EXPECT_EQ(s.kind, "application");
  EXPECT_EQ(s.prefixLength, 7u);
  EXPECT_EQ(s.identifier, raw.identifier);
  EXPECT_EQ(s.files, 4u);
  EXPECT_EQ(s.folders, 3u);  // docs, docs/guide and the implied img
  EXPECT_EQ(s.bytes, 5000u + 5 + 8 + 300);

  uint64_t packedTotal = 0;
  // Only file records are compared here; folder nodes are checked through the folder table below.
  for (const RawRecord& rec : raw.records) {
    if (rec.folder) continue;
    std::string rel(rec.name.begin() + 1, rec.name.end());  // ASCII names
    // For example, "\docs\guide\intro.txt" becomes "docs/guide/intro.txt", the form PathOf
    // returns.
    for (char& ch : rel) ch = ch == '\\' ? '/' : ch;
    SCOPED_TRACE(rel);
    const int id = Find(*tree, rel);
    ASSERT_GE(id, 0);
    const PackageTreeNode& node = tree->Node(uint32_t(id));
    EXPECT_FALSE(node.folder);
    EXPECT_EQ(node.size, rec.size);
    EXPECT_EQ(node.modified, rec.modified);
    // A node's packed size is the length of its compressed block as the raw index records it.
    EXPECT_EQ(node.packed, rec.blockLength);
    packedTotal += rec.blockLength;
  }
  // The summary's packed total is the sum of the file blocks only; the index itself is not
  // counted.
  EXPECT_EQ(s.packed, packedTotal);

  // Folders sum what lies below them and take its newest time; each child's
  // row is its place.
  const struct {
    const char* path;
    size_t children;
    uint64_t size;
    double modified;  // the newest below
  } folders[] = {{"docs", 2, 5005, 45001.5}, {"docs/guide", 1, 5000, 45000.25}, {"img", 1, 300, 45000.5}};
  for (const auto& f : folders) {
    SCOPED_TRACE(f.path);
    const int id = Find(*tree, f.path);
    ASSERT_GE(id, 0);
    const PackageTreeNode& node = tree->Node(uint32_t(id));
    EXPECT_TRUE(node.folder);
    EXPECT_EQ(node.children.size(), f.children);
    EXPECT_EQ(node.size, f.size);
    EXPECT_EQ(node.modified, f.modified);
    // Each child's row must equal its index in the parent's list, and its parent field must point
    // back to the folder.
    for (uint32_t row = 0; row < node.children.size(); ++row) {
      EXPECT_EQ(tree->Node(node.children[row]).row, row);
      EXPECT_EQ(tree->Node(node.children[row]).parent, uint32_t(id));
    }
  }
  // The root holds docs, img and app.js.
  EXPECT_EQ(tree->Node(CPackageTree::kRoot).children.size(), 3u);
}

TEST(PackageTree, SortPutsFoldersFirstAndOrdersByEachKey) {
  TempDir dir;
  const std::string path = dir / "p.exe";
  WriteAll(path, ThreeLevelPackage());
  Result<CPackageTree> tree = CPackageTree::Load(path);
  ASSERT_TRUE(tree) << tree.error().Describe();
  // The lambda lists the root's children and then docs's children in one string, so one comparison
  // checks two levels; it reads the tree again after each Sort.
  const auto rootNames = [&] {
    std::string names;
    for (uint32_t child : tree->Node(CPackageTree::kRoot).children) names += tree->Node(child).name + " ";
    const int docs = Find(*tree, "docs");
    for (uint32_t child : tree->Node(uint32_t(docs)).children) names += tree->Node(child).name + " ";
    return names;
  };
  using K = CPackageTree::SortKey;
  const struct {
    K key;
    bool descending;
    const char* order;
  } cases[] = {
      {K::Name, false, "docs img app.js guide notes.txt "},
      {K::Name, true, "img docs app.js guide notes.txt "},
      {K::Size, false, "img docs app.js guide notes.txt "},
      {K::Size, true, "docs img app.js guide notes.txt "},
      {K::Modified, false, "img docs app.js guide notes.txt "},
      {K::Modified, true, "docs img app.js guide notes.txt "},
      {K::Packed, false, "img docs app.js guide notes.txt "},
  };
  // The sorts run one after another on the same tree, so each expected order must follow from its
  // key alone and not from the order left by the case before it. Folders come before files under
  // every key; only the order of docs and img changes, since each level holds one file.
  for (const auto& c : cases) {
    tree->Sort(c.key, c.descending);
    EXPECT_EQ(rootNames(), c.order) << int(c.key) << " " << c.descending;
    for (uint32_t id = 1; id < tree->NodeCount(); ++id) {
      const PackageTreeNode& node = tree->Node(id);
      // Sorting must renumber each node's row so that parent.children[row] still leads back to the
      // node.
      EXPECT_EQ(tree->Node(node.parent).children[node.row], id);
    }
  }
}

TEST(PackageTree, SelectionKeepsTopMostNodesAndCountsEachNodeOnce) {
  TempDir dir;
  const std::string path = dir / "p.exe";
  WriteAll(path, ThreeLevelPackage());
  const Result<CPackageTree> tree = CPackageTree::Load(path);
  ASSERT_TRUE(tree) << tree.error().Describe();
  const auto id = [&](const char* p) { return uint32_t(Find(*tree, p)); };
  // Worked cases: intro.txt is dropped because docs lies above it, giving 4 + 1 = 5; the repeated
  // notes.txt is counted once and img counts itself and logo.gif, giving 1 + 2 = 3.
  const struct {
    std::vector<const char*> chosen;
    std::vector<const char*> top;
    uint64_t count;
  } cases[] = {
      {{"app.js"}, {"app.js"}, 1},
      {{"docs"}, {"docs"}, 4},  // docs, guide, intro.txt, notes.txt
      {{"docs/guide/intro.txt", "docs", "app.js"}, {"docs", "app.js"}, 5},
      {{"docs/notes.txt", "docs/notes.txt", "img"}, {"docs/notes.txt", "img"}, 3},
      {{}, {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint32_t> chosen, top;
    for (const char* p : c.chosen) chosen.push_back(id(p));
    for (const char* p : c.top) top.push_back(id(p));
    // TopMost keeps the chosen nodes in their given order and drops repeats and nodes that lie
    // below another chosen node.
    EXPECT_EQ(tree->TopMost(chosen), top);
    EXPECT_EQ(tree->CountWithin(chosen), c.count);
  }
}

TEST(PackageTree, DamagedPackageGivesTheReadersOwnErrorAndNoTree) {
  TempDir dir;
  const std::string good = ThreeLevelPackage();
  // The last 12 bytes are kept whole by the cut-short case below, so this offset falls just before
  // them.
  const size_t indexAt = good.size() - 14;  // in the index's compressed records
  std::string flipped = good;
  // XOR with 0x55 changes four bits of that one byte.
  flipped[indexAt] = char(flipped[indexAt] ^ 0x55);
  std::string badTrailer = good;
  badTrailer[badTrailer.size() - 1] = 'x';
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"trailer changed", badTrailer},
      {"index byte changed", flipped},
      {"cut short", good.substr(0, good.size() / 2) + good.substr(good.size() - 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "damaged.tvl";
    WriteAll(path, c.bytes);
    // What the reader itself says about the same file.
    Status expected;
    Result<CPackageReader> reader = CPackageReader::Open(path);
    if (!reader) {
      expected = reader.error();
    } else {
      expected = reader->ForEachRecord([](const PackageRecord&) { return true; });
    }
    // This guards the test itself: a case the reader accepted would prove nothing about the tree.
    ASSERT_FALSE(expected.ok()) << "the case must be damaged for the reader";
    const Result<CPackageTree> tree = CPackageTree::Load(path);
    ASSERT_FALSE(tree);
    // The tree must pass on the reader's own message unchanged and name the file it loaded.
    EXPECT_EQ(tree.error().message, expected.message);
    EXPECT_EQ(tree.error().path, path);
  }
}

// A name longer than a path may be is refused before the tree grows a node
// for each of its parts; one of the longest path is shown whole.
TEST(PackageTree, NameLongerThanAPathIsRefused) {
  TempDir dir;
  // Each level adds "\d", so the name without its leading separator is 2 * levels - 1 bytes long:
  // 4095 for 2048 levels, which is accepted, and 4097 for 2049 levels, which is refused.
  for (const size_t levels : {size_t(2048), size_t(2049), size_t(10000)}) {
    SCOPED_TRACE(levels);
    std::u16string name;
    for (size_t i = 0; i < levels; ++i) name += u"\\d";
    CPackageComposer c;
    // Both records point at the same one-byte block.
    const uint32_t at = c.AddBlock("x");
    const std::string path = dir / "deep.tvl";
    WriteAll(path, c.Finish(CPackageComposer::FileRecord(u"\\top", at, 1) + CPackageComposer::FileRecord(name, at, 1) +
                            CPackageComposer::Terminator()));
    const Result<CPackageTree> tree = CPackageTree::Load(path);
    if (levels == 2048) {
      ASSERT_TRUE(tree) << tree.error().Describe();
      // The deep name yields levels - 1 folder nodes plus its file node; add the root and \top to
      // get 1 + 1 + levels.
      EXPECT_EQ(tree->NodeCount(), 1 + 1 + levels);
      continue;
    }
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error().path, path);
    EXPECT_NE(tree.error().message.find("is " + std::to_string(2 * levels - 1) + " bytes long, more than the 4095"),
              std::string::npos)
        << tree.error().message;
  }
}

}  // namespace
}  // namespace qorv::test
