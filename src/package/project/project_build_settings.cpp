/*
 * Adapts a loaded CProject to the IBuildSettings interface that the build reads. Each method
 * forwards to the project or its source list. Row copies one SourceRow into a BuildRow and words
 * its problems through the callback given at construction.
 */
#include "package/project/project_build_settings.h"

namespace qorv {

std::string CProjectBuildSettings::Folder() {
  std::string folder = m_project.Folder();
  // Callers append names straight after the folder, so it always ends in '/'. An empty folder
  // gives "/".
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string CProjectBuildSettings::OutputName() { return m_project.Output(); }

bool CProjectBuildSettings::IsLibrary() { return m_project.IsLibrary(); }

bool CProjectBuildSettings::IsApplication() { return m_project.IsApplication(); }

std::string CProjectBuildSettings::StartupPage() { return m_project.SelectedStartup(); }

size_t CProjectBuildSettings::RowCount() { return m_project.List().RowCount(); }

BuildRow CProjectBuildSettings::Row(size_t index) {
  const SourceRow& row = m_project.List().Row(index);
  BuildRow out;
  out.checked = row.checked;
  out.name = row.name;
  out.folder = row.folder;
  out.realPath = row.realPath;
  if (!row.problems.empty()) out.problem = m_problemWords(row);
  return out;
}

}  // namespace qorv
