// The build log window against its worker: destroyed while the worker waits
// for it, it neither hangs nor leaves the worker's temporary file behind.
// And the question before a build replaces a file that is not a package.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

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
};

namespace {

// One large file of irregular bytes, packed as a Library.
struct BigBuild : IBuildSettings {
  std::string folder;
  std::string Folder() override { return folder; }
  std::string OutputName() override { return "out.tvl"; }
  bool IsLibrary() override { return true; }
  bool IsApplication() override { return false; }
  std::string StartupPage() override { return {}; }
  size_t RowCount() override { return 1; }
  BuildRow Row(size_t) override { return {true, "big.bin", false, "big.bin", {}}; }
};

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
  BigBuild settings;
  settings.folder = env.TempUtf8() + "/";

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

QTEST_MAIN(LogDialogTest)
#include "log_dialog_test.moc"
