/*
 * A QTreeView that drags rows out as files extracted through a callback the window supplies, and
 * toggles folders with Enter.
 */
#include "ui/package_window/package_tree_view.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>

namespace qorv::ui {

CPackageTreeView::CPackageTreeView(QWidget* parent) : QTreeView(parent) {
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  // Drags only copy: the package itself is never changed by a drop.
  setDefaultDropAction(Qt::CopyAction);
}

void CPackageTreeView::startDrag(Qt::DropActions supportedActions) {
  // No drag without an extraction callback or when the source does not allow copying.
  if (!m_extract || !(supportedActions & Qt::CopyAction)) return;
  const QList<QUrl> urls = m_extract(selectionModel()->selectedRows());
  // An empty list, such as after a failed extraction or while a job runs, cancels the drag.
  if (urls.isEmpty()) return;
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  auto* drag = new QDrag(this);
  drag->setMimeData(mime);
  // exec blocks until the drop ends. The drag is parented to the view, and the mime data belongs
  // to the drag.
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void CPackageTreeView::keyPressEvent(QKeyEvent* event) {
  // The current index can sit in any column because all columns show focus, but only column 0 has
  // children in the model.
  const QModelIndex row = currentIndex().siblingAtColumn(0);
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && row.isValid() && model()->hasChildren(row)) {
    setExpanded(row, !isExpanded(row));
    event->accept();
    return;
  }
  // Any other key, or Enter on a file, keeps the tree view's usual handling.
  QTreeView::keyPressEvent(event);
}

}  // namespace qorv::ui
