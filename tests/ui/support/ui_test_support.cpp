/*
 * Gives UI tests a wizard setup rooted in the build folder, access to its profile file, a copy of
 * the example project, and ways to act while a modal dialog or a condition is pending.
 * ModalWatcher polls every 10 ms for a visible modal widget and passes it to its callback until
 * that returns true or time runs out. NameAsText records unshipped message names in a shared list
 * that TakeMissingMessageNames empties.
 */
#include "ui/support/ui_test_support.h"

#include <QDirIterator>
#include <QMutex>
#include <QMutexLocker>
#include <QFile>
#include <QProcess>
#include <QVariant>

#include "support/shipped_messages.h"

namespace qorv::test {
namespace {

// The build worker asks from its own thread.
QMutex g_missingLock;
// Names that IsShippedMessageName rejected, appended and taken only under g_missingLock.
QStringList g_missing;

}  // namespace

UiTestEnv::UiTestEnv() {}

ui::WizardPaths UiTestEnv::Paths() const {
  ui::WizardPaths p;
  p.programFolder = std::string(QORV_BIN_DIR) + "/";
  p.languageFile = p.programFolder + "qorv.lng";
  p.stubFile = p.programFolder + "Tarvel.exe";
  p.profileFile = ProfilePath().toStdString();
  // Never start a browser from a test.
  p.homePage.clear();
  p.teamPage.clear();
  return p;
}

void UiTestEnv::WriteProfile(const QString& text) const {
  QFile f(ProfilePath());
  // If the file cannot be opened, nothing is written and no error is reported.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}

QString UiTestEnv::ReadProfile() const {
  QFile f(ProfilePath());
  // A missing or unreadable profile reads as an empty string.
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString UiTestEnv::CopyExample(const QString& name) const {
  const QString from = QStringLiteral(QORV_SOURCE_DIR "/examples/hello");
  const QString to = Temp(name);
  QDir().mkpath(to);
  QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString src = it.next();
    // Keeps only the part of the path below the example root, so <from>/src/a.c lands at
    // <to>/src/a.c.
    const QString dst = to + src.mid(from.size());
    if (it.fileInfo().isDir())
      QDir().mkpath(dst);
    else
      QFile::copy(src, dst);
  }
  return to + QLatin1Char('/');
}

ModalWatcher::ModalWatcher(std::function<bool(QWidget*)> try_, int timeoutMs) : m_try(std::move(try_)), m_timeout(timeoutMs) {
  m_clock.start();
  m_timer.setInterval(10);
  QObject::connect(&m_timer, &QTimer::timeout, [this] {
    // Stops for good once the callback has succeeded or the timeout has passed, even if no modal
    // ever appeared.
    if (m_fired || m_clock.elapsed() > m_timeout) {
      m_timer.stop();
      return;
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
      // A false return keeps the timer running, so the same dialog is offered again on the next
      // tick.
      if (m_try(modal)) {
        m_fired = true;
        m_timer.stop();
      }
    }
  });
  m_timer.start();
}

ModalWatcher::~ModalWatcher() = default;

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) {
    // Each round is capped at 20 ms so done() is checked often.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents();
  }
  // Checked again so a condition met during the last round still counts.
  return done();
}

int RunQorvPack(const QStringList& args, QString* out) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(QORV_BIN_DIR "/qorv-pack"), args);
  // A run still going after two minutes gives -1, as a crash does below.
  if (!p.waitForFinished(120000)) return -1;
  if (out) *out = QString::fromUtf8(p.readAll());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString ControlText(const QWidget* dlg, int id) {
  const QWidget* w = ui::FindControl(dlg, id);
  // A missing id gives a text naming it, so a failed comparison shows which control was absent.
  return w ? w->property("text").toString() : QStringLiteral("<no control %1>").arg(id);
}

MessageLookup NameAsText(const char* before, const char* after) {
  return [before = std::string(before), after = std::string(after)](const char* name) {
    // With before "[" and after "]", a shipped name Title gives [Title]; any other name gives an
    // empty string.
    if (IsShippedMessageName(name)) return before + name + after;
    QMutexLocker lock(&g_missingLock);
    g_missing.append(QString::fromUtf8(name));
    return std::string();
  };
}

QStringList TakeMissingMessageNames() {
  QMutexLocker lock(&g_missingLock);
  QStringList missing;
  missing.swap(g_missing);
  return missing;
}

}  // namespace qorv::test
