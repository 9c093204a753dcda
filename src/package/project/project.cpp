#include "package/project/project.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <unordered_map>

#include "package/names/display_path.h"
#include "package/project/project_file.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr std::string_view kKeyStartup = "STARTUP ";
constexpr std::string_view kKeyOutput = "OUTPUT ";
constexpr std::string_view kKeyType = "TYPE ";
constexpr std::string_view kKeyExclude = "EXCLUDE ";
constexpr std::string_view kTypeLibrary = "Library";
constexpr std::string_view kTypeApplication = "Application";

bool IsFolder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A Linux path relative to the working folder becomes absolute.
std::string FromWorkingFolder(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::string cwd(PATH_MAX, '\0');
  if (!::getcwd(cwd.data(), cwd.size())) return path;
  cwd.resize(cwd.find('\0'));
  return cwd + "/" + path;
}

BuildCheckResult Failed(BuildCheck check) {
  BuildCheckResult result;
  result.check = check;
  return result;
}

BuildCheckResult Unpackable(size_t row, size_t other = CSourceList::npos) {
  BuildCheckResult result = Failed(BuildCheck::UnpackableItem);
  result.row = row;
  result.other = other;
  return result;
}

}  // namespace

std::string CProject::ProjectFilePath() const { return Folder() + std::string(kProjectFileName); }

bool CProject::LoadSourceFolder(const CCanonicalPath& candidate) {
  CCanonicalPath folder = candidate;
  folder.AddTrailingSeparator();
  if (!folder.IsPosix() || !IsFolder(folder.Utf8())) return false;

  m_path = folder;
  m_strOutput.clear();
  m_kind = OutputKind::Application;
  m_list.SetPreferredStartup(std::string());
  m_list.Load(Folder());
  Result<std::vector<std::string>> lines = ReadProjectFile(ProjectFilePath());
  m_projectFileStatus = lines.status();
  ApplyProjectFile(lines ? *lines : std::vector<std::string>());
  UncheckOutputRows();
  return true;
}

void CProject::Rescan() {
  std::unordered_map<std::string, bool> marks;
  marks.reserve(m_list.RowCount());
  for (const SourceRow& row : m_list.Rows()) marks.emplace(row.realPath, row.checked);
  const std::string chosen = m_list.SelectedStartup();
  m_list.Load(Folder());
  {
    CSourceList::UpdateScope update(m_list);
    for (size_t i = 0; i < m_list.RowCount(); ++i) {
      if (const auto it = marks.find(m_list.Row(i).realPath); it != marks.end()) m_list.SetChecked(i, it->second);
    }
    UncheckOutputRows();
  }
  if (!chosen.empty()) m_list.SelectStartup(chosen);
}

void CProject::SetOutput(std::string output) {
  if (output == m_strOutput) return;
  m_strOutput = std::move(output);
  UncheckOutputRows();
}

