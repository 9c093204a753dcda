// The build log window against its worker: destroyed while the worker waits
// for it, it neither hangs nor leaves the worker's temporary file behind.
#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

#include "package/build_settings.h"
#include "support/ui_test_support.h"
#include "ui/log_dialog.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class LogDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void destroyedWhileTheWorkerWaits();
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
  BuildRow Row(size_t) override { return {true, "big.bin", "64 MB", "big.bin", {}}; }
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

QTEST_MAIN(LogDialogTest)
#include "log_dialog_test.moc"
