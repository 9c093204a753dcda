/*
 * Adapts the core source list to a Qt table model. The model registers itself as the list's
 * observer and turns the list's callbacks into model resets and check-state changes. A folder load
 * runs BeginLoad, then the list's own changes (ignored while m_loading is set), then EndLoad,
 * which records the folder, clears the icons and ends the reset. Display texts are built from the
 * row on each request. Icons are looked up on first request through IconOf and kept in m_rowIcons
 * until the next reset.
 */
#include "ui/wizard/source_list_model.h"

#include "app/check_texts.h"
#include "package/format/format_text.h"
#include "platform/unicode.h"

namespace qorv::ui {
namespace {

enum Column { kName, kSize, kType, kDate, kColumnCount };

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Any state other than Checked or Partial falls through to Qt::Unchecked.
Qt::CheckState CheckStateOf(CheckState state) {
  switch (state) {
    case CheckState::Checked: return Qt::Checked;
    case CheckState::Partial: return Qt::PartiallyChecked;
    case CheckState::Unchecked: break;
  }
  return Qt::Unchecked;
}

}  // namespace

CSourceListModel::CSourceListModel(CSourceList& list, CIconTypeCache& icons, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_icons(icons),
      m_titles{QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Type"), QStringLiteral("Date")} {
  // The destructor clears this again, so the list never calls back into a destroyed model.
  m_list.SetObserver(this);
}

CSourceListModel::~CSourceListModel() { m_list.SetObserver(nullptr); }

void CSourceListModel::BeginLoad() {
  // Paired with endResetModel in EndLoad; while m_loading is set the observer callbacks do
  // nothing, so no nested reset or dataChanged reaches a view during the load.
  beginResetModel();
  m_loading = true;
}

void CSourceListModel::EndLoad(const std::string& folder) {
  m_folder = folder;
  // Done before endResetModel, so views that query right after the reset find icon slots sized to
  // the new row count.
  ResetIcons();
  m_loading = false;
  endResetModel();
  emit startupListChanged();
}

void CSourceListModel::SetColumnTitles(const QStringList& titles) {
  m_titles = titles;
  emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

int CSourceListModel::rowCount(const QModelIndex& parent) const {
  // A flat table: only the invisible root has rows.
  return parent.isValid() ? 0 : static_cast<int>(m_list.RowCount());
}

int CSourceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant CSourceListModel::data(const QModelIndex& index, int role) const {
  // A stale index past the list's current count gets no data.
  if (!index.isValid() || size_t(index.row()) >= m_list.RowCount()) return {};
  const SourceRow& row = m_list.Row(size_t(index.row()));
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case kName: return FromUtf8(row.name);
        case kSize: return row.folder ? QString() : FromUtf8(FormatSize(row.size));
        case kType: return FromUtf8(m_icons.TypeName(IconOf(size_t(index.row()))));
        case kDate: return FromUtf8(FormatDate(row.mtime));
      }
      break;
    case Qt::CheckStateRole:
      if (index.column() == kName) return CheckStateOf(m_list.RowCheckState(size_t(index.row())));
      break;
    case Qt::DecorationRole:
      if (index.column() == kName) return m_icons.Icon(IconOf(size_t(index.row())));
      break;
    case Qt::TextAlignmentRole:
      // Every column answers this role, so a cell never falls back to the default alignment.
      return index.column() == kSize ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      // Names and types are cut when their column is narrow: the tooltip
      // gives them whole, with the row's problem, if any.
      if (index.column() == kName || index.column() == kType) {
        // Reuses this column's display text, so the tooltip matches what the cell shows uncut.
        QString tip = data(index, Qt::DisplayRole).toString();
        if (!row.problems.empty()) tip += QLatin1Char('\n') + FromUtf8(RowProblemsText(row));
        return tip;
      }
      if (!row.problems.empty()) return FromUtf8(RowProblemsText(row));
      break;
  }
  return {};
}

bool CSourceListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Only the Name column has a check box, matching flags().
  if (role != Qt::CheckStateRole || !index.isValid() || index.column() != kName) return false;
  if (size_t(index.row()) >= m_list.RowCount()) return false;
  // A folder's box sets its content too; the list reports each changed row
  // (and the folders above it) back through CheckChanged.
  m_list.SetCheckedBelow(size_t(index.row()), value.value<Qt::CheckState>() == Qt::Checked);
  return true;
}

Qt::ItemFlags CSourceListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == kName) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant CSourceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Bounded by m_titles, not kColumnCount, so a shorter title list leaves the later headers empty.
  if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size()) return {};
  if (role == Qt::DisplayRole) return m_titles[section];
  if (role == Qt::TextAlignmentRole)
    return section == kSize ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

void CSourceListModel::RowsReset() {
  // During a load this is skipped, because EndLoad's reset already covers it.
  if (m_loading) return;
  beginResetModel();
  ResetIcons();
  endResetModel();
}

void CSourceListModel::ResetIcons() {
  // A new folder starts a new cache, as the list view's image list did.
  m_icons.Reset();
  m_rowIcons.assign(m_list.RowCount(), kIconUnknown);
}

int CSourceListModel::IconOf(size_t row) const {
  // If the list grew since the last reset, new slots start as kIconUnknown.
  if (row >= m_rowIcons.size()) m_rowIcons.resize(m_list.RowCount(), kIconUnknown);
  int& icon = m_rowIcons[row];
  if (icon == kIconUnknown) {
    const SourceRow& r = m_list.Row(row);
    // The cache key is the full path in lower case: folder "/p/" and realPath "a/B.exe" give
    // "/p/a/b.exe".
    icon = m_icons.IconIndex(r.FileName(), ToLowerAscii(m_folder + r.realPath), r.folder);
  }
  return icon;
}

void CSourceListModel::CheckChanged(size_t row) {
  if (m_loading) return;
  // Only the Name cell carries the check state, so only that cell is reported.
  const QModelIndex i = index(int(row), kName);
  emit dataChanged(i, i, {Qt::CheckStateRole});
}

void CSourceListModel::StartupListChanged() {
  if (!m_loading) emit startupListChanged();
}

}  // namespace qorv::ui
