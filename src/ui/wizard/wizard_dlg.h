// The wizard's main window (template 102): source folder, file list with
// check boxes, file-type filter, output file and kind, startup page, Build.
// Every control keeps its template id (see dialog_template.h). The build
// worker reads the settings through CWizardBuildSettings, on this thread.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTreeView>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "package/project/project.h"
#include "ui/common/build_btn.h"
#include "ui/wizard/icon_type_cache.h"
#include "ui/wizard/link_label.h"
#include "ui/common/qt_translation.h"
#include "ui/wizard/source_list_model.h"
#include "ui/wizard_app.h"
#include "ui/wizard/wizard_geometry.h"

namespace qorv::ui {

class CLogDialog;
class CSigningSession;
class CHelpDlg;
class CPackageWindow;

// Command numbers of the context menu (the system-menu items of the
// Windows program): About, team page, and language i at 64 + 16 i.
inline constexpr int kCmdAbout = 0x10;
inline constexpr int kCmdTeam = 0x30;
inline constexpr int kCmdLanguageFirst = 0x40;

// The line above the source box that says a typed folder is not there.
inline constexpr int kFolderError = 1050;
// "Open package...": the package window on a package the user picks.
inline constexpr int kOpenPackage = 1046;

// Exit codes of a batch build (qorv PATH -build), as qorv-pack gives them:
// the build ended with its done line, the build failed, or a check before
// it stopped with a message.
inline constexpr int kBatchBuilt = 0;
inline constexpr int kBatchBuildFailed = 1;
inline constexpr int kBatchNotBuilt = 2;
class CWizardDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CWizardDlg(CWizardApp& app, QWidget* parent = nullptr);
  ~CWizardDlg() override;

  // The context-menu handler: About (16), team page (48), language i
  // (64 + 16 i); the low four bits of the command are ignored.
  void OnSysCommand(int command);
  void OnBuild();
  // The link picture and F1: the wizard's help in the help window.
  void OnHelp();
  // "Open package..." and Ctrl+O: asks for a package and opens its window.
  void OnOpenPackage();
  // The package window on package, a child window of this one; null after a
  // message when the package cannot be read.
  CPackageWindow* OpenPackageWindow(const std::string& package);
  void ApplyLanguage();
  // Makes candidate the source folder when it is an existing folder.
  bool LoadSourceFolder(const CCanonicalPath& candidate);
  void ApplyFilter(bool include);
  // Dropped files and folders (local paths); the first one counts.
  void OnDropFiles(const QStringList& paths);
  // When the source box names a folder other than the loaded one: loads it,
  // or shows that it is not there. True when it did either, so that Enter
  // does not build as well.
  bool ConfirmTypedFolder();
  // How the batch build ended (kBatchBuilt, kBatchBuildFailed, kBatchNotBuilt);
  // kBatchBuilt when none ran (builds by hand do not count).
  int BatchExitCode() const { return m_nBatchExit; }

  QMenu* SystemMenu() const { return m_menuSystem; }
  QMenu* LanguageMenu() const { return m_menuLanguage; }
  CProject& Project() { return m_project; }
  CSourceListModel& Model() { return *m_model; }
  const CIconTypeCache& IconCache() const { return m_iconCache; }
  QSize InitialSize() const { return m_geometry.InitialSize(); }
  QSize RecordedSize() const { return m_geometry.RecordedSize(); }
  // The help window once it was opened, else null.
  CHelpDlg* HelpWindow() const { return m_help; }
  // The log dialog while a build runs, else null.
  CLogDialog* RunningLog() const { return m_pLog; }

  // What the build worker reads; call on this dialog's thread.
  std::string SettingFolder() const;
  std::string SettingOutput() const;
  bool SettingLibrary() const;
  bool SettingApplication() const;
  std::string SettingStartup() const;

  // The save dialog's filters and default extension for a kind.
  static QStringList OutputFilters(bool library);
  static QString OutputSuffix(bool library);

 signals:
  // A build log dialog is about to run (tests and screenshots watch it).
  void buildLogOpened(qorv::ui::CLogDialog* log);

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void OnInitDialog();
  void ApplyTooltips();
  void SizeColumnsToContents();
  void FitTypeColumn();
  void SizeFilterList();
  void ApplyIndicatorContrast();
  void ShowFolderError(bool show);
  void ShowSystemMenuFromKeyboard();
  uint64_t CheckedBytes() const;
  void LoadPictures();
  void BuildSystemMenu();
  void ReadProfile();
  void WriteProfile();
  void ChooseLanguage(const std::string& profileLanguage);
  void SetLanguageCheck(int index, bool checked);
  bool OpenCommandLineFolder();
  void SyncControlsFromProject();
  void SyncStartupList();
  void RescanFolder();
  void AddRecentFolder(const QString& folder);
  void OnFolderActivated(int index);
  void OnSelectFolder();
  void OnSelectOutput();
  void OnKindClicked(bool library);
  void OnStartupChosen(int index);
  void OnSysInfo();
  void ShowHelp(const std::string& document);
  QLabel* Label(int id) const;
  QPushButton* Button(int id) const;

  CWizardApp& m_app;
  CWizardGeometry m_geometry{*this};
  QIcon m_hIcon;
  QLineEdit* m_edtOutput = nullptr;
  QTreeView* m_lstFiles = nullptr;
  QComboBox* m_cmbFilter = nullptr;
  QComboBox* m_cmbFolder = nullptr;
  CBuildBtn* m_btnBuild = nullptr;
  CLinkLabel* m_stcLink = nullptr;
  CHelpDlg* m_help = nullptr;
  CQtTranslation m_qtTranslation;
  QLabel* m_stcBanner = nullptr;
  QLabel* m_stcLogo = nullptr;
  QComboBox* m_cmbStartup = nullptr;
  QRadioButton* m_radApplication = nullptr;
  QRadioButton* m_radLibrary = nullptr;
  CProject m_project;
  QMenu* m_menuSystem = nullptr;
  QMenu* m_menuLanguage = nullptr;
  CIconTypeCache m_iconCache;
  CSourceListModel* m_model = nullptr;
  QLabel* m_lblFolderError = nullptr;
  std::array<int, 4> m_columnsSaved{};
  static constexpr int kTypeColumn = 2;
  int m_typeWidthWanted = 0;  // the Type column's width by its content, at the last load
  int m_nBatchExit = kBatchBuilt;  // set by the batch build alone
  unsigned m_nJobs = 0;  // the profile's Jobs: build workers, 0 automatic
  bool m_cache = true;   // the profile's Cache: builds use the block cache
  std::string m_cacheUrl;  // the profile's CacheUrl: the shared build cache
  bool m_bFolderLoaded = false;
  bool m_bBatchRunning = false;
  bool m_bBatchPending = false;
  bool m_bShown = false;
  bool m_bProfileWritten = false;
  bool m_bSyncing = false;
  CLogDialog* m_pLog = nullptr;
  std::unique_ptr<CSigningSession> m_signing;  // from the profile's [Sign] Key
  std::string m_publicKey;  // the profile's [Sign] PublicKey, kept when it is rewritten
};

}  // namespace qorv::ui
