// The package window's item model: a view of the core package tree with four
// columns (Name, Size, Modified, Packed size). An index's internal id is its
// node, so a view asks only for the rows it shows, and 100,000 entries cost
// no more than the tree itself. Sorting reorders the tree's children.
#pragma once

#include <QAbstractItemModel>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "package/read/package_tree.h"

namespace qorv::ui {

class CPackageTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  enum Column { kName, kSize, kModified, kPacked, kColumnCount };

  explicit CPackageTreeModel(CPackageTree tree, QObject* parent = nullptr);

  const CPackageTree& Tree() const { return m_tree; }
  // The node of an index; the root for an invalid one.
  uint32_t NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(uint32_t node, int column = kName) const;
  void SetColumnTitles(const QStringList& titles);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  void sort(int column, Qt::SortOrder order) override;

 private:
  CPackageTree m_tree;
  QStringList m_titles;
};

}  // namespace qorv::ui
