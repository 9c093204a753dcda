#include "package/project/source_list.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <set>
#include <unordered_map>
#include <utility>

#include "package/names/name_characters.h"
#include "package/names/wildcard.h"
#include "platform/folder_listing.h"
#include "platform/unicode.h"

namespace qorv {
namespace {

constexpr std::string_view kStartupExtension = ".tvx";
constexpr std::string_view kDefaultStartup = "main.tvx";

// The fixed extension tables behind the filter presets. The labels are only
// shown; the tables are never parsed out of them.
struct FilterPreset {
  const char* label;
  std::vector<std::string_view> extensions;
};

const std::array<FilterPreset, CSourceList::kPresetCount>& Presets() {
  static const std::array<FilterPreset, CSourceList::kPresetCount> presets{{
      {"Backup File(*.bak)", {".bak"}},
      {"Compressed File(*.rar;*.zip;*.cab;*.arj;*.lzh;*.ace;*.tar;*.gzip)",
       {".rar", ".zip", ".cab", ".arj", ".lzh", ".ace", ".tar", ".gzip"}},
      {"Database File(*.mdb;*.db;*.dbf;*.mdf;*.ldf)", {".mdb", ".db", ".dbf", ".mdf", ".ldf"}},
      {"Executable File(*.exe;*.com;*.dll;*.ocx;*.sys)", {".exe", ".com", ".dll", ".ocx", ".sys"}},
      {"Media File(*.mp3;*.wav;*.mid;*.mpeg;*.mpg;*.avi;*.rm;*.ram;*.mov)",
       {".mp3", ".wav", ".mid", ".mpeg", ".mpg", ".avi", ".rm", ".ram", ".mov"}},
  }};
  return presets;
}

// Name of a row: the real relative path, lower case, '\'-separated.
std::string NameFromRealPath(std::string_view realPath) {
  std::string name = ToLowerAscii(realPath);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

bool NameLess(const SourceRow& a, const SourceRow& b) {
  const int order = CompareNoCaseAscii(a.name, b.name);
  if (order != 0) return order < 0;
  return a.realPath < b.realPath;  // equal Names (a problem anyway) in a fixed order
}

void AddProblem(SourceRow& row, RowProblem::Kind kind, int err = 0) { row.problems.push_back({kind, err}); }

// One folder entry as the directory gives it.
struct Entry {
  std::string name;
  unsigned char type;
};

// A folder waiting to be entered.
struct PendingFolder {
  std::string realPath;  // relative, '/'-separated; empty for the top folder
  dev_t dev;
  ino_t ino;
  size_t row;  // its row before the sort; npos for the top folder
};

}  // namespace

std::string_view SourceRow::FileName() const {
  const size_t slash = realPath.rfind('/');
  return slash == std::string::npos ? std::string_view(realPath) : std::string_view(realPath).substr(slash + 1);
}

const char* CSourceList::PresetLabel(int presetIndex) {
  if (presetIndex < 0 || presetIndex >= kPresetCount) return "";
  return Presets()[size_t(presetIndex)].label;
}

bool CSourceList::IsStartupCandidate(const SourceRow& row) {
  const std::string_view name = row.name;
  return !row.folder && !name.empty() && name.find('\\') == std::string_view::npos &&
         name.size() >= kStartupExtension.size() &&
         name.substr(name.size() - kStartupExtension.size()) == kStartupExtension;
}

void CSourceList::Clear() {
  m_startupStale = false;
  m_rows.clear();
  m_parents.clear();
  m_below.clear();
  m_loadError = {};
  m_startupPages.clear();
  m_startupSelection = -1;
  if (m_observer) {
    m_observer->RowsReset();
    m_observer->StartupListChanged();
  }
}

void CSourceList::Load(const std::string& folder) {
  m_startupStale = false;
  m_rows.clear();
  m_startupPages.clear();
  m_startupSelection = -1;

  m_loadError = {};
  Scan(folder.empty() || folder.back() != '/' ? folder + "/" : folder);
  // One sort after the walk: the row order is the order of the Names.
  std::sort(m_rows.begin(), m_rows.end(), NameLess);
  MarkProblems();

  for (SourceRow& row : m_rows) row.checked = row.name != kProjectFileName;
  LinkParents();
  RebuildStartupList();
  Reselect();

  if (m_observer) {
    m_observer->RowsReset();
    m_observer->StartupListChanged();
  }
}

// Walks the folder without recursion, one open folder at a time. Folders are
// entered at most once (by device and inode), so link loops end. Folders in
// the tree itself are entered before any folder reached through a link: a
// folder that is both in the tree and the target of a link is listed with
// its content under its own name, and the link shows as an empty folder.
void CSourceList::Scan(const std::string& folder) {
  struct stat top{};
  const int statError = ::stat(folder.c_str(), &top) != 0 ? errno : S_ISDIR(top.st_mode) ? 0 : ENOTDIR;
  if (statError != 0) {
    m_loadError = {folder, statError};
    return;
  }

  std::set<std::pair<dev_t, ino_t>> entered;
  std::vector<PendingFolder> inTree{{std::string(), top.st_dev, top.st_ino, npos}};
  std::vector<PendingFolder> throughLinks;

  while (!inTree.empty() || !throughLinks.empty()) {
    std::vector<PendingFolder>& stack = inTree.empty() ? throughLinks : inTree;
    PendingFolder current = std::move(stack.back());
    stack.pop_back();
    if (!entered.insert({current.dev, current.ino}).second) continue;

    const std::string path = current.realPath.empty() ? folder : folder + current.realPath + "/";
    FolderListing listing(path);
    if (!listing.IsOpen()) {
      // Never dropped in silence: the folder's row carries the reason, so a
      // build refuses it while it is checked; the top folder reports it.
      const int err = errno;
      if (current.row == npos)
        m_loadError = {folder, err};
      else
        AddProblem(m_rows[current.row], RowProblem::kContentUnreadable, err);
      continue;
    }
    std::vector<Entry> entries;
    while (const dirent* e = listing.Next()) {
      if (e->d_name[0] == '.') continue;  // hidden
      entries.push_back({e->d_name, e->d_type});
    }
    // A fixed walk order, so that which of two ways to one folder is entered
    // does not depend on the file system.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    std::vector<PendingFolder> subInTree, subThroughLinks;
    const int fd = listing.Fd();
    for (const Entry& entry : entries) {
      SourceRow row;
      row.realPath = current.realPath.empty() ? entry.name : current.realPath + "/" + entry.name;
      struct stat st{};
      if (::fstatat(fd, entry.name.c_str(), &st, 0) != 0) {
        // Listed with the reason, never left out: a link whose target is
        // gone (or loops), or an item the folder's rights hide.
        const int err = errno;
        struct stat link{};
        if (::fstatat(fd, entry.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
          row.mtime = link.st_mtime;
          AddProblem(row, RowProblem::kDanglingLink);
        } else {
          row.folder = entry.type == DT_DIR;
          AddProblem(row, RowProblem::kCannotLookAt, err);
        }
      } else {
        row.folder = S_ISDIR(st.st_mode);
        row.size = row.folder ? 0 : uint64_t(st.st_size);
        row.mtime = st.st_mtime;
        if (!row.folder && !S_ISREG(st.st_mode)) AddProblem(row, RowProblem::kNotRegular);
      }
      row.name = NameFromRealPath(row.realPath);
      if (row.folder && row.problems.empty()) {
        bool isLink = entry.type == DT_LNK;
        if (entry.type == DT_UNKNOWN) {
          struct stat link{};
          isLink = ::fstatat(fd, entry.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        }
        (isLink ? subThroughLinks : subInTree).push_back({row.realPath, st.st_dev, st.st_ino, m_rows.size()});
      }
      m_rows.push_back(std::move(row));
    }
    // Stacks pop from the back: push in reverse to enter in name order.
    inTree.insert(inTree.end(), std::make_move_iterator(subInTree.rbegin()), std::make_move_iterator(subInTree.rend()));
    throughLinks.insert(throughLinks.end(), std::make_move_iterator(subThroughLinks.rbegin()),
                        std::make_move_iterator(subThroughLinks.rend()));
  }
}

// Names that a package cannot carry faithfully. Such rows stay listed; the
// checks before a build refuse them while they are checked.
void CSourceList::MarkProblems() {
  for (SourceRow& row : m_rows) {
    if (row.realPath.find('\\') != std::string::npos) AddProblem(row, RowProblem::kBackslash);
    if (!IsValidUtf8(row.realPath)) AddProblem(row, RowProblem::kNotUtf8);
    if (row.realPath.find_first_of("\r\n") != std::string::npos) {
      AddProblem(row, RowProblem::kLineBreak);
    } else if (HoldsControlCharacter(row.realPath)) {
      // Extraction refuses these, and they would send terminal escapes wherever the name is shown.
      AddProblem(row, RowProblem::kControlCharacter);
    }
  }
}

size_t CSourceList::FindCheckedTwin(size_t* first) const {
  // Twins are told apart by full Unicode simple case folding, as a reader
  // that ignores case compares them, though Names fold only A-Z.
  std::unordered_map<std::string, size_t> seen;
  seen.reserve(m_rows.size());
  for (size_t i = 0; i < m_rows.size(); ++i) {
    if (!m_rows[i].checked) continue;
    const auto [it, inserted] = seen.emplace(FoldCaseSimple(m_rows[i].name), i);
    if (!inserted) {
      if (first) *first = it->second;
      return i;
    }
  }
  return npos;
}

size_t CSourceList::Find(std::string_view name) const {
  const auto [first, last] = FindAll(name);
  return first == last ? npos : first;
}

size_t CSourceList::FindRealPath(std::string_view realPath) const {
  const auto [first, last] = FindAll(NameFromRealPath(realPath));
  for (size_t i = first; i < last; ++i)
    if (m_rows[i].realPath == realPath) return i;
  return npos;
}

std::pair<size_t, size_t> CSourceList::FindAll(std::string_view name) const {
  const auto lower = std::lower_bound(m_rows.begin(), m_rows.end(), name, [](const SourceRow& row, std::string_view n) {
    return CompareNoCaseAscii(row.name, n) < 0;
  });
  auto upper = lower;
  while (upper != m_rows.end() && CompareNoCaseAscii(upper->name, name) == 0) ++upper;
  return {size_t(lower - m_rows.begin()), size_t(upper - m_rows.begin())};
}

// Finds each row's folder row by its real path, then counts every row into
// the folders above it: rows times depth, once per load.
void CSourceList::LinkParents() {
  m_parents.assign(m_rows.size(), npos);
  m_below.assign(m_rows.size(), BelowCount{});
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const std::string& path = m_rows[i].realPath;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) m_parents[i] = FindRealPath(std::string_view(path).substr(0, slash));
    for (size_t up = m_parents[i]; up != npos; up = m_parents[up]) {
      ++m_below[up].rows;
      if (m_rows[i].checked) ++m_below[up].checked;
    }
  }
}

CheckState CSourceList::RowCheckState(size_t index) const {
  if (index >= m_rows.size()) return CheckState::Unchecked;
  const bool own = m_rows[index].checked;
  if (index < m_below.size()) {
    const BelowCount& below = m_below[index];
    const size_t expected = own ? below.rows : 0;
    if (below.checked != expected) return CheckState::Partial;
  }
  return own ? CheckState::Checked : CheckState::Unchecked;
}

void CSourceList::SetChecked(size_t index, bool checked) {
  if (index >= m_rows.size() || m_rows[index].checked == checked) return;
  const CheckState before = RowCheckState(index);
  m_rows[index].checked = checked;
  if (m_observer && RowCheckState(index) != before) m_observer->CheckChanged(index);
  CountBelow(index, checked);
  UpdateStartupList(index);
}

// Moves a row's changed mark into the counts of the folders above it and
// tells the view of each folder whose state that changes.
void CSourceList::CountBelow(size_t index, bool checkedNow) {
  for (size_t up = ParentRow(index); up != npos; up = ParentRow(up)) {
    const CheckState before = RowCheckState(up);
    if (checkedNow)
      ++m_below[up].checked;
    else
      --m_below[up].checked;
    if (m_observer && RowCheckState(up) != before) m_observer->CheckChanged(up);
  }
}

// The rows below a folder follow it in Name order, all beginning with the
// folder's Name and a '\'; a case twin's content shares that start, so the
// real path tells them apart.
void CSourceList::SetCheckedBelow(size_t index, bool checked) {
  if (index >= m_rows.size()) return;
  UpdateScope update(*this);
  SetChecked(index, checked);
  if (!m_rows[index].folder) return;
  const std::string namePrefix = m_rows[index].name + '\\';
  const std::string pathPrefix = m_rows[index].realPath + '/';
  auto it = std::lower_bound(m_rows.begin(), m_rows.end(), std::string_view(namePrefix),
                             [](const SourceRow& row, std::string_view n) { return CompareNoCaseAscii(row.name, n) < 0; });
  for (; it != m_rows.end() && StartsWithNoCaseAscii(it->name, namePrefix); ++it) {
    if (it->realPath.compare(0, pathPrefix.size(), pathPrefix) == 0) SetChecked(size_t(it - m_rows.begin()), checked);
  }
}

// Keeps the startup-page list in step with a row whose mark just changed.
// Entries are looked up by whole Name, ignoring case.
void CSourceList::UpdateStartupList(size_t index) {
  const SourceRow& row = m_rows[index];
  if (!IsStartupCandidate(row)) return;
  if (m_updateDepth > 0) {
    m_startupStale = true;
    return;
  }
  const size_t pos = FindStartup(row.name);
  if (row.checked && pos == npos) {
    const auto at = std::lower_bound(m_startupPages.begin(), m_startupPages.end(), row.name,
                                     [](const std::string& a, const std::string& b) { return CompareNoCaseAscii(a, b) < 0; });
    m_startupPages.insert(at, row.name);
  } else if (!row.checked && pos != npos) {
    // Another row of the same Name (a case twin) may still be checked.
    const auto [first, last] = FindAll(row.name);
    bool stillChecked = false;
    for (size_t k = first; k < last; ++k) stillChecked = stillChecked || m_rows[k].checked;
    if (!stillChecked) m_startupPages.erase(m_startupPages.begin() + std::ptrdiff_t(pos));
  }
  Reselect();
  if (m_observer) m_observer->StartupListChanged();
}

// The Names of the checked candidates. Rows are sorted, so they arrive in
// order and equal Names side by side.
void CSourceList::RebuildStartupList() {
  m_startupPages.clear();
  for (const SourceRow& row : m_rows) {
    if (row.checked && IsStartupCandidate(row) && (m_startupPages.empty() || m_startupPages.back() != row.name))
      m_startupPages.push_back(row.name);
  }
}

void CSourceList::FlushStartupList() {
  if (!m_startupStale) return;
  m_startupStale = false;
  RebuildStartupList();
  Reselect();
  if (m_observer) m_observer->StartupListChanged();
}

void CSourceList::SetPreferredStartup(std::string page) {
  FlushStartupList();
  m_strStartup = std::move(page);
}

void CSourceList::EndUpdate() {
  if (m_updateDepth > 0 && --m_updateDepth == 0) FlushStartupList();
}

// The project's page wins over "main.tvx", which wins over the first page.
void CSourceList::Reselect() {
  m_startupSelection = m_startupPages.empty() ? -1 : 0;
  if (const size_t main = FindStartup(kDefaultStartup); main != npos) m_startupSelection = int(main);
  if (!m_strStartup.empty()) {
    if (const size_t chosen = FindStartup(m_strStartup); chosen != npos) m_startupSelection = int(chosen);
  }
}

size_t CSourceList::FindStartup(std::string_view page) const {
  const auto it = std::lower_bound(m_startupPages.begin(), m_startupPages.end(), page,
                                   [](const std::string& a, std::string_view b) { return CompareNoCaseAscii(a, b) < 0; });
  if (it == m_startupPages.end() || CompareNoCaseAscii(*it, page) != 0) return npos;
  return size_t(it - m_startupPages.begin());
}

std::string CSourceList::SelectedStartup() const {
  return m_startupSelection < 0 ? std::string() : m_startupPages[size_t(m_startupSelection)];
}

bool CSourceList::SelectStartup(std::string_view page) {
  FlushStartupList();
  const size_t pos = FindStartup(page);
  if (pos == npos) return false;
  SelectStartupIndex(int(pos));
  return true;
}

void CSourceList::SelectStartupIndex(int index) {
  FlushStartupList();
  if (index < -1 || index >= int(m_startupPages.size()) || index == m_startupSelection) return;
  m_startupSelection = index;
  if (m_observer) m_observer->StartupListChanged();
}

void CSourceList::ApplyFilter(int presetIndex, std::string_view pattern, bool include) {
  if (presetIndex >= 0)
    ApplyPreset(presetIndex, include);
  else
    ApplyPattern(pattern, include);
}

// A row matches a preset when its whole Name ends in one of the extensions,
// as bytes; a folder named clips.avi matches too.
void CSourceList::ApplyPreset(int presetIndex, bool include) {
  if (presetIndex < 0 || presetIndex >= kPresetCount) return;
  UpdateScope update(*this);
  const auto& extensions = Presets()[size_t(presetIndex)].extensions;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const std::string_view name = m_rows[i].name;
    for (const std::string_view ext : extensions) {
      if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext) {
        SetChecked(i, include);
        break;
      }
    }
  }
}

// A typed pattern is matched against the last part of each Name.
void CSourceList::ApplyPattern(std::string_view pattern, bool include) {
  UpdateScope update(*this);
  for (size_t i = 0; i < m_rows.size(); ++i) {
    std::string_view name = m_rows[i].name;
    if (const size_t sep = name.rfind('\\'); sep != std::string_view::npos) name = name.substr(sep + 1);
    if (MatchWildcard(name, pattern)) SetChecked(i, include);
  }
}

}  // namespace qorv
