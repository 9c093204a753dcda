// Asks for the interface language when the profile names none the language
// file knows (template 144). Picking a row switches the program to that
// language at once; the dialog cannot be left without a choice.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QPushButton>

namespace qorv::ui {

class CWizardApp;

inline constexpr int kLanguageList = 1040;

class CDlgLang : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgLang(CWizardApp& app, QWidget* parent = nullptr);

  void OnSelectLanguage();

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CWizardApp& m_app;
  QListWidget* m_lstLanguages;
  QPushButton* m_btnOK;
};

}  // namespace qorv::ui
