/*
 * Presents the core package tree to Qt views as a four-column tree model, with each index's
 * internal id holding its node number. NodeOf and IndexOf convert between the two, and index,
 * parent and rowCount walk the tree's children lists. Display text goes through the core's
 * formatting and DisplayPath, so names reach the screen only in displayable form. Sorting reorders
 * the tree in place and moves every persistent index to its node's new row, so selections and
 * expanded folders survive.
 */
#include "ui/package_window/package_tree_model.h"

#include <QApplication>
#include <QStyle>

#include "package/names/display_path.h"
#include "package/format/format_text.h"
#include "package/format/package_format.h"

namespace qorv::ui {
namespace {

// Takes the length from the string, so embedded bytes are kept as they are rather than cut at the
// first null.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Local time to the minute, in the wizard's list's form.
QString ModifiedText(double packageTime) {
  // Zero or negative times mean the entry carries no time, so the Modified cell stays blank rather
  // than showing a converted zero.
  if (packageTime <= 0) return {};
  return FromUtf8(FormatDate(time_t(UnixFromPackageTime(packageTime))));
}

}  // namespace

// The default titles are plain English. The package window replaces them through SetColumnTitles
// with the current language's texts.
CPackageTreeModel::CPackageTreeModel(CPackageTree tree, QObject* parent)
    : QAbstractItemModel(parent),
      m_tree(std::move(tree)),
      m_titles{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Modified"), QStringLiteral("Packed size")} {}

// The invalid index Qt passes for the top level maps to the tree's root node, so index and
// rowCount treat the top level like any folder.
uint32_t CPackageTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? uint32_t(index.internalId()) : CPackageTree::kRoot;
}

QModelIndex CPackageTreeModel::IndexOf(uint32_t node, int column) const {
  // The root and any node past the end map to the invalid index, which Qt reads as the top level.
  // The row comes from the node itself, so this depends on the tree keeping each node's row in
  // step with its place among its parent's children.
  if (node == CPackageTree::kRoot || node >= m_tree.NodeCount()) return {};
  return createIndex(int(m_tree.Node(node).row), column, quintptr(node));
}

void CPackageTreeModel::SetColumnTitles(const QStringList& titles) {
  m_titles = titles;
  // Announces all four sections even when fewer titles were given; headerData then returns nothing
  // for the missing ones.
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

QModelIndex CPackageTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumnCount) return {};
  const PackageTreeNode& node = m_tree.Node(NodeOf(parent));
  // A row past the parent's children gives an invalid index instead of reading outside the vector.
  if (size_t(row) >= node.children.size()) return {};
  return createIndex(row, column, quintptr(node.children[size_t(row)]));
}

QModelIndex CPackageTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  // The parent index always uses column 0, which is where rowCount allows children.
  return IndexOf(m_tree.Node(NodeOf(child)).parent);
}

int CPackageTreeModel::rowCount(const QModelIndex& parent) const {
  // Only the Name column has children. Cells of the other columns report none, so a view never
  // tries to expand them.
  if (parent.isValid() && parent.column() != kName) return 0;
  return int(m_tree.Node(NodeOf(parent)).children.size());
}

int CPackageTreeModel::columnCount(const QModelIndex&) const { return kColumnCount; }

bool CPackageTreeModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant CPackageTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const PackageTreeNode& node = m_tree.Node(NodeOf(index));
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        // Names are shown as messages show paths: no control character or
        // bidirectional mark of a hostile package reaches the screen.
        case kName: return FromUtf8(DisplayPath(node.name));
        // Size and packed size are formatted as text, so the view sorts through sort below, not by
        // comparing these strings.
        case kSize: return FromUtf8(FormatSize(node.size));
        case kModified: return ModifiedText(node.modified);
        case kPacked: return FromUtf8(FormatSize(node.packed));
      }
      break;
    case Qt::ToolTipRole:
      // The tooltip shows the entry's full path from the root, cleaned like the name, while the
      // cell shows only the last part.
      if (index.column() == kName) return FromUtf8(DisplayPath(m_tree.PathOf(NodeOf(index))));
      break;
    case Qt::TextAlignmentRole:
      if (index.column() == kSize || index.column() == kPacked) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
    case Qt::DecorationRole:
      if (index.column() == kName)
        return QApplication::style()->standardIcon(node.folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
      break;
  }
  return {};
}

QVariant CPackageTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Sections are checked against the titles actually set, so a shorter list leaves the extra
  // headers empty instead of reading past its end.
  if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size()) return {};
  if (role == Qt::DisplayRole) return m_titles[section];
  if (role == Qt::TextAlignmentRole && (section == kSize || section == kPacked))
    return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags CPackageTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Drag is enabled on every real row so the view's startDrag runs; the invalid top-level index
  // gets no flags.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void CPackageTreeModel::sort(int column, Qt::SortOrder order) {
  // Kept in the order of the Column enum, so a column number selects its key directly.
  static constexpr CPackageTree::SortKey kKeys[] = {CPackageTree::SortKey::Name, CPackageTree::SortKey::Size,
                                                    CPackageTree::SortKey::Modified, CPackageTree::SortKey::Packed};
  if (column < 0 || column >= kColumnCount) return;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Selections and expanded rows keep their nodes: each persistent index
  // moves to its node's new row.
  const QModelIndexList before = persistentIndexList();
  // The tree's children lists change here, between the two layout signals, while persistent
  // indexes still hold their old rows.
  m_tree.Sort(kKeys[column], order == Qt::DescendingOrder);
  QModelIndexList after;
  after.reserve(before.size());
  // Each old index is rebuilt from its node id, which does not change, so it lands on the node's
  // new row in the same column.
  for (const QModelIndex& index : before) after.push_back(IndexOf(NodeOf(index), index.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace qorv::ui
