#include "cli/build_own_files.h"

#include <filesystem>

#include "package/build/output_place.h"
#include "package/signing/signing_files.h"

namespace qorv::cli {
namespace {

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

std::string BuildOwnFiles::Below(const std::string& folder, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path rel = fs::path(path).lexically_normal().lexically_relative(fs::path(folder).lexically_normal());
  if (rel.empty() || *rel.begin() == ".." || rel == ".") return {};
  return rel.string();
}

void BuildOwnFiles::AddPackage(const std::string& rel) {
  if (rel.empty()) return;
  m_names.insert(rel);
  m_names.insert(minisign::SignaturePathFor(rel));
}

void BuildOwnFiles::Record(const std::string& folder, const std::string& output, const std::string& projectFile,
                           const struct stat* saved) {
  m_names.clear();
  if (!output.empty()) {
    const std::string named = output[0] == '/' ? output : folder + output;
    AddPackage(Below(folder, named));
    // The file really replaced, links followed, against the folder resolved
    // the same way: the watch reports names as the folder's tree has them.
    std::error_code ignored;
    const std::string realFolder = std::filesystem::weakly_canonical(folder, ignored).string();
    if (const OutputPlace place = LocateOutput(folder, output); !place.outsideFolder && !realFolder.empty())
      AddPackage(Below(realFolder, place.resolved));
  }
  m_projectPath = saved ? projectFile : std::string();
  m_projectRel = saved ? Below(folder, projectFile) : std::string();
  if (saved) m_project = *saved;
}

bool BuildOwnFiles::Owns(const std::string& rel) const {
  if (m_names.contains(rel)) return true;
  if (rel != m_projectRel || m_projectRel.empty()) return false;
  // The project file is the user's as much as the build's: an event is the
  // build's own only while the file is still exactly as the build wrote it.
  struct stat now{};
  return ::stat(m_projectPath.c_str(), &now) == 0 && SameState(now, m_project);
}

}  // namespace qorv::cli
