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

 private:
  QTreeWidget* m_lstInfo;
};

}  // namespace qorv::ui
