// The file list's item model: a view of the core source list with four
// columns (Name, Size, Type, Date), a check box on the Name and the icon of
// the icon cache. The list is sorted by Name once per folder load, so the
// model never sorts and never searches; it only follows the list's changes.
// Size and date texts are made when a view asks for them, and a row's icon
// is looked up once, the first time it is asked for, so a large folder
// costs only the rows that are shown.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <string>
#include <vector>

#include "package/project/source_list.h"
#include "ui/wizard/icon_type_cache.h"

namespace qorv::ui {

class CSourceListModel : public QAbstractTableModel, public ISourceListObserver {
  Q_OBJECT
 public:
  CSourceListModel(CSourceList& list, CIconTypeCache& icons, QObject* parent = nullptr);
  ~CSourceListModel() override;

  // A folder load replaces every row: wrap it in these two calls. folder is
  // the loaded folder (ending with '/'), whose path the icon cache keys
  // ".exe" and ".ico" files by.
  void BeginLoad();
  void EndLoad(const std::string& folder);

  void SetColumnTitles(const QStringList& titles);
  // The type names changed their language: the Type column is shown anew.
  void TypeNamesChanged();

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
  // Forgets every row's icon, for rows that were replaced.
  void ResetIcons();
  int IconOf(size_t row) const;

  CSourceList& m_list;
  CIconTypeCache& m_icons;
  QStringList m_titles;
  std::string m_folder;
  // Each row's icon-cache index; kIconUnknown until first asked for.
  static constexpr int kIconUnknown = -1;
  mutable std::vector<int> m_rowIcons;
  bool m_loading = false;
};

}  // namespace qorv::ui
