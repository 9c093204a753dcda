// The wizard stopped by a signal: `qorv DIR -build` run as its own process
// gets SIGINT, SIGTERM or SIGHUP while it packs a large file, stops the
// build as Cancel does, keeps the earlier package byte for byte, leaves no
// file of the build behind and ends with 128 + the signal's number.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

#include "ui/support/ui_test_support.h"

using namespace qorv;
using namespace qorv::test;

class WizardSignalTest : public QObject {
  Q_OBJECT
 private slots:
  void aStopSignalDuringABatchBuildKeepsTheOldPackage();
};

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The build's own hidden files beside the output: its temporary file and lock.
QStringList BuildFiles(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral(".hello.tvl.*")}, QDir::Files | QDir::Hidden | QDir::System);
}

// A program folder of its own: a copy of the wizard with the language file,
// the stub and a profile that names a language, so nothing is asked and the
// build tree's folder gets no profile. Returns the copied program.
QString MakeProgramFolder(const UiTestEnv& env) {
  const QString folder = env.Temp(QStringLiteral("program/"));
  if (!QDir().mkpath(folder)) return {};
  for (const char* name : {"qorv", "qorv.lng", "Tarvel.exe"}) {
    const QString file = QString::fromLatin1(name);
    if (!QFile::copy(QStringLiteral(QORV_BIN_DIR "/") + file, folder + file)) return {};
  }
  QFile profile(folder + QStringLiteral("QORV.INI"));
  if (!profile.open(QIODevice::WriteOnly) || profile.write("[IDE]\r\nLanguage=English\r\n") < 0) return {};
  return folder + QStringLiteral("qorv");
}

}  // namespace

void WizardSignalTest::aStopSignalDuringABatchBuildKeepsTheOldPackage() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    const QString shown = QStringLiteral("signal %1").arg(signal);
    UiTestEnv env;
    const QString program = MakeProgramFolder(env);
    QVERIFY(!program.isEmpty());
    const QString folder = env.CopyExample();
    QCOMPARE(RunQorvPack({QStringLiteral("build"), folder, QStringLiteral("--quiet")}), 0);
    const QByteArray before = ReadBytes(folder + QStringLiteral("hello.tvl"));
    QVERIFY(!before.isEmpty());
    // 3 GiB of zeros, sparse: no disk, yet a long enough deflate to be
    // stopped in the middle.
    QFile zeros(folder + QStringLiteral("data/zeros.bin"));
    QVERIFY(zeros.open(QIODevice::WriteOnly));
    QVERIFY(zeros.resize(qint64(3) << 30));
    zeros.close();

    QProcess wizard;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    wizard.setProcessEnvironment(environment);
    wizard.start(program, {folder, QStringLiteral("-build")});
    QVERIFY2(wizard.waitForStarted(), qPrintable(shown));
    const bool building = WaitFor([&] {
      return wizard.state() != QProcess::Running ||
             BuildFiles(folder).filter(QStringLiteral(".tmp-")).size() == 1;
    }, 60000);
    QVERIFY2(building && wizard.state() == QProcess::Running, qPrintable(shown));
    QCOMPARE(::kill(pid_t(wizard.processId()), signal), 0);
    QVERIFY2(wizard.waitForFinished(120000), qPrintable(shown));

    QVERIFY2(wizard.exitStatus() == QProcess::NormalExit, qPrintable(shown + wizard.readAllStandardError()));
    QCOMPARE(wizard.exitCode(), 128 + signal);
    QCOMPARE(ReadBytes(folder + QStringLiteral("hello.tvl")), before);
    QVERIFY2(BuildFiles(folder).isEmpty(), qPrintable(BuildFiles(folder).join(QLatin1Char(' '))));
  }
}

QTEST_MAIN(WizardSignalTest)
#include "wizard_signal_test.moc"
