// The package window: a second top-level window of qorv (qorv --open PACKAGE,
// or "Open package..." in the wizard) that shows a package's folders and
// files, verifies it and extracts from it. What it shows comes from the
// core (the package tree, the verifier, the extractor, the signature
// check); verify and extract run on a worker thread with progress and
// Cancel, with the same rules as qorv-pack verify and extract.
#pragma once

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/signing/signature_check.h"
#include "platform/status.h"
#include "ui/package_window/package_job.h"
#include "ui/package_window/package_tree_model.h"
#include "ui/package_window/package_tree_view.h"
#include "ui/common/job_notice.h"
#include "ui/common/qt_translation.h"
#include "ui/wizard_app.h"

namespace qorv::ui {

class CPackageWindow : public QWidget {
  Q_OBJECT
 public:
  // How the last verify or extraction ended.
  enum class Outcome { None, Running, Good, Bad, Stopped };

  explicit CPackageWindow(CWizardApp& app, QWidget* parent = nullptr);
  ~CPackageWindow() override;

  // Reads the package's index. A damaged or unreadable package gives the
  // reader's error and leaves the window without a tree.
  Status Open(const std::string& package);
  // A new window on package, a child window of parent (none: a window of its
  // own), shown and deleted when closed; null, after a message over parent
  // naming the problem, when the package cannot be read.
  static CPackageWindow* OpenAndShow(CWizardApp& app, const std::string& package, QWidget* parent);

  void Verify();
  // Ask for a folder, then extract there.
  void ExtractAll();
  void ExtractSelected();
  // Extracts to folder without asking for it: every entry, or the selected
  // rows with everything below them.
  void ExtractTo(const std::string& folder, bool selectedOnly);
  void Cancel();
  bool JobRunning() const { return m_job.Running(); }
  Outcome LastOutcome() const { return m_outcome; }
  QString StatusText() const { return m_status->text(); }

  const std::string& Package() const { return m_package; }
  CPackageTreeModel* Model() const { return m_model; }
  CPackageTreeView* View() const { return m_view; }
  QString SummaryText() const { return m_summary->text(); }
  QString KindText() const { return m_kind->text(); }
  QString IdentifierText() const { return m_identifier->text(); }
  QPushButton* CancelButton() const { return m_cancel; }
  CJobNotice& Notice() { return *m_notice; }

  // Extracts the rows into a new folder below the window's private folder
  // (removed with the window) and returns the top-most rows' files.
  QList<QUrl> ExtractForDrag(const QModelIndexList& rows);
  // The private folder, empty until a first drag made it.
  QString DragFolder() const { return m_dragRoot ? m_dragRoot->path() : QString(); }

  // Called on the extraction's worker threads, maybe several at once, with
  // the plain bytes of each piece as it is decoded (tests use it to act at a
  // known point of an extraction).
  void SetDecodeObserver(std::function<void(uint64_t plainBytes)> observer) { m_decodeObserver = std::move(observer); }

 signals:
  // A verify or extraction ended (its outcome is set).
  void jobEnded();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void ApplyLanguage();
  void ShowTree();
  void SetRunning(bool running, const QString& text);
  // proven: the outcome is shown in the colour of success (a signature
  // checked, files extracted); well formed alone stays neutral.
  void ShowOutcome(Outcome outcome, const QString& text, bool proven = false);
  QString SignatureText(const SignatureCheck& signature) const;
  void CompareIdentifier();
  void SortBy(int column);
  void OnEscape();
  void RefreshProgress();
  std::vector<uint32_t> SelectedNodes() const;
  std::vector<std::string> NamesOf(const std::vector<uint32_t>& nodes) const;
  void StartExtraction(const std::string& folder, std::vector<std::string> names, bool replace);
  void ExtractionEnded();
  QString AskFolder();
  QString Msg(const char* name) const { return m_app.Msg(name); }

  CWizardApp& m_app;
  CQtTranslation m_qtTranslation;  // Qt's own texts, for a window of its own
  std::string m_package;
  std::string m_publicKey;  // the profile's [Sign] PublicKey
  CPackageTreeModel* m_model = nullptr;
  CPackageTreeView* m_view = nullptr;
  QLabel* m_summary = nullptr;
  QLabel* m_kindLabel = nullptr;
  QLabel* m_kind = nullptr;
  QLabel* m_prefixLabel = nullptr;
  QLabel* m_prefix = nullptr;
  QLabel* m_identifierLabel = nullptr;
  QLineEdit* m_identifier = nullptr;
  QLabel* m_expectedLabel = nullptr;
  QLineEdit* m_expected = nullptr;  // the identifier the build printed, pasted
  QLabel* m_identifierCheck = nullptr;
  std::vector<QAction*> m_sortActions;  // Ctrl+1... by column
  QLabel* m_status = nullptr;
  QProgressBar* m_progress = nullptr;
  QPushButton* m_verify = nullptr;
  QPushButton* m_extractAll = nullptr;
  QPushButton* m_extractSelected = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_close = nullptr;
  QTimer m_progressTimer;
  CJobNotice* m_notice = nullptr;
  CPackageJob m_job;
  Outcome m_outcome = Outcome::None;
  // The button that had the focus when its job started: it gets it back.
  QPointer<QWidget> m_focusBeforeJob;
  // Since the last job ended: an Esc soon after it was meant for the job.
  QElapsedTimer m_ended;
  static constexpr int kEscapeGraceMs = 1000;
  std::function<void(uint64_t)> m_decodeObserver;
  std::unique_ptr<QTemporaryDir> m_dragRoot;
  int m_drags = 0;
  bool m_shown = false;

  // What the running extraction was asked and what it found; read on this
  // thread once the worker has ended.
  struct Extraction {
    std::string folder;
    std::vector<std::string> names;
    bool replace = false;
    Status result;
    uint64_t files = 0, foldersMade = 0;
    std::vector<std::string> existing;
  };
  std::shared_ptr<Extraction> m_extraction;
};

}  // namespace qorv::ui
