#include "ui/wizard_app.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>

#include "app/command_line.h"
#include "app/program_folder.h"
#include "platform/unicode.h"
#include "script/engine/engine_probe.h"
#include "ui/wizard/log_dialog.h"
#include "ui/package_window/package_window.h"
#include "ui/common/qt_screen_provider.h"
#include "ui/common/stop_signals.h"
#include "ui/common/small_dialog.h"
#include "ui/wizard/wizard_dlg.h"

namespace qorv::ui {

namespace {

// After a stop signal, checked again and again: a build log window is closed
// as its user would, which is first its Cancel (the worker stops, removes its
// temporary file and keeps the old package) and, once the worker has ended,
// its Close. With no build left, nothing of the user's is open for writing
// (every other write is done before the event loop runs again), so the
// program ends at once, whatever window asks for an answer, as the signal's
// default action would end it.
void StopForSignal(const QPointer<CLogDialog>& log, int signalNumber) {
  if (log) {
    log->reject();
    return;
  }
  std::fflush(nullptr);
  ::_exit(128 + signalNumber);
}

}  // namespace

WizardPaths WizardPaths::Default() {
  const AppPaths core = AppPaths::Default();
  WizardPaths p;
  p.programFolder = core.programFolder;
  p.languageFile = core.languageFile;
  p.profileFile = core.profileFile;
  p.stubFile = core.stubFile;
  p.homePage = FindProgramFile("doc/docs/wizard.md");
  p.teamPage = FindProgramFile("doc/README.md");
  return p;
}

CWizardApp::CWizardApp(WizardPaths paths) : m_paths(std::move(paths)), m_context(m_paths.Core()) {}

CWizardApp::~CWizardApp() = default;

void CWizardApp::ApplyCommandLine(const std::vector<std::string>& args) {
  const WizardCommandLine cmd = ParseWizardCommandLine(args);
  m_strCmdLineFolder = cmd.folder;
  m_bBatchBuild = cmd.batchBuild;
}

bool CWizardApp::LoadLanguages() { return m_context.LoadLanguages(); }

const CIniProfile& CWizardApp::Profile() { return m_context.Profile(); }

void CWizardApp::SelectLanguage(int index) {
  // Every caller passes a row of the language list or menu, so the index is in range.
  (void)m_context.Languages().SelectLanguage(index);
}

QString CWizardApp::Msg(const char* name) const {
  return QString::fromStdString(m_context.Languages().LookupMessage(name));
}

QString CWizardApp::MsgOr(const char* name, const char* english) const {
  const QString text = Msg(name);
  return text.isEmpty() ? QString::fromUtf8(english) : text;
}

int CWizardApp::InitInstance(const std::vector<std::string>& args) {
  const WizardCommandLine cmd = ParseWizardCommandLine(args);
  // Nothing is registered on Linux; the switches only end the program.
  // (main has already answered them, and --help, --version and usage errors.)
  if (cmd.start != WizardStart::Run) return cmd.start == WizardStart::UsageError ? 2 : 0;
  m_strCmdLineFolder = cmd.folder;
  m_bBatchBuild = cmd.batchBuild;

  // Ctrl-C, a logout's SIGTERM and a closed terminal stop a build the way
  // the log window's Cancel does, so it leaves no temporary file, and then
  // end the program.
  CStopSignals stops;
  QPointer<CLogDialog> log;
  QTimer stopper;
  stopper.setInterval(10);
  const auto stop = [&log, &stops] { StopForSignal(log, stops.Received()); };
  QObject::connect(&stopper, &QTimer::timeout, &stopper, stop);
  QObject::connect(&stops, &CStopSignals::stopRequested, &stopper, [&stopper, stop] {
    stopper.start();
    stop();
  });

  // Start-up creates the script engine once and lets it go; a failure
  // changes nothing.
  script::ProbeScriptEngine();

  // The screen facts of the system information come from Qt.
  RegisterQtScreenProvider();
  SysInfo();
  Profile();

  // A batch build tells its caller how it ended; the window alone ends 0.
  if (!LoadLanguages()) {
    ShowFixedMessage(nullptr, QString::fromLatin1(kMsgLanguageInvalid));
    return m_bBatchBuild ? kBatchNotBuilt : 0;
  }
  if (!cmd.openPackage.empty()) {
    // Ctrl-C stops a verify or an extraction as Cancel does (nothing
    // half-written stays) and closes the window.
    QObject::disconnect(&stops, nullptr, &stopper, nullptr);
    // Before the window is shown (its message about a package that cannot
    // be read) nothing is open for writing: the program ends at once.
    QObject::connect(&stops, &CStopSignals::stopRequested, &stops, [](int signalNumber) {
      bool closed = false;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<CPackageWindow*>(w)) closed = window->close();
      }
      if (!closed) {
        std::fflush(nullptr);
        ::_exit(128 + signalNumber);
      }
    });
    const int status = RunPackageWindow(cmd.openPackage);
    return stops.Received() ? 128 + stops.Received() : status;
  }
  CWizardDlg dlg(*this);
  QObject::connect(&dlg, &CWizardDlg::buildLogOpened, &dlg, [&log](CLogDialog* opened) { log = opened; });
  dlg.exec();
  // A signal whose stop was still on its way when the window closed.
  if (stops.Received()) return 128 + stops.Received();
  return m_bBatchBuild ? dlg.BatchExitCode() : 0;
}

int CWizardApp::RunPackageWindow(const std::string& package) {
  CPackageWindow* window = CPackageWindow::OpenAndShow(*this, package, nullptr);
  if (window == nullptr) return 1;
  return QApplication::exec();
}

void ShowFixedMessage(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QString::fromLatin1(kAppName), text, QMessageBox::Ok, parent);
  ExecSmallDialog(box);
}

}  // namespace qorv::ui
