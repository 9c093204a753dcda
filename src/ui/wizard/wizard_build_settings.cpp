/*
 * Copies the dialog's settings and every build row when constructed, so the worker thread reads
 * only this object. ConfirmReplacing runs on the dialog's thread before the build. It checks the
 * output path on disk and asks the user before replacing a file outside the folder or a non-empty
 * file that is not a package.
 */
#include "ui/wizard/wizard_build_settings.h"

#include <QMessageBox>
#include <sys/stat.h>

#include "app/check_texts.h"
#include "package/build/output_place.h"
#include "package/read/package_reader.h"
#include "package/project/project_build_settings.h"
#include "ui/wizard/wizard_dlg.h"

namespace qorv::ui {

CWizardBuildSettings::CWizardBuildSettings(CWizardDlg& dlg)
    : m_folder(dlg.SettingFolder()),
      m_output(dlg.SettingOutput()),
      m_startup(dlg.SettingStartup()),
      m_library(dlg.SettingLibrary()),
      m_application(dlg.SettingApplication()) {
  // The rows are copied out of this temporary view of the project, so they outlive it.
  CProjectBuildSettings rows(dlg.Project(), RowProblemsText);
  m_rows.reserve(rows.RowCount());
  for (size_t i = 0; i < rows.RowCount(); ++i) m_rows.push_back(rows.Row(i));
}

bool CWizardBuildSettings::ConfirmReplacing(QWidget* parent) {
  // An absolute output is used as is; otherwise it joins the folder, so "/src/" and "out.exe" give
  // "/src/out.exe".
  const std::string path = !m_output.empty() && m_output[0] == '/' ? m_output : m_folder + m_output;
  const OutputPlace place = LocateOutput(m_folder, m_output);
  struct stat st{};
  // A directory counts as absent here, so it raises no question.
  const bool exists = ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  // An empty file holds nothing to lose; the build replaces it unasked.
  const bool notAPackage = exists && S_ISREG(st.st_mode) && st.st_size > 0 && !HasPackageTrailer(path);
  QString text;
  if (exists && place.outsideFolder) {
    // Someone else's project file may name any file: show where it really is.
    text = QStringLiteral("\"%1\" lies outside the project folder \"%2\"%3. Replace it with the package?")
               .arg(QString::fromStdString(place.resolved), QString::fromStdString(m_folder),
                    notAPackage ? QStringLiteral(", exists and is not a package") : QStringLiteral(" and exists"));
  } else if (notAPackage) {
    text = QStringLiteral("\"%1\" exists and is not a package. Replace it with the package?")
               .arg(QString::fromStdString(path));
  } else {
    return true;
  }
  // No is the default; the answer is both returned and kept for ReplaceConfirmed.
  m_replaceConfirmed = QMessageBox::question(parent, parent ? parent->windowTitle() : QString(), text,
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  return m_replaceConfirmed;
}

}  // namespace qorv::ui
