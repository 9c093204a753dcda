// The files a build writes inside the folder it packs, which a watch of that
// folder must not take for changes: the package (and, for a link, the file
// it leads to), the package's signature, and the project file as --save
// wrote it. The temporary and lock files beside the package (.NAME.tmp-*,
// .NAME.lock) and the project file's own temporary file are hidden, and the
// watch never reports hidden names at all.
#pragma once

#include <sys/stat.h>

#include <set>
#include <string>

namespace qorv::cli {

class BuildOwnFiles {
 public:
  // folder is the project folder (ending in '/'); output the package as
  // the build names it (absolute, or relative to folder); projectFile the
  // full path of the project file and saved its state just after the build
  // wrote it, null when the build did not write it.
  void Record(const std::string& folder, const std::string& output, const std::string& projectFile,
              const struct stat* saved);

  // True when the change at rel (relative to the folder) is the build's own.
  bool Owns(const std::string& rel) const;

 private:
  // rel of path below folder, lexically; empty when path is not below it.
  static std::string Below(const std::string& folder, const std::string& path);
  void AddPackage(const std::string& rel);

  std::set<std::string> m_names;
  std::string m_projectRel, m_projectPath;  // empty when the build did not write it
  struct stat m_project{};
};

}  // namespace qorv::cli
