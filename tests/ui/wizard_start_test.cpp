// The wizard's start: the switches that print or end the program before Qt
// starts (no display needed), what it says when there is no display, a command-line path that names nothing, the
// filter box, which empties once a filter has been applied, and a project
// file that cannot be saved.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "ui/display_start.h"
#include "ui/wizard/log_dialog.h"
#include "ui/support/ui_test_support.h"
#include "ui/wizard/wizard_dlg.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class WizardStartTest : public QObject {
  Q_OBJECT
 private slots:
  void switchesNeedNoDisplay();
  void withoutADisplayItSaysWhatItNeeds();
  void aPathThatNamesNothingIsReported();
  void theFilterBoxEmptiesOnceApplied();
  void aProjectFileThatCannotBeSavedIsReported();
};

void WizardStartTest::switchesNeedNoDisplay() {
  struct Case {
    QStringList args;
    int status;
    const char* out;  // what stdout begins with
    const char* err;  // what stderr begins with
  };
  const Case cases[] = {
      {{QStringLiteral("--help")}, 0, "Usage: qorv [PATH [-build]]\n", ""},
      {{QStringLiteral("--version")}, 0, "qorv " QORV_VERSION "\n", ""},
      {{QStringLiteral("/REGSERVER")}, 0, "", ""},
      {{QStringLiteral("--help"), QStringLiteral("-build")}, 0, "Usage: qorv", ""},
      {{QStringLiteral("--bogus")}, 2, "", "qorv: unknown option '--bogus'"},
      {{QStringLiteral("-reverse"), QStringLiteral("/tmp"), QStringLiteral("-build")}, 2, "", "qorv: unknown option '-reverse'"},
  };
  // No display of any kind: a QApplication could not start here.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  for (const Case& c : cases) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QORV_BIN_DIR "/qorv"), c.args);
    QVERIFY2(p.waitForFinished(30000), qPrintable(c.args.join(QLatin1Char(' '))));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), c.status);
    const std::string out = p.readAllStandardOutput().toStdString();
    const std::string err = p.readAllStandardError().toStdString();
    const std::string shown = c.args.join(QLatin1Char(' ')).toStdString() + ": ";
    QVERIFY2(out.rfind(c.out, 0) == 0 && out.empty() == (*c.out == 0), (shown + out).c_str());
    QVERIFY2(err.rfind(c.err, 0) == 0 && err.empty() == (*c.err == 0), (shown + err).c_str());
  }
}

// Anything that opens a window, with no display to open it on: one line that
// says so and points to qorv-pack, exit 2, not Qt's abort and its advice to
// reinstall.
void WizardStartTest::withoutADisplayItSaysWhatItNeeds() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  const QString example = QStringLiteral(QORV_SOURCE_DIR "/examples/hello");
  for (const QStringList& args : {QStringList(), QStringList{example}, QStringList{example, QStringLiteral("-build")},
                                  QStringList{QStringLiteral("--open"), example + QStringLiteral("/main.tvx")}}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(QORV_BIN_DIR "/qorv"), args);
    QVERIFY2(p.waitForFinished(30000), qPrintable(args.join(QLatin1Char(' '))));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), kExitNoDisplay);
    QCOMPARE(p.readAllStandardError().toStdString(), std::string(kNoDisplayText));
    QCOMPARE(p.readAllStandardOutput().toStdString(), std::string());
  }
}

void WizardStartTest::aPathThatNamesNothingIsReported() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=Deutsch\n"));
  const QString folder = env.CopyExample();
  const std::string typo = env.TempUtf8(QStringLiteral("hlelo/tarvel.dwf"));
  for (const bool batch : {false, true}) {
    CWizardApp app(env.Paths());
    QVERIFY(app.LoadLanguages());
    app.ApplyCommandLine(batch ? std::vector<std::string>{typo, "-build"} : std::vector<std::string>{typo});
    QString text;
    auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      box->accept();
    });
    CWizardDlg dlg(app);
    QVERIFY(watcher->Fired());
    // In the current language, naming the path; no parent folder is opened.
    QCOMPARE(text, app.Msg("errNoPath") + QStringLiteral("\n") + QString::fromStdString(typo));
    QVERIFY(text.startsWith(QStringLiteral("Es gibt keine Datei")));
    QCOMPARE(dlg.Project().List().RowCount(), size_t(0));
    if (batch) {
      // The batch ends after the message, without a build.
      QTimer::singleShot(20000, &dlg, [&dlg] { dlg.done(1); });
      QCOMPARE(dlg.exec(), 0);
      QVERIFY(!dlg.RunningLog());
    }
  }
  Q_UNUSED(folder);
}

void WizardStartTest::theFilterBoxEmptiesOnceApplied() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  const QString folder = env.CopyExample();
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  app.ApplyCommandLine({folder.toStdString()});
  CWizardDlg dlg(app);
  auto* box = FindControlAs<QComboBox>(&dlg, 1012);
  auto* plus = FindControlAs<QPushButton>(&dlg, 1010);
  auto* minus = FindControlAs<QPushButton>(&dlg, 1003);
  QVERIFY(box && plus && minus);
  const CSourceList& list = dlg.Project().List();
  const size_t about = list.Find("about.tvx");
  QVERIFY(about != CSourceList::npos);

  // A typed pattern: applied, then gone from the box.
  box->setEditText(QStringLiteral("about.*"));
  minus->click();
  QVERIFY(!list.Row(about).checked);
  QCOMPARE(box->currentText(), QString());
  QCOMPARE(box->currentIndex(), -1);
  // An empty box then matches nothing.
  plus->click();
  QVERIFY(!list.Row(about).checked);

  // A preset: applied, then the selection and the text are cleared.
  box->setCurrentIndex(0);
  plus->click();
  QCOMPARE(box->currentText(), QString());
  QCOMPARE(box->currentIndex(), -1);
  QCOMPARE(box->count(), CSourceList::kPresetCount);
}

// The project file's place is taken by a folder, so it cannot be written:
// Build says so, then builds.
void WizardStartTest::aProjectFileThatCannotBeSavedIsReported() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  const QString folder = env.CopyExample();
  QVERIFY(QFile::remove(folder + QStringLiteral("tarvel.dwf")));
  QVERIFY(QDir(folder).mkdir(QStringLiteral("tarvel.dwf")));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  app.ApplyCommandLine({folder.toStdString()});
  CWizardDlg dlg(app);
  FindControlAs<QRadioButton>(&dlg, 1006)->click();
  FindControlAs<QLineEdit>(&dlg, 1002)->setText(QStringLiteral("out.tvl"));

  QString text;
  auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
    text = box->text();
    box->accept();
  });
  bool built = false;
  QObject::connect(&dlg, &CWizardDlg::buildLogOpened, &dlg, [&](CLogDialog* log) {
    QTimer::singleShot(0, log, [&, log] {
      WaitFor([log] { return log->IsStopped() && log->ThreadEnded(); });
      built = log->LogText().contains(QStringLiteral("PROG_Info: "));
      FindControlAs<QPushButton>(log, 2)->click();
    });
  }, Qt::SingleShotConnection);
  FindControlAs<QPushButton>(&dlg, 1)->click();
  QVERIFY(watcher->Fired());
  QVERIFY2(text.startsWith(app.Msg("errNoSave") + QStringLiteral("\n")), qPrintable(text));
  QVERIFY2(text.contains(folder + QStringLiteral("tarvel.dwf")), qPrintable(text));
  QVERIFY(built);
  QVERIFY(QFile::exists(folder + QStringLiteral("out.tvl")));
}

QTEST_MAIN(WizardStartTest)
#include "wizard_start_test.moc"
