// The list of source items that a build takes: one row per file and folder
// below the project folder, with its check mark, the file-type filter that
// changes the marks, and the list of startup-page candidates that follows
// them. The wizard shows it through an item model (see ISourceListObserver);
// qorv-pack uses it directly, so both agree row for row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

// One reason a row cannot be packed faithfully. The list says what is
// wrong; the front ends word it (app/check_texts.h).
struct RowProblem {
  enum Kind {
    kContentUnreadable,  // a folder whose content cannot be listed; err says why
    kCannotLookAt,       // the item cannot be looked at; err says why
    kDanglingLink,       // a symbolic link whose target cannot be reached
    kNotRegular,         // neither a regular file nor a folder
    kBackslash,          // its path holds a backslash, which a package reads as a separator
    kNotUtf8,            // its path is not valid UTF-8
    kLineBreak,          // its path holds a line break
    kControlCharacter,   // its path holds another control character
  };
  Kind kind;
  int err = 0;  // the errno of the first two kinds

  bool operator==(const RowProblem&) const = default;
};

// Why the top folder could not be read at a Load: which folder and the
// errno; err is 0 when it was read.
struct FolderReadError {
  std::string folder;
  int err = 0;

  explicit operator bool() const { return err != 0; }
};

struct SourceRow {
  std::string name;      // Name: relative, lower case, '\'-separated; the key of the list
  std::string realPath;  // relative path on disk: original case, '/'-separated
  bool folder = false;
  uint64_t size = 0;     // bytes; 0 for folders
  time_t mtime = 0;      // last write
  bool checked = false;
  // Why the row cannot be packed faithfully, in the order found; empty
  // when it can.
  std::vector<RowProblem> problems;

  // The item's own name as the file system gives it (last part of realPath).
  std::string_view FileName() const;
};

// Lets a view follow the list without rescanning. Calls come from whatever
// changes the list, synchronously, after the change.
class ISourceListObserver {
 public:
  virtual ~ISourceListObserver() = default;
  // All rows were replaced (a folder was loaded or the list cleared).
  virtual void RowsReset() {}
  // A row's CheckState changed: its own mark, or for a folder what the
  // rows below it hold.
  virtual void CheckChanged(size_t /*row*/) {}
  // Entries or the selection of the startup-page list changed.
  virtual void StartupListChanged() {}
};

// How a row's mark shows: a folder whose own mark and the marks of the rows
// below it (at any depth) are not all the same is Partial.
enum class CheckState { Unchecked, Checked, Partial };

// The project file. The row of that Name in the top folder starts unchecked.
inline constexpr std::string_view kProjectFileName = "tarvel.dwf";

class CSourceList {
 public:
  static constexpr size_t npos = size_t(-1);
  static constexpr int kPresetCount = 5;

  CSourceList() = default;
  CSourceList(const CSourceList&) = delete;
  CSourceList& operator=(const CSourceList&) = delete;

  void SetObserver(ISourceListObserver* observer) { m_observer = observer; }

  // Empties the rows and the startup-page list.
  void Clear();
  // Scans folder (absolute; a '/' is added when it lacks one), sorts the rows by Name, checks
  // every row but the top-level "tarvel.dwf", fills the startup-page list and
  // selects its default page ("main.tvx" when listed, else the first).
  // A folder that cannot be read adds no rows and says why in LoadError();
  // a sub-folder that cannot be read is listed with that problem.
  void Load(const std::string& folder);
  // Why the top folder could not be read at the last Load; false when it was.
  const FolderReadError& LoadError() const { return m_loadError; }

  size_t RowCount() const { return m_rows.size(); }
  const SourceRow& Row(size_t index) const { return m_rows[index]; }
  const std::vector<SourceRow>& Rows() const { return m_rows; }

