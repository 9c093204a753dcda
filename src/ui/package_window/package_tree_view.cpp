#include "ui/package_window/package_tree_view.h"

#include <QDrag>
#include <QMimeData>

namespace qorv::ui {

CPackageTreeView::CPackageTreeView(QWidget* parent) : QTreeView(parent) {
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
}

void CPackageTreeView::startDrag(Qt::DropActions supportedActions) {
  if (!m_extract || !(supportedActions & Qt::CopyAction)) return;
  const QList<QUrl> urls = m_extract(selectionModel()->selectedRows());
  if (urls.isEmpty()) return;
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

}  // namespace qorv::ui
