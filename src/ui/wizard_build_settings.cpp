/*
 * Gives a worker thread read access to the main dialog's build settings. Each getter wraps one
 * read of the dialog in a lambda and passes it to OnDialogThread, which runs it at once when
 * already on the dialog's thread and otherwise has the dialog's event loop run it while the caller
 * waits. Rows are built by a CProjectBuildSettings over the dialog's project.
 */
#include "ui/wizard_build_settings.h"

#include <QThread>

#include "package/project_build_settings.h"
#include "ui/wizard_dlg.h"

namespace qorv::ui {

template <class F>
auto CWizardBuildSettings::OnDialogThread(F&& read) -> decltype(read()) {
  if (QThread::currentThread() == m_dlg.thread()) return read();
  // The value-initialized result is filled by the lambda before invokeMethod returns. The early
  // return above is needed because a blocking queued call made from the receiver's own thread
  // would deadlock.
  decltype(read()) result{};
  QMetaObject::invokeMethod(&m_dlg, [&] { result = read(); }, Qt::BlockingQueuedConnection);
  return result;
}

std::string CWizardBuildSettings::Folder() {
  return OnDialogThread([this] { return m_dlg.SettingFolder(); });
}

std::string CWizardBuildSettings::OutputName() {
  return OnDialogThread([this] { return m_dlg.SettingOutput(); });
}

bool CWizardBuildSettings::IsLibrary() {
  return OnDialogThread([this] { return m_dlg.SettingLibrary(); });
}

bool CWizardBuildSettings::IsApplication() {
  return OnDialogThread([this] { return m_dlg.SettingApplication(); });
}

std::string CWizardBuildSettings::StartupPage() {
  return OnDialogThread([this] { return m_dlg.SettingStartup(); });
}

size_t CWizardBuildSettings::RowCount() {
  return OnDialogThread([this] { return m_dlg.Project().List().RowCount(); });
}

BuildRow CWizardBuildSettings::Row(size_t index) {
  return OnDialogThread([this, index] { return CProjectBuildSettings(m_dlg.Project()).Row(index); });
}

}  // namespace qorv::ui
