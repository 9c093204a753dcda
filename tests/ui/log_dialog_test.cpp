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

#include "package/build_settings.h"
#include "package/package_verifier.h"
#include "support/ui_test_support.h"
#include "ui/log_dialog.h"
#include "ui/wizard_app.h"
#include "ui/wizard_dlg.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class LogDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void destroyedWhileTheWorkerWaits();
  void asksBeforeReplacingAFileThatIsNotAPackage();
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
    auto* log = new CLogDialog(nullptr, settings, [](const char* name) { return std::string(name); }, "/none");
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

QTEST_MAIN(LogDialogTest)
#include "log_dialog_test.moc"
