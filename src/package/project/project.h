// One project as the wizard and qorv-pack hold it: the source folder, its
// rows, the output file, the output kind and the startup page; loading a
// folder with its project file, and the checks and lines before a build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "package/names/canonical_path.h"
#include "package/project/source_list.h"
#include "platform/result.h"
#include "platform/status.h"

namespace qorv {

enum class OutputKind { Application, Library };

enum class BuildCheck {
  Ok,
  NoSourceFolder,  // no rows, or every row unchecked
  NoOutputFile,    // the output text is empty
  NoStartup,       // an Application without a selected startup page
  UnpackableItem,  // a checked row whose name a package cannot carry
  UnreadableFolder,  // the source folder itself could not be read (CSourceList::LoadError says why)
};

// Which check failed and where; the front ends word it and point at it.
struct BuildCheckResult {
  BuildCheck check = BuildCheck::Ok;
  // For UnpackableItem: the row to show. Its problems say why, unless
  // other is set.
  size_t row = CSourceList::npos;
  // For UnpackableItem of a case twin: the other checked row whose Name
  // equals row's when case is ignored.
  size_t other = CSourceList::npos;
  // When all passed: the project-file lines to write.
  std::vector<std::string> lines;

  bool Passed() const { return check == BuildCheck::Ok; }
};

class CProject {
 public:
  CProject() = default;
  CProject(const CProject&) = delete;
  CProject& operator=(const CProject&) = delete;

  // The current source folder (m_path); "/" until a folder is loaded, then
  // always ending with a separator.
  const CCanonicalPath& Path() const { return m_path; }
  // m_path as UTF-8.
  std::string Folder() const { return m_path.Utf8(); }
  // The folder followed by "tarvel.dwf".
  std::string ProjectFilePath() const;

  CSourceList& List() { return m_list; }
  const CSourceList& List() const { return m_list; }

  // Makes an existing folder current: resets output, kind and startup page,
  // scans the folder and applies its project file. A candidate that is not
  // an existing folder (or not a POSIX path) changes nothing; returns false.
  bool LoadSourceFolder(const CCanonicalPath& candidate);
  // Scans the loaded folder again (after a build, so that its output shows
  // up) without loading the project file: rows that were listed keep their
  // marks, new rows get the marks a load gives them, the output file's rows
  // are unchecked and the chosen startup page stays chosen.
  void Rescan();
  // The problem with the project file at the last load (success when it was
  // read or is missing). The load goes on as if the file were empty.
  const Status& ProjectFileStatus() const { return m_projectFileStatus; }

  // The folder a command-line argument stands for: an existing folder is
  // that folder, an existing file stands for the folder that holds it.
  // Leading blanks are dropped; the rest is a Linux path (relative ones
  // count from the working folder). A path that names nothing gives no
  // folder but the system's reason.
  static Result<CCanonicalPath> CommandLineCandidate(const std::string& argument);
  // LoadSourceFolder of CommandLineCandidate(argument); the reason when
  // there is no such folder.
  Status OpenCommandLine(const std::string& argument);

  // Sets the project from project-file lines: STARTUP, OUTPUT, TYPE and
  // EXCLUDE, keys ignoring case; other lines are ignored. An EXCLUDE line
  // unchecks the rows whose Name equals its value, ignoring case.
  void ApplyProjectFile(const std::vector<std::string>& lines);

  const std::string& Output() const { return m_strOutput; }
  // A new output name unchecks the row of that file, so a rebuild never
  // packs the previous package (or one package inside another).
  void SetOutput(std::string output);
  // The rows that are the output file: the same device and inode when the
  // file exists, else the row of the same path below the folder.
  std::vector<size_t> FindOutputRows() const;
  OutputKind Kind() const { return m_kind; }
  void SetKind(OutputKind kind) { m_kind = kind; }
  bool IsLibrary() const { return m_kind == OutputKind::Library; }
  bool IsApplication() const { return m_kind == OutputKind::Application; }

  // The startup page the project file named (m_strStartup); empty when none.
  const std::string& Startup() const { return m_list.PreferredStartup(); }
  // Selects a page of the startup-page list (whole name, ignoring case).
  // False, and nothing changes, when the list does not hold it.
  bool SelectStartup(std::string_view page) { return m_list.SelectStartup(page); }
  std::string SelectedStartup() const { return m_list.SelectedStartup(); }

  // The checks before a build, in order; on success the lines that Build
  // writes to the project file: OUTPUT, STARTUP (Application only), TYPE,
  // then one EXCLUDE per unchecked row in list order.
  BuildCheckResult CheckBeforeBuild() const;
  // WriteProjectFile of the lines to ProjectFilePath().
  Status SaveProjectFile(const std::vector<std::string>& lines) const;

 private:
  void UncheckOutputRows();

  CCanonicalPath m_path;
  CSourceList m_list;
  std::string m_strOutput;
  OutputKind m_kind = OutputKind::Application;
  Status m_projectFileStatus;
};

}  // namespace qorv
