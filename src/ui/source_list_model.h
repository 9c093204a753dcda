// The file list's item model: a view of the core source list with four
// columns (Name, Size, Type, Date), a check box on the Name and the icon of
// the icon cache. The list is sorted by Name once per folder load, so the
// model never sorts and never searches; it only follows the list's changes.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

#include "package/source_list.h"
#include "ui/icon_type_cache.h"

namespace qorv::ui {

class CSourceListModel : public QAbstractTableModel, public ISourceListObserver {
  Q_OBJECT
 public:
  CSourceListModel(CSourceList& list, const CIconTypeCache& icons, QObject* parent = nullptr);
  ~CSourceListModel() override;

  // A folder load replaces every row: wrap it in these two calls.
  void BeginLoad();
  void EndLoad();

  void SetColumnTitles(const QStringList& titles);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 signals:
  // The startup-page list changed (entries or selection).
  void startupListChanged();

 private:
  void RowsReset() override;
  void CheckChanged(size_t row) override;
  void StartupListChanged() override;

  CSourceList& m_list;
  const CIconTypeCache& m_icons;
  QStringList m_titles;
  bool m_loading = false;
};

}  // namespace qorv::ui
