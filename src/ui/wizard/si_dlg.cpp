/*
 * Fills a two-column name and value list from the application's system-information object and
 * keeps the layout fitted to the dialog. The constructor places the controls in dialog units and
 * adds one row per item. It then records the list's right and bottom margins and the Close
 * button's offset from the bottom-right corner. resizeEvent reapplies these, so the list grows
 * with the dialog and the button follows the corner.
 */
#include "ui/wizard/si_dlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <algorithm>

#include "ui/common/dialog_template.h"
#include "ui/wizard_app.h"

namespace qorv::ui {

CSiDlg::CSiDlg(CWizardApp& app, QWidget* parent) : QDialog(parent) {
  const CDialogUnits du(font());
  resize(du.Size(313, 194));
  auto* close = AddControl<QPushButton>(this, du, 1, 256, 173, 50, 14);
  m_btnClose = close;
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  m_lstInfo = AddControl<QTreeWidget>(this, du, kInfoList, 7, 7, 299, 160);
  m_lstInfo->setRootIsDecorated(false);
  m_lstInfo->setUniformRowHeights(true);
  m_lstInfo->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_lstInfo->setAllColumnsShowFocus(true);
  m_lstInfo->setColumnCount(2);
  m_lstInfo->setHeaderLabels({app.Msg("Item"), app.Msg("Value")});
  m_lstInfo->header()->resizeSection(1, 340);
  m_lstInfo->header()->setSectionsClickable(false);

  // The count is read once; the object's own lock guards each item.
  const CSysInfo& info = app.SysInfo();
  const int32_t count = info.Count();
  QList<QTreeWidgetItem*> rows;
  rows.reserve(count);
  for (int32_t i = 0; i < count; ++i) {
    std::string name, value;
    // A failed read ends the list early, so it may hold fewer rows than the count.
    if (!info.GetAt(i, name, value)) break;
    rows.append(new QTreeWidgetItem(QStringList{QString::fromStdString(name), QString::fromStdString(value)}));
  }
  m_lstInfo->addTopLevelItems(rows);
  // The names as wide as the longest; the values take the rest.
  m_lstInfo->resizeColumnToContents(0);

  setWindowTitle(app.Msg("SysInfo"));
  m_lstInfo->setAccessibleName(app.Msg("SysInfo"));
  close->setText(app.Msg("Close"));

  const QRect list = m_lstInfo->geometry();
  m_listMargin = QSize(width() - (list.x() + list.width()), height() - (list.y() + list.height()));
  m_closeFromCorner = close->pos() - QPoint(width(), height());
  m_bLayoutReady = true;
}

void CSiDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!m_bLayoutReady) return;
  // The list follows the dialog; Close stays in the bottom-right corner.
  const QRect list = m_lstInfo->geometry();
  // Each size is clamped to at least 1. For example, with a margin of 10 and a list x of 10, a
  // width of 15 gives max(1, -5) = 1 rather than a negative size.
  m_lstInfo->resize(std::max(1, width() - m_listMargin.width() - list.x()), std::max(1, height() - m_listMargin.height() - list.y()));
  m_btnClose->move(m_closeFromCorner + QPoint(width(), height()));
}

}  // namespace qorv::ui
