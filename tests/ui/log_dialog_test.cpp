// The build log window against its worker: destroyed while the worker waits
// for it, it neither hangs nor leaves the worker's temporary file behind.
// And the question before a build replaces a file that is not a package.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <cerrno>
#include <locale.h>
#include <string.h>

#include "package/build/build_settings.h"
#include "package/read/package_verifier.h"
#include "support/ui_test_support.h"
#include "ui/wizard/build_end_state.h"
#include "ui/common/dialog_template.h"
#include "ui/wizard/log_dialog.h"
#include "ui/wizard_app.h"
#include "ui/wizard/wizard_dlg.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class LogDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // A message name the language file lacks, asked for by any test.
  void cleanup() {
    const QStringList missing = TakeMissingMessageNames();
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no text in the language file: ") + missing.join(u' ')));
  }
  void destroyedWhileTheWorkerWaits();
  void asksBeforeReplacingAFileThatIsNotAPackage();
  void endStateTellsHowTheBuildEnded();
  void coreErrorIsWordedInTheChosenLanguage();
};

namespace {

// One small file, packed as a Library into output (relative to folder).
struct SmallBuild : IBuildSettings {
  std::string folder;
  std::string output;
  std::string Folder() override { return folder; }
  std::string OutputName() override { return output; }
  bool IsLibrary() override { return true; }
  bool IsApplication() override { return false; }
  std::string StartupPage() override { return {}; }
  size_t RowCount() override { return 1; }
  BuildRow Row(size_t) override { return {true, "a.txt", false, "a.txt", {}}; }
};

}  // namespace

void LogDialogTest::destroyedWhileTheWorkerWaits() {
  UiTestEnv env;
  QByteArray noise(64 << 20, Qt::Uninitialized);
  quint32 s = 1;
  for (char& c : noise) c = char((s = s * 1664525u + 1013904223u) >> 24);
  QFile big(env.Temp(QStringLiteral("big.bin")));
  QVERIFY(big.open(QIODevice::WriteOnly));
  QCOMPARE(big.write(noise), qint64(noise.size()));
  big.close();
  OneFileLibrary settings(env.TempUtf8() + "/", "big.bin");

  // Closed at several moments of the build, among them while the worker
  // waits in a call to this thread for the log of a copy piece.
  for (const int afterMs : {0, 20, 500}) {
    auto* log = new CLogDialog(nullptr, settings, NameAsText(), "/none");
    log->Thread().SetStartDelay(std::chrono::milliseconds(0));
    log->show();
    QTest::qWait(afterMs);
    QElapsedTimer timer;
    timer.start();
    delete log;
    QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
    const QStringList left = QDir(env.Temp()).entryList({QStringLiteral(".out.tvl*"), QStringLiteral("out.tvl")},
                                                        QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char(' '))));
  }
}

void LogDialogTest::asksBeforeReplacingAFileThatIsNotAPackage() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  const QString folder = env.CopyExample();
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  auto* box = FindControlAs<QComboBox>(&dlg, 1011);
  box->insertItem(0, folder);
  box->setCurrentIndex(0);
  emit box->activated(0);
  FindControlAs<QRadioButton>(&dlg, 1006)->click();  // Library
  const QString output = env.Temp(QStringLiteral("notes.txt"));
  QFile notes(output);
  QVERIFY(notes.open(QIODevice::WriteOnly));
  notes.write("my notes");
  notes.close();
  FindControlAs<QLineEdit>(&dlg, 1002)->setText(output);

  for (const bool replace : {false, true}) {
    bool logShown = false;
    QObject::connect(&dlg, &CWizardDlg::buildLogOpened, &dlg, [&](CLogDialog* log) {
      logShown = true;
      QTimer::singleShot(0, log, [log] {
        WaitFor([log] { return log->IsStopped() && log->ThreadEnded(); });
        FindControlAs<QPushButton>(log, 2)->click();
      });
    }, Qt::SingleShotConnection);
    auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
      QVERIFY(box->text().contains(output));
      box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    FindControlAs<QPushButton>(&dlg, 1)->click();
    QVERIFY(watcher->Fired());
    QCOMPARE(logShown, replace);
    QFile after(output);
    QVERIFY(after.open(QIODevice::ReadOnly));
    if (replace) {
      QVERIFY(VerifyPackage(output.toStdString()).ok());
    } else {
      QCOMPARE(after.readAll(), QByteArray("my notes"));
    }
  }
}

