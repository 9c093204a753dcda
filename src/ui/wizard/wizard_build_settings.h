// The build settings of the main dialog for the worker thread: a snapshot of
// the folder, the output, the kind, the startup page and every row, taken on
// the dialog's thread before the worker starts. The dialog is disabled by the
// modal log window meanwhile, so nothing a user sees changes, and the worker
// never waits for the dialog's thread.
#pragma once

#include <QWidget>
#include <vector>

#include "package/build/build_settings.h"

namespace qorv::ui {

class CWizardDlg;

class CWizardBuildSettings : public IBuildSettings {
 public:
  explicit CWizardBuildSettings(CWizardDlg& dlg);

  std::string Folder() override { return m_folder; }
  std::string OutputName() override { return m_output; }
  bool IsLibrary() override { return m_library; }
  bool IsApplication() override { return m_application; }
  std::string StartupPage() override { return m_startup; }
  size_t RowCount() override { return m_rows.size(); }
  BuildRow Row(size_t index) override { return m_rows[index]; }

  // An existing output that is not a package (nor empty), or any existing
  // file outside the project folder, is replaced only when the user says so;
  // the question shows where the file really is. True when the build may go
  // on; ReplaceConfirmed() tells whether the user agreed to replace it.
  bool ConfirmReplacing(QWidget* parent);
  bool ReplaceConfirmed() const { return m_replaceConfirmed; }

 private:
  std::string m_folder, m_output, m_startup;
  bool m_library = false, m_application = false;
  std::vector<BuildRow> m_rows;
  bool m_replaceConfirmed = false;
};

}  // namespace qorv::ui
