// The wizard's question before a build replaces a file outside the project
// folder: it names the file the build would really write (a link at the
// output's name followed), even when that file is a package; No keeps it,
// Yes replaces it. An output inside the folder is replaced unasked.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>
#include <unistd.h>

#include "package/read/package_verifier.h"
#include "support/ui_test_support.h"
#include "ui/wizard/log_dialog.h"
#include "ui/wizard_app.h"
#include "ui/wizard/wizard_dlg.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class WizardOutputOutsideTest : public QObject {
  Q_OBJECT
 private slots:
  void asksBeforeReplacingAFileOutsideTheFolder();
};

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

void WizardOutputOutsideTest::asksBeforeReplacingAFileOutsideTheFolder() {
  struct Case {
    const char* what;
    const char* output;  // as typed into the output box
    bool asked;
    bool replace;  // the answer, when asked
  } cases[] = {
      {"a package inside the folder", "inside.tvl", false, false},
      {"a link to a package outside, kept", "link.tvl", true, false},
      {"a link to a package outside, replaced", "link.tvl", true, true},
  };
  for (const Case& c : cases) {
    UiTestEnv env;
    env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
    const QString folder = env.CopyExample();
    // Both targets start as the same earlier package.
    const QString outside = QDir(env.Temp()).canonicalPath() + QStringLiteral("/elsewhere.tvl");
    QCOMPARE(RunQorvPack({QStringLiteral("build"), folder, QStringLiteral("--output"), outside,
                          QStringLiteral("--quiet")}), 0);
    QVERIFY(QFile::copy(outside, folder + QStringLiteral("inside.tvl")));
    QCOMPARE(::symlink(outside.toUtf8().constData(), (folder + QStringLiteral("link.tvl")).toUtf8().constData()), 0);
    const QByteArray before = ReadBytes(outside);
    const QString written = c.asked ? outside : folder + QStringLiteral("inside.tvl");

    CWizardApp app(env.Paths());
    QVERIFY(app.LoadLanguages());
    CWizardDlg dlg(app);
    dlg.show();
    auto* box = FindControlAs<QComboBox>(&dlg, 1011);
    box->insertItem(0, folder);
    box->setCurrentIndex(0);
    emit box->activated(0);
    FindControlAs<QRadioButton>(&dlg, 1006)->click();  // Library
    FindControlAs<QLineEdit>(&dlg, 1002)->setText(QString::fromLatin1(c.output));

    bool logShown = false;
    QObject::connect(&dlg, &CWizardDlg::buildLogOpened, &dlg, [&](CLogDialog* log) {
      logShown = true;
      QTimer::singleShot(0, log, [log] {
        WaitFor([log] { return log->IsStopped() && log->ThreadEnded(); });
        FindControlAs<QPushButton>(log, 2)->click();
      });
    }, Qt::SingleShotConnection);
    QString question;
    auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* message) {
      question = message->text();
      message->button(c.replace ? QMessageBox::Yes : QMessageBox::No)->click();
    }, c.asked ? 20000 : 2000);
    FindControlAs<QPushButton>(&dlg, 1)->click();
    QVERIFY2(watcher->Fired() == c.asked, c.what);
    if (c.asked) {
      QVERIFY2(question.startsWith(QStringLiteral("\"") + outside + QStringLiteral("\" lies outside the project folder")),
               qPrintable(question));
    }
    QCOMPARE(logShown, !c.asked || c.replace);
    QVERIFY(VerifyPackage(written.toStdString()).ok());
    QCOMPARE(ReadBytes(written) == before, c.asked && !c.replace);
  }
}

QTEST_MAIN(WizardOutputOutsideTest)
#include "wizard_output_outside_test.moc"