// Under the log, once the build is over: its ending as an icon and a word of
// the language, different for done, failed and stopped; nothing while it
// runs. The log's own lines are those the worker wrote.
void LogDialogTest::endStateTellsHowTheBuildEnded() {
  UiTestEnv env;
  QFile a(env.Temp(QStringLiteral("a.txt")));
  QVERIFY(a.open(QIODevice::WriteOnly));
  a.write("hello");
  a.close();
  struct Case {
    const char* output;
    bool cancel;
    BuildEnd end;
    const char* text;
    const char* lastLog;  // what the log ends with
  } const cases[] = {
      {"out.tvl", false, BuildEnd::Done, "<endDone>", "PROG_Info: "},
      {"no/such/folder/out.tvl", false, BuildEnd::Failed, "<endFailed>", "<error>"},
      {"out.tvl", true, BuildEnd::Stopped, "<endStopped>", "<optCancel>"},
  };
  QList<QImage> icons;
  for (const Case& c : cases) {
    SmallBuild settings;
    settings.folder = env.TempUtf8() + "/";
    settings.output = c.output;
    CLogDialog log(nullptr, settings, NameAsText("<", ">"), "/none");
    const CBuildEndState& state = log.EndState();
    QCOMPARE(FindControl(&log, kBuildEndState), &state);
    log.show();
    QVERIFY(!state.isVisible());
    if (c.cancel) FindControlAs<QPushButton>(&log, 2)->click();
    QVERIFY(WaitFor([&] { return log.ThreadEnded() && log.IsStopped() && state.isVisible(); }));
    QCOMPARE(int(state.End()), int(c.end));
    QCOMPARE(state.Text(), QString::fromLatin1(c.text));
    QVERIFY2(log.LogText().contains(QString::fromLatin1(c.lastLog)), qPrintable(log.LogText()));
    // It lies under the log, beside the button, and is drawn on top.
    const QRect edit = FindControl(&log, kLogControl)->geometry();
    const QRect button = FindControl(&log, 2)->geometry();
    QVERIFY(state.geometry().top() > edit.bottom());
    QVERIFY(state.geometry().right() < button.left());
    QCOMPARE(log.children().last(), &state);
    const QPixmap icon = state.IconOf(c.end);
    QVERIFY(!icon.isNull());
    for (const QImage& other : icons) QVERIFY(other != icon.toImage());  // a picture of its own
    icons.append(icon.toImage());
    FindControlAs<QPushButton>(&log, 2)->click();
  }
}

// The core names what failed; the log words it in the chosen language, the
// system's part (strerror_l) too where the machine has that language's
// messages. The German locale is made in a private folder (LOCPATH) from the
// Debian package locales.
void LogDialogTest::coreErrorIsWordedInTheChosenLanguage() {
  UiTestEnv env;
  const QString locales = env.Temp(QStringLiteral("locales"));
  QVERIFY(QDir().mkpath(locales));
  const int made = QProcess::execute(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"),
                                                                   QStringLiteral("-f"), QStringLiteral("UTF-8"),
                                                                   locales + QStringLiteral("/de_DE.UTF-8")});
  const QByteArray oldLocpath = qgetenv("LOCPATH");
  qputenv("LOCPATH", locales.toLocal8Bit());
  QString germanSystem;  // empty: the machine cannot say it in German
  if (locale_t de = newlocale(LC_MESSAGES_MASK, "de_DE.UTF-8", locale_t(0)); made == 0 && de != locale_t(0)) {
    germanSystem = QString::fromUtf8(strerror_l(ENAMETOOLONG, de));
    freelocale(de);
    if (germanSystem == QString::fromUtf8(std::strerror(ENAMETOOLONG))) germanSystem.clear();
  }

  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=Deutsch\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  const auto& names = app.LanguageNames();
  const auto deutsch = std::find(names.begin(), names.end(), u"Deutsch");
  QVERIFY(deutsch != names.end());
  app.SelectLanguage(int(deutsch - names.begin()));
  QFile source(env.Temp(QStringLiteral("a.txt")));
  QVERIFY(source.open(QIODevice::WriteOnly) && source.write("a") == 1);
  source.close();
  // A name longer than a file name may be: the package cannot be put in place.
  SmallBuild settings;
  settings.folder = env.TempUtf8() + "/";
  settings.output = std::string(300, 'x') + ".tvl";
  CLogDialog log(nullptr, settings, [&app](const char* name) { return app.Msg(name).toStdString(); }, "/none");
  log.show();
  QVERIFY(WaitFor([&] { return log.ThreadEnded() && log.IsStopped(); }));
  const QString text = log.LogText();
  const QString worded = app.Msg("error") + QStringLiteral(": ") + app.Msg("errReplace") + QStringLiteral(": ");
  QVERIFY2(!app.Msg("errReplace").isEmpty() && text.contains(worded), qPrintable(text));
  QVERIFY2(!text.contains(QStringLiteral("cannot replace")), qPrintable(text));
  if (germanSystem.isEmpty()) {
    qWarning("the system's part in German is not checked: no German messages here (localedef gave %d)", made);
  } else {
    QVERIFY2(text.contains(worded + germanSystem), qPrintable(text + " / " + germanSystem));
  }
  // A source file that went away: the failure is the system's text alone,
  // which is in German too.
  QVERIFY(QFile::remove(env.Temp(QStringLiteral("a.txt"))));
  settings.output = "out.tvl";
  CLogDialog missing(nullptr, settings, [&app](const char* name) { return app.Msg(name).toStdString(); }, "/none");
  missing.show();
  QVERIFY(WaitFor([&] { return missing.ThreadEnded() && missing.IsStopped(); }));
  const QString missingText = missing.LogText();
  QVERIFY2(missingText.contains(app.Msg("error") + QStringLiteral(": ")), qPrintable(missingText));
  QVERIFY2(!missingText.contains(QString::fromUtf8(std::strerror(ENOENT))), qPrintable(missingText));
  if (oldLocpath.isEmpty())
    qunsetenv("LOCPATH");
  else
    qputenv("LOCPATH", oldLocpath);
}

QTEST_MAIN(LogDialogTest)
#include "log_dialog_test.moc"
