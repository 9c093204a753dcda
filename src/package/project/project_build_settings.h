// The build settings of a loaded project, for the build worker.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "package/build/build_settings.h"
#include "package/project/project.h"

namespace qorv {

// Reads straight from the project; the project must not change while a
// build runs (qorv-pack builds after loading; the wizard is blocked).
class CProjectBuildSettings : public IBuildSettings {
 public:
  // The words for a row's problems in the build log: the front end's.
  using ProblemWords = std::function<std::string(const SourceRow& row)>;

  CProjectBuildSettings(const CProject& project, ProblemWords problemWords)
      : m_project(project), m_problemWords(std::move(problemWords)) {}

  std::string Folder() override;
  std::string OutputName() override;
  bool IsLibrary() override;
  bool IsApplication() override;
  std::string StartupPage() override;
  size_t RowCount() override;
  BuildRow Row(size_t index) override;

 private:
  const CProject& m_project;
  ProblemWords m_problemWords;
};

}  // namespace qorv
