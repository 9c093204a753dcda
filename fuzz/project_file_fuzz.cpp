// libFuzzer target: any bytes as the project file "tarvel.dwf" of a small
// folder. Loading it and the checks before a build must not crash; when the
// checks pass, the lines they produce, saved and loaded again, must pass
// with the very same lines (what Build saves is what the next load reads).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "package/names/canonical_path.h"
#include "package/project/project.h"
#include "package/project/project_file.h"

using qorv::fuzz::Require;

namespace {

const std::string& ProjectFolder() {
  static const std::string folder = [] {
    const std::string f = qorv::fuzz::ScratchFolder() + "/project";
    ::mkdir(f.c_str(), 0777);
    ::mkdir((f + "/images").c_str(), 0777);
    for (const char* name : {"main.tvx", "Other.TVX", "readme.txt", "images/logo.gif"}) {
      qorv::fuzz::WriteBytes(f + "/" + name, "x");
    }
    return f;
  }();
  return folder;
}

qorv::BuildCheckResult Load(qorv::CProject& project) {
  qorv::CCanonicalPath path;
  path.Combine(std::string_view(ProjectFolder()));
  Require(project.LoadSourceFolder(path), "the scratch project folder loads");
  return project.CheckBeforeBuild();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string dwf = ProjectFolder() + "/tarvel.dwf";
  qorv::fuzz::WriteBytes(dwf, bytes);

  qorv::CProject project;
  const qorv::BuildCheckResult first = Load(project);
  if (!first.Passed()) return 0;

  Require(qorv::WriteProjectFile(dwf, first.lines).ok(), "the checked lines can be saved");
  qorv::CProject again;
  const qorv::BuildCheckResult second = Load(again);
  Require(second.Passed(), "a saved project passes its checks again");
  Require(second.lines == first.lines, "a saved project loads back to the same lines");
  return 0;
}
