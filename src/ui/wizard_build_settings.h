// The build settings of the main dialog for the worker thread: every read is
// a blocking call onto the dialog's thread, where the controls live. The
// dialog is disabled by the modal log window meanwhile, so nothing changes
// between two reads.
#pragma once

#include "package/build_settings.h"

namespace qorv::ui {

class CWizardDlg;

class CWizardBuildSettings : public IBuildSettings {
 public:
  explicit CWizardBuildSettings(CWizardDlg& dlg) : m_dlg(dlg) {}

  std::string Folder() override;
  std::string OutputName() override;
  bool IsLibrary() override;
  bool IsApplication() override;
  std::string StartupPage() override;
  size_t RowCount() override;
  BuildRow Row(size_t index) override;

 private:
  template <class F>
  auto OnDialogThread(F&& read) -> decltype(read());

  CWizardDlg& m_dlg;
};

}  // namespace qorv::ui
