// The build settings of a loaded project, for the build worker.
#pragma once

#include "package/build/build_settings.h"
#include "package/project/project.h"

namespace qorv {

// Reads straight from the project; the project must not change while a
// build runs (qorv-pack builds after loading; the wizard is blocked).
class CProjectBuildSettings : public IBuildSettings {
 public:
  explicit CProjectBuildSettings(const CProject& project) : m_project(project) {}

  std::string Folder() override;
  std::string OutputName() override;
  bool IsLibrary() override;
  bool IsApplication() override;
  std::string StartupPage() override;
  size_t RowCount() override;
  BuildRow Row(size_t index) override;

 private:
  const CProject& m_project;
};

}  // namespace qorv
