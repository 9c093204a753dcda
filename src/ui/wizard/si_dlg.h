// Lists the facts of the system-information object as name and value
// (template 135).
#pragma once

#include <QDialog>
#include <QTreeWidget>

namespace qorv::ui {

class CWizardApp;

inline constexpr int kInfoList = 1027;

class CSiDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CSiDlg(CWizardApp& app, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QTreeWidget* m_lstInfo;
  QWidget* m_btnClose;
  // The list's margins to the right and bottom edges and the button's place
  // from the bottom-right corner, as created; a resize keeps them.
  QSize m_listMargin;
  QPoint m_closeFromCorner;
  bool m_bLayoutReady = false;
};

}  // namespace qorv::ui
