// The package window's tree: a QTreeView whose rows are dragged out as files,
// and whose folders open and close with Enter.
// The rows are extracted first (the window does that, into its private
// folder), and the drag carries the extracted files' URLs.
#pragma once

#include <QList>
#include <QTreeView>
#include <QUrl>
#include <functional>

namespace qorv::ui {

class CPackageTreeView : public QTreeView {
  Q_OBJECT
 public:
  using ExtractForDrag = std::function<QList<QUrl>(const QModelIndexList& rows)>;
  explicit CPackageTreeView(QWidget* parent = nullptr);
  void SetExtractForDrag(ExtractForDrag extract) { m_extract = std::move(extract); }

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  ExtractForDrag m_extract;
};

}  // namespace qorv::ui
