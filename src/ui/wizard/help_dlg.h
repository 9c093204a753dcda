// The help window: the installed Markdown documentation, rendered by Qt, in
// a window of the wizard's own, so help shows without a desktop launcher.
// Relative links and pictures are read beside the document.
#pragma once

#include <QDialog>
#include <QPushButton>
#include <QTextBrowser>

namespace qorv::ui {

class CWizardApp;

inline constexpr int kHelpText = 1201;

class CHelpDlg : public QDialog {
  Q_OBJECT
 public:
  CHelpDlg(CWizardApp& app, QWidget* parent);

  // Shows the document (UTF-8 path). One that cannot be read is named in
  // the window with the reason.
  void ShowDocument(const std::string& path);
  // Texts of the current language.
  void ApplyLanguage();
  QTextBrowser* Browser() const { return m_browser; }

 private:
  CWizardApp& m_app;
  QTextBrowser* m_browser;
  QPushButton* m_close;
};

}  // namespace qorv::ui