std::vector<size_t> CProject::FindOutputRows() const {
  std::vector<size_t> rows;
  const std::string output = TrimWhiteSpace(m_strOutput);
  if (output.empty() || m_list.RowCount() == 0) return rows;
  // The output box is absolute or relative to the folder, as the build reads it.
  CCanonicalPath full = m_path;
  full.Combine(std::string_view(output));
  const std::string fullPath = full.Utf8();

  struct stat out{};
  if (::stat(fullPath.c_str(), &out) == 0) {
    if (!S_ISREG(out.st_mode)) return rows;
    // Only rows of the same size can be the same file; they alone are asked.
    const std::string folder = Folder();
    for (size_t i = 0; i < m_list.RowCount(); ++i) {
      const SourceRow& row = m_list.Row(i);
      if (row.folder || row.size != uint64_t(out.st_size)) continue;
      struct stat st{};
      if (::stat((folder + row.realPath).c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino)
        rows.push_back(i);
    }
    return rows;
  }
  // Not there yet: the row of the same path below the folder, if any.
  const std::string folder = Folder();
  if (fullPath.size() <= folder.size() || fullPath.compare(0, folder.size(), folder) != 0) return rows;
  const size_t row = m_list.FindRealPath(std::string_view(fullPath).substr(folder.size()));
  if (row != CSourceList::npos) rows.push_back(row);
  return rows;
}

void CProject::UncheckOutputRows() {
  for (size_t row : FindOutputRows()) m_list.SetChecked(row, false);
}

Result<CCanonicalPath> CProject::CommandLineCandidate(const std::string& argument) {
  // Leading blanks are dropped, as Combine drops them; everything after
  // that is a Linux path, and whether it exists is decided on exactly the
  // path that is then used.
  const size_t start = argument.find_first_not_of(' ');
  if (start == std::string::npos) return Status::Failure(argument, kErrorInvalidParameter, "no path given");
  CCanonicalPath candidate;
  candidate.CombinePosix(FromWorkingFolder(argument.substr(start)));
  struct stat st{};
  if (::stat(candidate.Utf8().c_str(), &st) != 0) {
    return Status::FromError(candidate.Utf8(), Win32ErrorFromErrno(errno));
  }
  if (S_ISDIR(st.st_mode))
    candidate.AddTrailingSeparator();
  else
    candidate.RemoveLastComponent(false);
  return candidate;
}

Status CProject::OpenCommandLine(const std::string& argument) {
  Result<CCanonicalPath> candidate = CommandLineCandidate(argument);
  if (!candidate) return std::move(candidate).error();
  if (LoadSourceFolder(*candidate)) return Status::Success(candidate->Utf8());
  return Status::Failure(candidate->Utf8(), kErrorDirectory, "not a folder");
}

void CProject::ApplyProjectFile(const std::vector<std::string>& lines) {
  // Many EXCLUDE lines update the startup-page list once.
  CSourceList::UpdateScope update(m_list);
  for (const std::string& line : lines) {
    if (StartsWithNoCaseAscii(line, kKeyStartup)) {
      std::string page = TrimWhiteSpace(std::string_view(line).substr(kKeyStartup.size()));
      m_list.SetPreferredStartup(page);
      m_list.SelectStartup(page);
    } else if (StartsWithNoCaseAscii(line, kKeyOutput)) {
      m_strOutput = TrimWhiteSpace(std::string_view(line).substr(kKeyOutput.size()));
    } else if (StartsWithNoCaseAscii(line, kKeyType)) {
      // A later TYPE line overrides an earlier one either way.
      const std::string type = TrimWhiteSpace(std::string_view(line).substr(kKeyType.size()));
      m_kind = EqualsNoCaseAscii(type, kTypeLibrary) ? OutputKind::Library : OutputKind::Application;
    } else if (StartsWithNoCaseAscii(line, kKeyExclude)) {
      // Whole Names only: a stale "EXCLUDE old" must not uncheck older.txt.
      // Every row of that Name is unchecked, so a case twin cannot slip in.
      const std::string name = ToLowerAscii(TrimWhiteSpace(std::string_view(line).substr(kKeyExclude.size())));
      const auto [first, last] = m_list.FindAll(name);
      for (size_t i = first; i < last; ++i) m_list.SetChecked(i, false);
    }
  }
}

BuildCheckResult CProject::CheckBeforeBuild() const {
  const std::vector<SourceRow>& rows = m_list.Rows();
  std::vector<std::string> excludes;
  size_t unchecked = 0;
  for (const SourceRow& row : rows) {
    if (row.checked) continue;
    ++unchecked;
    // A Name with a line break cannot be written as one line. Left out, the
    // row comes back checked at the next load and is refused there, since a
    // package cannot carry that name either.
    if (row.name.find_first_of("\r\n") == std::string::npos) excludes.push_back(std::string(kKeyExclude) + row.name);
  }
  if (unchecked == rows.size()) {
    // A folder that could not be read says so rather than asking for one.
    if (rows.empty() && m_list.LoadError()) {
      return Failed(BuildCheck::UnreadableFolder);
    }
    return Failed(BuildCheck::NoSourceFolder);
  }

  const std::string output = TrimWhiteSpace(m_strOutput);
  if (output.empty()) return Failed(BuildCheck::NoOutputFile);

  std::string startup;
  if (!IsLibrary()) {
    startup = m_list.SelectedStartup();
    if (startup.empty()) return Failed(BuildCheck::NoStartup);
  }

  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].checked && !rows[i].problems.empty()) return Unpackable(i);
  }
  // Only twins that are both checked conflict: unchecking one settles it.
  size_t first = 0;
  if (const size_t twin = m_list.FindCheckedTwin(&first); twin != CSourceList::npos) return Unpackable(first, twin);

  BuildCheckResult result;
  result.lines.reserve(excludes.size() + 3);
  result.lines.push_back(std::string(kKeyOutput) + output);
  if (!IsLibrary()) result.lines.push_back(std::string(kKeyStartup) + startup);
  result.lines.push_back(std::string(kKeyType) + std::string(IsLibrary() ? kTypeLibrary : kTypeApplication));
  for (std::string& line : excludes) result.lines.push_back(std::move(line));
  return result;
}

Status CProject::SaveProjectFile(const std::vector<std::string>& lines) const {
  return WriteProjectFile(ProjectFilePath(), lines);
}

}  // namespace qorv
