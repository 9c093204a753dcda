/*
 * Builds and runs the package window: a facts block, the package tree view, a status line with
 * progress and Cancel, and the action buttons. Open loads the tree into a new model, and ShowTree
 * connects it and fills the facts. Verify and extraction each hand one job to the single
 * CPackageJob. Just before that they point its finished signal at their own handler, the only
 * place the results are read, and a 100 ms timer copies the job's counters into the bar. Drags
 * extract synchronously into a private temporary folder instead of using the job.
 */
#include "ui/package_window/package_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QMessageBox>
#include <QShortcut>
#include <QVBoxLayout>

#include "ui/profile/wizard_profile.h"
#include "package/names/display_path.h"
#include "package/read/extract_selection.h"
#include "package/read/package_extractor.h"
#include "package/read/package_verifier.h"
#include "package/signing/signature_check.h"
#include "platform/win32_error.h"
#include "ui/common/build_btn.h"
#include "ui/common/small_dialog.h"

namespace qorv::ui {
namespace {

// Builds the text from the string's size, so embedded bytes are kept and the result does not rely
// on a terminating null.
QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Lightness runs from 0 to 255, so a window background below the middle counts as dark.
bool IsDarkColour(const QColor& c) { return c.lightness() < 128; }

// Files in the way are listed up to this many in the question; all of them
// in its details.
constexpr int kExistingShown = 10;

}  // namespace

CPackageWindow::CPackageWindow(CWizardApp& app, QWidget* parent) : QWidget(parent, Qt::Window), m_app(app) {
  // Only OpenAndShow switches delete-on-close on, after Open succeeded, so a window built directly
  // stays owned by whoever made it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowIcon(ProgramIcon());
  const WizardProfile profile = ReadWizardProfile(m_app.Profile(), 0, 0);
  m_publicKey = profile.publicKey;
  // Alone (qorv --open), the window speaks the profile's language, or the
  // file's first one: it asks no question before showing a package. Beside
  // the wizard it speaks the wizard's.
  if (m_app.CurrentLanguage() < 0 && !m_app.Languages().SelectLanguageByName(std::string_view(profile.language)) &&
      !m_app.LanguageNames().empty())
    m_app.SelectLanguage(0);
  // Qt's own texts are translated only for a window of its own; next to the wizard, the wizard has
  // already set them.
  if (parent == nullptr && m_app.CurrentLanguage() >= 0)
    m_qtTranslation.Apply(m_app.LanguageNames()[size_t(m_app.CurrentLanguage())]);
  CreateControls();
  ApplyLanguage();
  // The worker only updates atomics, and this timer reads them on the window's thread, ten times a
  // second.
  m_progressTimer.setInterval(100);
  connect(&m_progressTimer, &QTimer::timeout, this, &CPackageWindow::RefreshProgress);
}

CPackageWindow::~CPackageWindow() {
  // A running job stops; the job's own destructor waits for its thread.
  m_job.RequestStop();
  // The queued finished handlers touch the window's widgets, so they are cut off before any of
  // those widgets go away.
  disconnect(&m_job, nullptr, this, nullptr);
}

void CPackageWindow::CreateControls() {
  m_kindLabel = new QLabel(this);
  m_kind = new QLabel(this);
  m_prefixLabel = new QLabel(this);
  m_prefix = new QLabel(this);
  m_identifierLabel = new QLabel(this);
  // Selectable, so it can be copied and compared with what a build printed.
  m_identifier = new QLineEdit(this);
  m_identifier->setReadOnly(true);
  m_identifierLabel->setBuddy(m_identifier);
  m_summary = new QLabel(this);
  m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* facts = new QGridLayout;
  facts->addWidget(m_kindLabel, 0, 0);
  facts->addWidget(m_kind, 0, 1);
  facts->addWidget(m_prefixLabel, 0, 2);
  facts->addWidget(m_prefix, 0, 3);
  facts->setColumnStretch(4, 1);
  // Kind and prefix length are two facts on one line: a wider gap between.
  facts->setColumnMinimumWidth(1, fontMetrics().averageCharWidth() * 16);
  facts->addWidget(m_identifierLabel, 1, 0);
  // The identifier spans columns 1 to 4, so the stretch column lets it grow with the window.
  facts->addWidget(m_identifier, 1, 1, 1, 4);
  facts->addWidget(m_summary, 2, 0, 1, 5);

  m_view = new CPackageTreeView(this);
  m_view->setUniformRowHeights(true);  // no per-row measuring on a huge index
  m_view->setSortingEnabled(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setAllColumnsShowFocus(true);
  m_view->header()->setStretchLastSection(false);
  m_view->SetExtractForDrag([this](const QModelIndexList& rows) { return ExtractForDrag(rows); });

  m_status = new QLabel(this);
  m_status->setWordWrap(true);
  m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_progress = new QProgressBar(this);
  m_progress->setTextVisible(false);
  m_cancel = new QPushButton(this);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(m_progress, 1);
  progressRow->addWidget(m_cancel);

  m_verify = new QPushButton(this);
  m_extractAll = new QPushButton(this);
  m_extractSelected = new QPushButton(this);
  m_close = new QPushButton(this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_verify);
  buttons->addWidget(m_extractAll);
  buttons->addWidget(m_extractSelected);
  buttons->addStretch(1);
  buttons->addWidget(m_close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(facts);
  layout->addWidget(m_view, 1);
  layout->addWidget(m_status);
  layout->addLayout(progressRow);
  layout->addLayout(buttons);

  m_progress->hide();
  m_cancel->hide();
  m_status->hide();
  connect(m_verify, &QPushButton::clicked, this, &CPackageWindow::Verify);
  connect(m_extractAll, &QPushButton::clicked, this, &CPackageWindow::ExtractAll);
  connect(m_extractSelected, &QPushButton::clicked, this, &CPackageWindow::ExtractSelected);
  connect(m_cancel, &QPushButton::clicked, this, &CPackageWindow::Cancel);
  connect(m_close, &QPushButton::clicked, this, &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  // Esc cancels a running job, and otherwise closes the window.
  connect(escape, &QShortcut::activated, this, [this] { JobRunning() ? Cancel() : void(close()); });

  // The font's line height sets the first size, so a scaled screen gets a
  // window as large in its own units.
  const int line = fontMetrics().height();
  // Example: with a 16-pixel line, the window starts at 640 by 480.
  resize(line * 40, line * 30);
}

// Sets the texts of the controls that exist before a package is open; the column titles and facts
// are set later, in Open and ShowTree.
void CPackageWindow::ApplyLanguage() {
  const QString colon = QStringLiteral(":");
  m_kindLabel->setText(Msg("pkgKind") + colon);
  m_prefixLabel->setText(Msg("pkgPrefix") + colon);
  m_identifierLabel->setText(Msg("pkgIdentifier") + colon);
  m_verify->setText(Msg("pkgVerify"));
  m_extractAll->setText(Msg("pkgExtractAll"));
  m_extractSelected->setText(Msg("pkgExtractSel"));
  m_cancel->setText(Msg("Cancel"));
  m_close->setText(Msg("Close"));
}

Status CPackageWindow::Open(const std::string& package) {
  Result<CPackageTree> tree = CPackageTree::Load(package);
  // On failure nothing changes, so a window that already shows a package keeps its tree and path.
  if (!tree) return tree.error();
  m_package = package;
  // The model is parented to the window, and ShowTree frees the model it replaces.
  m_model = new CPackageTreeModel(std::move(*tree), this);
  m_model->SetColumnTitles({Msg("Name"), Msg("Size"), Msg("Date"), Msg("pkgPacked")});
  ShowTree();
  return Status::Success(package);
}

void CPackageWindow::ShowTree() {
  QAbstractItemModel* old = m_view->model();
  m_view->setModel(m_model);
  // The old model is deleted later rather than now, because the view or queued events may still
  // refer to it during this call.
  if (old != nullptr && old != m_model) old->deleteLater();
  // Sorting by name sets the initial order through the model's sort, so it also sets the header's
  // sort indicator.
  m_view->sortByColumn(CPackageTreeModel::kName, Qt::AscendingOrder);
  QHeaderView* header = m_view->header();
  header->setSectionResizeMode(CPackageTreeModel::kName, QHeaderView::Stretch);
  for (int column = 1; column < CPackageTreeModel::kColumnCount; ++column)
    header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  // setModel gives the view a new selection model, so this connection is made again for each model
  // shown.
  connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { m_extractSelected->setEnabled(!JobRunning() && m_view->selectionModel()->hasSelection()); });
  m_extractSelected->setEnabled(false);

  const PackageSummary& s = m_model->Tree().Summary();
  const QLocale locale;
  m_summary->setText(Msg("pkgSummary")
                         .arg(locale.toString(qulonglong(s.files)), locale.toString(qulonglong(s.folders)),
                              locale.toString(qulonglong(s.bytes)), locale.toString(qulonglong(s.packed))));
  // Any kind other than "application" is shown as a library.
  m_kind->setText(s.kind == "application" ? Msg("Application") : Msg("Library"));
  m_prefix->setText(locale.toString(qulonglong(s.prefixLength)));
  m_identifier->setText(FromUtf8(s.identifier));
  // The width is the identifier's text plus four average characters, so the whole value is visible
  // without scrolling.
  m_identifier->setMinimumWidth(m_identifier->fontMetrics().horizontalAdvance(m_identifier->text()) +
                                4 * m_identifier->fontMetrics().averageCharWidth());
  setWindowTitle(QFileInfo(FromUtf8(m_package)).fileName() + QStringLiteral(" - ") + Msg("pkgWindow") +
                 QStringLiteral(" - ") + QString::fromLatin1(kAppName));
}

CPackageWindow* CPackageWindow::OpenAndShow(CWizardApp& app, const std::string& package, QWidget* parent) {
  auto* window = new CPackageWindow(app, parent);
  const Status opened = window->Open(package);
  if (!opened) {
    // The window was never shown and delete-on-close is still off, so it is deleted here directly.
    delete window;
    ShowFixedMessage(parent, app.Msg("pkgOpenFailed") + QStringLiteral("\n") +
                                 FromUtf8(DisplayPath(opened.path.empty() ? package : opened.path)) +
                                 QStringLiteral(": ") + FromUtf8(opened.message));
    return nullptr;
  }
  window->setAttribute(Qt::WA_DeleteOnClose, true);
  window->show();
  return window;
}

void CPackageWindow::SetRunning(bool running, const QString& text) {
  m_verify->setEnabled(!running);
  m_extractAll->setEnabled(!running);
  // Extract selected is enabled only when no job is running and rows are selected; before a model
  // exists there is no selection model.
  m_extractSelected->setEnabled(!running && m_view->selectionModel() && m_view->selectionModel()->hasSelection());
  m_progress->setVisible(running);
  m_cancel->setVisible(running);
  m_cancel->setEnabled(running);
  if (running) {
    m_outcome = Outcome::Running;
    // The status line goes back to the window's own colours, dropping an earlier outcome's green
    // or red.
    m_status->setPalette(palette());
    m_status->setText(text);
    m_status->show();
    m_progressTimer.start();
  } else {
    m_progressTimer.stop();
  }
}

void CPackageWindow::ShowOutcome(Outcome outcome, const QString& text) {
  m_outcome = outcome;
  QPalette pal = palette();
  const bool dark = IsDarkColour(pal.color(QPalette::Window));
  // On a dark background, lighter shades are used so the text stays readable.
  if (outcome == Outcome::Good) pal.setColor(QPalette::WindowText, dark ? QColor(128, 224, 128) : QColor(0, 128, 0));
  if (outcome == Outcome::Bad) pal.setColor(QPalette::WindowText, dark ? QColor(255, 128, 128) : QColor(192, 0, 0));
  m_status->setPalette(pal);
  m_status->setText(text);
  m_status->show();
  // jobEnded also follows a failed drag extraction, which shows a Bad outcome too.
  emit jobEnded();
}

void CPackageWindow::RefreshProgress() {
  const uint64_t total = m_job.total, done = m_job.done;
  if (total == 0) {
    // A range of 0 to 0 makes the bar show busy instead of a fraction.
    m_progress->setRange(0, 0);  // a check with no count: busy
    return;
  }
  constexpr int kSteps = 1000;
  m_progress->setRange(0, kSteps);
  // The count is clamped to the total and scaled to 1000 steps. Example: 250 of 1000 bytes gives
  // 250000 / 1000 = 250, a quarter of the bar; a done of 1200 is clamped to 1000, a full bar.
  m_progress->setValue(int(std::min<uint64_t>(done, total) * kSteps / total));
}

void CPackageWindow::Cancel() {
  if (!JobRunning()) return;
  // Only asks for a stop: the work notices it, ends, and finished then reports the outcome as
  // stopped. The button is disabled so the request is not repeated.
  m_job.RequestStop();
  m_cancel->setEnabled(false);
}

void CPackageWindow::Verify() {
  if (m_package.empty() || JobRunning()) return;
  struct Verdict {
    VerifyResult layout;
    bool signatureChecked = false;
    SignatureCheck signature;
  };
  // Shared between the worker, which writes it, and the finished handler, which reads it only
  // after Ended has joined the thread.
  auto verdict = std::make_shared<Verdict>();
  // Copies, so the worker reads none of the window's members while it runs.
  const std::string package = m_package, publicKey = m_publicKey;
  SetRunning(true, Msg("pkgVerifying"));
  RefreshProgress();
  // Drops the handler of an earlier job, such as ExtractionEnded, so only this verify's handler
  // answers finished.
  disconnect(&m_job, &CPackageJob::finished, this, nullptr);
  connect(&m_job, &CPackageJob::finished, this, [this, verdict] {
    SetRunning(false, {});
    // A stop comes first, so a cancelled check is reported as stopped, not as a broken package.
    if (m_job.StopRequested()) return ShowOutcome(Outcome::Stopped, Msg("endStopped"));
    if (!verdict->layout.ok()) {
      const Status& why = verdict->layout.status;
      return ShowOutcome(Outcome::Bad, Msg("pkgBad") + QStringLiteral("\n") + FromUtf8(DisplayPath(why.path)) +
                                           QStringLiteral(": ") + FromUtf8(why.message));
    }
    // A package that is well formed but fails the signature check is reported as bad.
    if (verdict->signatureChecked && !verdict->signature.valid)
      return ShowOutcome(Outcome::Bad,
                         Msg("pkgNotSigned") + QStringLiteral("\n") + FromUtf8(verdict->signature.status.Describe()));
    QString text = Msg("pkgGood");
    if (verdict->signatureChecked) {
      text += QStringLiteral("\n") + Msg("pkgSigned").arg(FromUtf8(verdict->signature.keyId));
      // The trusted comment is the signer's own text: shown, never run as markup.
      if (!verdict->signature.trustedComment.empty())
        text += QStringLiteral(" (") + FromUtf8(DisplayText(verdict->signature.trustedComment)) + QStringLiteral(")");
    }
    ShowOutcome(Outcome::Good, text);
  });
  // The bar counts decoded plain bytes against the package's total size.
  const uint64_t total = m_model->Tree().Summary().bytes;
  m_job.Start([verdict, package, publicKey, total](CPackageJob& job) {
    job.total = total;
    VerifyOptions options;
    options.stop = [&job] { return job.StopRequested(); };
    options.onDecoded = [&job](uint64_t n) { job.done += n; };
    verdict->layout = VerifyPackage(package, options);
    // The signature is checked only after the layout passed, with a key set in the profile and no
    // stop asked for.
    if (verdict->layout.ok() && !publicKey.empty() && !job.StopRequested()) {
      verdict->signatureChecked = true;
      verdict->signature = CheckSignatureOf(package, publicKey);
    }
  });
}

QString CPackageWindow::AskFolder() {
  // Starts in the package's own folder. An empty result means the dialog was cancelled, and the
  // callers then do nothing.
  return QFileDialog::getExistingDirectory(this, Msg("pkgExtractTo"), QFileInfo(FromUtf8(m_package)).absolutePath());
}

void CPackageWindow::ExtractAll() {
  if (m_package.empty() || JobRunning()) return;
  const QString folder = AskFolder();
  if (!folder.isEmpty()) ExtractTo(folder.toStdString(), false);
}

void CPackageWindow::ExtractSelected() {
  if (m_package.empty() || JobRunning() || SelectedNodes().empty()) return;
  const QString folder = AskFolder();
  if (!folder.isEmpty()) ExtractTo(folder.toStdString(), true);
}

std::vector<uint32_t> CPackageWindow::SelectedNodes() const {
  std::vector<uint32_t> nodes;
  if (!m_model || !m_view->selectionModel()) return nodes;
  for (const QModelIndex& row : m_view->selectionModel()->selectedRows()) nodes.push_back(m_model->NodeOf(row));
  // The selected rows' nodes go through the tree's TopMost before extraction or naming.
  return m_model->Tree().TopMost(nodes);
}

std::vector<std::string> CPackageWindow::NamesOf(const std::vector<uint32_t>& nodes) const {
  std::vector<std::string> names;
  // Each node becomes its full path in the package, the form the entry selection matches.
  for (uint32_t node : nodes) names.push_back(m_model->Tree().PathOf(node));
  return names;
}

void CPackageWindow::ExtractTo(const std::string& folder, bool selectedOnly) {
  if (m_package.empty() || JobRunning()) return;
  std::vector<std::string> names;
  if (selectedOnly) {
    names = NamesOf(SelectedNodes());
    // Selected-only with nothing selected does nothing, because an empty list would mean every
    // entry.
    if (names.empty()) return;
  }
  StartExtraction(folder, std::move(names), false);
}

void CPackageWindow::StartExtraction(const std::string& folder, std::vector<std::string> names, bool replace) {
  // Shared with the worker, which fills in the results; m_extraction keeps only the latest, which
  // ExtractionEnded reads.
  auto run = std::make_shared<Extraction>();
  run->folder = folder;
  run->names = std::move(names);
  run->replace = replace;
  m_extraction = run;
  // Every block is decoded and checked, the files not chosen too, before
  // anything is put into place: the bar follows the decoded bytes.
  const uint64_t total = m_model->Tree().Summary().bytes;
  SetRunning(true, Msg("pkgExtracting"));
  disconnect(&m_job, &CPackageJob::finished, this, nullptr);
  connect(&m_job, &CPackageJob::finished, this, &CPackageWindow::ExtractionEnded);
  const std::string package = m_package;
  // The observer is copied, so a later SetDecodeObserver does not affect a running extraction.
  const auto observer = m_decodeObserver;
  m_job.Start([run, package, observer, total](CPackageJob& job) {
    job.total = total;
    // The names the user chose select entries exactly as qorv-pack
    // extract's NAMEs do; the package and the folder are checked whole
    // before anything is written.
    CEntrySelection selection(run->names);
    ExtractOptions options;
    options.stopRequested = [&job] { return job.StopRequested(); };
    // Pieces can be decoded on several threads at once; done is atomic, so each thread's bytes are
    // all counted.
    options.onDecoded = [&job, &observer](uint64_t n) {
      if (observer) observer(n);
      job.done += n;
    };
    // With no names the wanted filter stays unset, which extracts every entry.
    if (!run->names.empty()) options.wanted = [&selection](const std::string& rel) { return selection.Wanted(rel); };
    options.replaceExisting = run->replace;
    // Each file that is in the way is recorded, so the question can list them.
    options.onExisting = [&run](const std::string& path) { run->existing.push_back(path); };
    const Result<ExtractSummary> summary = ExtractPackage(package, run->folder, options);
    if (summary) {
      run->files = summary->files;
      run->folders = summary->folders;
    } else {
      run->result = summary.error();
    }
  });
  // Sets the bar at once instead of waiting 100 ms for the timer's first tick.
  RefreshProgress();
}

void CPackageWindow::ExtractionEnded() {
  SetRunning(false, {});
  const std::shared_ptr<Extraction> run = m_extraction;
  // No extraction was started, so there is nothing to report.
  if (!run) return;
  if (m_job.StopRequested()) return ShowOutcome(Outcome::Stopped, Msg("endStopped"));
  const Status& why = run->result;
  if (why.ok()) {
    return ShowOutcome(Outcome::Good, Msg("pkgExtracted")
                                          .arg(QLocale().toString(qulonglong(run->files)),
                                               QLocale().toString(qulonglong(run->folders)),
                                               FromUtf8(DisplayPath(run->folder))));
  }
  // Files in the way: nothing was written. They are replaced only when the
  // user says so, which is qorv-pack extract --force.
  if (why.error == kErrorFileExists && why.path == run->folder && !run->existing.empty() && !run->replace) {
    QStringList shown;
    for (const std::string& path : run->existing) shown << FromUtf8(DisplayPath(path));
    QMessageBox ask(QMessageBox::Question, QString::fromLatin1(kAppName),
                    Msg("pkgExists") + QStringLiteral("\n\n") + shown.mid(0, kExistingShown).join(QLatin1Char('\n')) +
                        (shown.size() > kExistingShown ? QStringLiteral("\n...") : QString()),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (shown.size() > kExistingShown) ask.setDetailedText(shown.join(QLatin1Char('\n')));
    // No is the default, so pressing Enter without reading replaces nothing.
    ask.setDefaultButton(QMessageBox::No);
    // The same folder and names run again with replace on; nothing was written by the first run.
    if (ExecSmallDialog(ask) == QMessageBox::Yes) return StartExtraction(run->folder, run->names, true);
    return ShowOutcome(Outcome::Stopped, Msg("endStopped"));
  }
  // The error's path is named when it has one, and otherwise the package.
  ShowOutcome(Outcome::Bad, Msg("pkgExtractFailed") + QStringLiteral("\n") +
                                FromUtf8(DisplayPath(why.path.empty() ? m_package : why.path)) + QStringLiteral(": ") +
                                FromUtf8(why.message));
}

QList<QUrl> CPackageWindow::ExtractForDrag(const QModelIndexList& rows) {
  QList<QUrl> urls;
  // No drag while a job runs, so two extractions never run at once; the empty list cancels the
  // drag.
  if (!m_model || JobRunning()) return urls;
  std::vector<uint32_t> nodes;
  for (const QModelIndex& row : rows) nodes.push_back(m_model->NodeOf(row));
  nodes = m_model->Tree().TopMost(nodes);
  if (nodes.empty()) return urls;
  if (!m_dragRoot) {
    // The private root is made on the first drag and kept for the window's life; if it cannot be
    // made, the drag is refused and the next drag tries again.
    m_dragRoot = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qorv-drag-XXXXXX"));
    if (!m_dragRoot->isValid()) {
      m_dragRoot.reset();
      return urls;
    }
  }
  // A fresh folder for each drag, so an earlier drag's files are never in
  // the way and never replaced.
  const QString folder = m_dragRoot->filePath(QString::number(++m_drags));
  if (!QDir().mkpath(folder)) return urls;
  const std::vector<std::string> names = NamesOf(nodes);
  CEntrySelection selection(names);
  ExtractOptions options;
  options.wanted = [&selection](const std::string& rel) { return selection.Wanted(rel); };
  // Runs on the window's thread with no progress or stop, because the drag cannot start until the
  // files exist.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const Result<ExtractSummary> done = ExtractPackage(m_package, folder.toStdString(), options);
  QApplication::restoreOverrideCursor();
  if (!done) {
    ShowOutcome(Outcome::Bad, Msg("pkgExtractFailed") + QStringLiteral("\n") +
                                  FromUtf8(DisplayPath(done.error().path)) + QStringLiteral(": ") +
                                  FromUtf8(done.error().message));
    return urls;
  }
  // One URL for each top-most row's path, which may be a folder holding everything extracted below
  // it.
  for (const std::string& name : names) urls.push_back(QUrl::fromLocalFile(folder + QLatin1Char('/') + FromUtf8(name)));
  return urls;
}

void CPackageWindow::closeEvent(QCloseEvent* event) {
  // A running job stops as Cancel stops it (nothing half-written stays);
  // the window waits for it before it goes.
  m_job.RequestStop();
  // The job's destructor does the waiting when the window is deleted; closing only asks the work
  // to stop.
  QWidget::closeEvent(event);
}

}  // namespace qorv::ui