  // The first row whose Name equals name ignoring case, or npos.
  size_t Find(std::string_view name) const;
  // All rows with that Name: [first, last). Empty when there is none.
  std::pair<size_t, size_t> FindAll(std::string_view name) const;
  // The row of that real relative path (exact case), or npos.
  size_t FindRealPath(std::string_view realPath) const;

  // A checked row whose Name equals that of an earlier checked row under
  // Unicode simple case folding (a case twin), or npos; *first gets the
  // earlier row. Unchecked rows never conflict.
  size_t FindCheckedTwin(size_t* first = nullptr) const;

  // Sets a row's mark; the startup-page list follows.
  void SetChecked(size_t index, bool checked);
  // Sets a row's mark and, for a folder, the mark of every row below it, as
  // a click on a folder's check box does. Marks stay per row: project files
  // and the checks before a build still see each row on its own.
  void SetCheckedBelow(size_t index, bool checked);
  CheckState RowCheckState(size_t index) const;
  // The folder row a row lies in, or npos for a row of the top folder.
  size_t ParentRow(size_t index) const { return index < m_parents.size() ? m_parents[index] : npos; }

  // Marks set while an update is open change the startup-page list once,
  // when the outermost update ends (or a page is selected), instead of once
  // per row. The result is the same as row by row.
  void BeginUpdate() { ++m_updateDepth; }
  void EndUpdate();
  class UpdateScope {
   public:
    explicit UpdateScope(CSourceList& list) : m_list(list) { m_list.BeginUpdate(); }
    ~UpdateScope() { m_list.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

   private:
    CSourceList& m_list;
  };

  // The filter box: presetIndex 0..4 picks a preset, -1 means the typed
  // pattern. Rows that match get the mark include; others keep theirs.
  void ApplyFilter(int presetIndex, std::string_view pattern, bool include);
  void ApplyPreset(int presetIndex, bool include);
  void ApplyPattern(std::string_view pattern, bool include);
  static const char* PresetLabel(int presetIndex);

  // Startup-page list: Names of the checked rows of the top folder that end
  // in ".tvx", sorted. While an update is open it may lag behind the marks.
  const std::vector<std::string>& StartupPages() const { return m_startupPages; }
  int StartupSelection() const { return m_startupSelection; }
  // The selected page; empty when nothing is selected.
  std::string SelectedStartup() const;
  // Selects the entry equal to page, ignoring case. False (and the selection
  // stays) when there is none.
  bool SelectStartup(std::string_view page);
  // Selects an entry by index; -1 clears the selection.
  void SelectStartupIndex(int index);
  // The startup page the project file named (the project's choice). It wins
  // over "main.tvx" whenever the list re-selects.
  // Changes made in an open update are settled under the old choice first.
  void SetPreferredStartup(std::string page);
  const std::string& PreferredStartup() const { return m_strStartup; }

  // True for a row that may be a startup page: a file of the top folder
  // whose Name ends in ".tvx".
  static bool IsStartupCandidate(const SourceRow& row);

 private:
  void Scan(const std::string& folder);
  void MarkProblems();
  void LinkParents();
  void CountBelow(size_t index, bool checkedNow);
  void UpdateStartupList(size_t index);
  void Reselect();
  void RebuildStartupList();
  void FlushStartupList();
  size_t FindStartup(std::string_view page) const;

  std::vector<SourceRow> m_rows;
  // Per row: its folder row (npos at the top), and how many rows lie below
  // it and how many of those are checked; kept as marks change, so a view
  // reads a folder's state without walking its content.
  struct BelowCount {
    size_t rows = 0;
    size_t checked = 0;
  };
  std::vector<size_t> m_parents;
  std::vector<BelowCount> m_below;
  FolderReadError m_loadError;
  std::vector<std::string> m_startupPages;
  int m_startupSelection = -1;
  std::string m_strStartup;
  int m_updateDepth = 0;
  bool m_startupStale = false;  // a candidate's mark changed during an update
  ISourceListObserver* m_observer = nullptr;
};

}  // namespace qorv
