// End-to-end builds through the real dialogs: the main dialog driven by
// control id, the build log, the package checked by qorv-pack.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>

#include <QApplication>
#include <QTimer>
#include <cstring>

#include "package/signing/signing_files.h"
#include "ui/wizard/build_progress_bar.h"
#include "ui/support/ui_test_support.h"
#include "ui/wizard/log_dialog.h"
#include "ui/wizard/password_dialog.h"
#include "ui/wizard/wizard_dlg.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

namespace {

QString Msg(CWizardApp& app, const char* name) { return app.Msg(name); }

// The profile a test starts with: English chosen.
const QString kEnglishProfile = QStringLiteral("[IDE]\nLanguage=English\n");

int RowOf(CWizardDlg& dlg, const char* name) {
  const size_t i = dlg.Project().List().Find(name);
  return i == CSourceList::npos ? -1 : int(i);
}

bool IsChecked(CWizardDlg& dlg, const char* name) {
  const int row = RowOf(dlg, name);
  return row >= 0 && dlg.Model().index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
}

// Clicks the check box of a row the way the view does: through the model.
void SetCheck(CWizardDlg& dlg, const char* name, bool checked) {
  const int row = RowOf(dlg, name);
  QVERIFY2(row >= 0, name);
  auto* view = FindControlAs<QTreeView>(&dlg, 1001);
  QVERIFY(view->model()->setData(view->model()->index(row, 0), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
}

void OpenFolder(CWizardDlg& dlg, const QString& folder) {
  auto* box = FindControlAs<QComboBox>(&dlg, 1011);
  box->insertItem(0, folder);
  box->setCurrentIndex(0);
  emit box->activated(0);  // what picking the entry does
}

// Lets a build run: waits for the log dialog's Close state and presses it.
// Returns the log text.
// start: what sets the build off (a click on Build unless given).
QString RunBuildAndClose(CWizardDlg& dlg, std::function<void(CLogDialog*)> whileRunning = {},
                         std::function<void()> start = {}) {
  QString text;
  bool closedAfterEnd = false;
  QObject::connect(&dlg, &CWizardDlg::buildLogOpened, &dlg, [&](CLogDialog* log) {
    QTimer::singleShot(0, log, [&, log] {
      if (whileRunning) whileRunning(log);
      WaitFor([log] { return log->IsStopped() && log->ThreadEnded(); });
      text = log->LogText();
      auto* close = FindControlAs<QPushButton>(log, 2);
      closedAfterEnd = log->ThreadEnded();
      close->click();
    });
  }, Qt::SingleShotConnection);
  if (start)
    start();
  else
    FindControlAs<QPushButton>(&dlg, 1)->click();
  return closedAfterEnd ? text : QStringLiteral("<log not closed>");
}

QJsonArray Entries(const QString& package) {
  QString out;
  if (RunQorvPack({QStringLiteral("list"), QStringLiteral("--json"), package}, &out) != 0) return {};
  return QJsonDocument::fromJson(out.toUtf8()).object().value(QStringLiteral("entries")).toArray();
}

}  // namespace

class WizardBuildTest : public QObject {
  Q_OBJECT
 private slots:
  void buildFromWizardVerifiesAndMatchesQorvPack();
  void checksStopTheBuildWithFixedMessages();
  void cancelDuringLongCopyKeepsEarlierPackage();
  void batchBuildBuildsAndEnds();
  void typedFolderLoadsBeforeEnterBuilds();
  void rebuildWithTheOutputInsideTheFolder();
  void batchExitCodesTellHowTheBuildEnded();
  void profileJobsReachTheBuild();
  void profileSignKeySignsEachBuildAskingThePasswordOnce();
};

void WizardBuildTest::buildFromWizardVerifiesAndMatchesQorvPack() {
  UiTestEnv env;
  env.WriteProfile(kEnglishProfile);
  const QString folder = env.CopyExample();
  {
    QFile f(folder + "notes.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("left out by the typed pattern\n");
  }
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  OpenFolder(dlg, folder);

  // The project file of the example chose a Library; the rows are loaded.
  QVERIFY(RowOf(dlg, "main.tvx") >= 0);
  QVERIFY(FindControlAs<QRadioButton>(&dlg, 1006)->isChecked());
  QVERIFY(!IsChecked(dlg, "tarvel.dwf"));

  SetCheck(dlg, "about.tvx", false);
  // Preset "Backup File(*.bak)" with "-", then the typed pattern "*.txt" with "-".
  auto* filter = FindControlAs<QComboBox>(&dlg, 1012);
  filter->setCurrentIndex(0);
  SetCheck(dlg, "data\\greeting.bak", true);
  FindControlAs<QPushButton>(&dlg, 1003)->click();
  QVERIFY(!IsChecked(dlg, "data\\greeting.bak"));
  filter->setCurrentIndex(-1);
  filter->setEditText(QStringLiteral("*.txt"));
  FindControlAs<QPushButton>(&dlg, 1003)->click();
  QVERIFY(!IsChecked(dlg, "notes.txt"));
  QVERIFY(!IsChecked(dlg, "data\\greeting.txt"));
  // "+" puts one back.
  filter->setEditText(QStringLiteral("greeting.txt"));
  FindControlAs<QPushButton>(&dlg, 1010)->click();
  QVERIFY(IsChecked(dlg, "data\\greeting.txt"));

  // Library, then Application: each click empties the output box.
  auto* output = FindControlAs<QLineEdit>(&dlg, 1002);
  output->setText(QStringLiteral("x"));
  FindControlAs<QRadioButton>(&dlg, 1006)->click();
  QVERIFY(output->text().isEmpty());
  QVERIFY(!FindControlAs<QComboBox>(&dlg, 1032)->isEnabled());
  output->setText(QStringLiteral("x"));
  FindControlAs<QRadioButton>(&dlg, 1007)->click();
  QVERIFY(output->text().isEmpty());
  auto* startup = FindControlAs<QComboBox>(&dlg, 1032);
  QVERIFY(startup->isEnabled());
  QCOMPARE(startup->currentText(), QStringLiteral("main.tvx"));
  QCOMPARE(startup->count(), 1);  // about.tvx is unchecked
  const QString package = env.Temp(QStringLiteral("wizard.exe"));
  output->setText(package);

  const QString log = RunBuildAndClose(dlg);
  QVERIFY2(log.contains(QStringLiteral("PROG_Info: ")), qPrintable(log));
  const QString lastLine = log.trimmed().split(QLatin1Char('\n')).last();
  QCOMPARE(lastLine, QStringLiteral("---------------------- %1 ----------------------").arg(Msg(app, "done")));
  QVERIFY(!dlg.RunningLog());

  QString verify;
  QCOMPARE(RunQorvPack({QStringLiteral("verify"), package}, &verify), 0);
  // The folder went to the top of the recent folders.
  QCOMPARE(FindControlAs<QComboBox>(&dlg, 1011)->itemText(0), folder);

  // The same build from qorv-pack, from the project file the wizard wrote.
  QFile dwf(folder + "tarvel.dwf");
  QVERIFY(dwf.open(QIODevice::ReadOnly));
  const QString lines = QString::fromUtf8(dwf.readAll());
  QVERIFY2(lines.startsWith(QStringLiteral("OUTPUT %1\r\nSTARTUP main.tvx\r\nTYPE Application\r\n").arg(package)), qPrintable(lines));
  const QString other = env.Temp(QStringLiteral("cli.exe"));
  QCOMPARE(RunQorvPack({QStringLiteral("build"), folder, QStringLiteral("--output"), other}), 0);
  const QJsonArray a = Entries(package), b = Entries(other);
  QVERIFY(!a.isEmpty());
  QCOMPARE(a, b);  // names, offsets, sizes and times
  bool sawNotes = false;
  for (const auto& e : a) sawNotes |= e.toObject().value(QStringLiteral("name")).toString().contains(QStringLiteral("notes"));
  QVERIFY(!sawNotes);
}

void WizardBuildTest::checksStopTheBuildWithFixedMessages() {
  UiTestEnv env;
  env.WriteProfile(kEnglishProfile);
  const QString folder = env.CopyExample();
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();

  struct Case {
    const char* text;
    int focus;
    std::function<void()> setUp;
  };
  const Case cases[] = {
      {"Please enter Source Folder!", 1001, [] {}},  // nothing loaded: no rows
      {"Please enter Output File!", 1002, [&] {
         OpenFolder(dlg, folder);
         FindControlAs<QRadioButton>(&dlg, 1007)->click();
         FindControlAs<QLineEdit>(&dlg, 1002)->setText(QStringLiteral("   "));
       }},
      {"Please select Startup!", 1032, [&] {
         FindControlAs<QLineEdit>(&dlg, 1002)->setText(QStringLiteral("out.exe"));
         SetCheck(dlg, "main.tvx", false);
         SetCheck(dlg, "about.tvx", false);
       }},
  };
  for (const Case& c : cases) {
    c.setUp();
    QString text, caption;
    bool noIcon = false, okOnly = false;
    auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      caption = box->windowTitle();
      noIcon = box->icon() == QMessageBox::NoIcon;
      okOnly = box->standardButtons() == QMessageBox::Ok;
      box->accept();
    });
    FindControlAs<QPushButton>(&dlg, 1)->click();
    QVERIFY(watcher->Fired());
    QCOMPARE(text, QString::fromLatin1(c.text));
    QCOMPARE(caption, QStringLiteral("QORV"));
    QVERIFY(noIcon && okOnly);
    QCOMPARE(dlg.focusWidget(), FindControl(&dlg, c.focus));
    QVERIFY(!dlg.RunningLog());
  }
  // A stop writes nothing: the example's project file is unchanged.
  QFile dwf(folder + "tarvel.dwf");
  QVERIFY(dwf.open(QIODevice::ReadOnly));
  QVERIFY(dwf.readAll().startsWith("OUTPUT hello.tvl"));
}

void WizardBuildTest::cancelDuringLongCopyKeepsEarlierPackage() {
  UiTestEnv env;
  // One worker, so the copy of big.bin runs while the log shows it; with
  // several, a worker may have compressed it all before its line comes. No
  // build cache: the first build would fill it, and the second would only
  // encipher big.bin, too quickly to be stopped in the middle.
  env.WriteProfile(kEnglishProfile + QStringLiteral("Jobs=1\nCache=0\n"));
  const QString folder = env.CopyExample();
  {
    // Incompressible bytes, so the copy takes many 10240-byte pieces.
    QFile big(folder + "big.bin");
    QVERIFY(big.open(QIODevice::WriteOnly));
    QByteArray chunk(1 << 20, '\0');
    quint32 x = 2463534242u;
    for (int mb = 0; mb < 48; ++mb) {
      for (char& c : chunk) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        c = char(x);
      }
      big.write(chunk);
    }
  }
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  OpenFolder(dlg, folder);
  const QString package = env.Temp(QStringLiteral("out.tvl"));
  FindControlAs<QRadioButton>(&dlg, 1006)->click();
  FindControlAs<QLineEdit>(&dlg, 1002)->setText(package);

  // A first, complete build gives the earlier package.
  QVERIFY(RunBuildAndClose(dlg).contains(QStringLiteral("PROG_Info: ")));
  QFile first(package);
  QVERIFY(first.open(QIODevice::ReadOnly));
  const QByteArray before = first.readAll();
  first.close();

  // The package lies outside the project folder: the wizard asks, naming
  // it, before a build replaces it.
  auto question = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
    QVERIFY2(box->text().startsWith(QStringLiteral("\"") + QFileInfo(package).canonicalFilePath() +
                                    QStringLiteral("\" lies outside the project folder")),
             qPrintable(box->text()));
    box->button(QMessageBox::Yes)->click();
  });
  bool closeIgnoredWhileRunning = false;
  const QString log = RunBuildAndClose(dlg, [&](CLogDialog* logDlg) {
    // Wait for the line of the big file: it is sent before its copy starts.
    QVERIFY(WaitFor([&] { return logDlg->LogText().contains(QStringLiteral("big.bin")); }));
    // The bar under the log moves inside the file, before its copy ends.
    auto* bar = logDlg->findChild<CBuildProgressBar*>();
    QVERIFY(bar);
    // Read here as well as by the bar's timer: while the worker's log calls
    // keep the event queue full, the timer may not get a turn before the
    // copy ends, and the test would see the bar only once it is full.
    QVERIFY(WaitFor([&] {
      bar->Refresh();
      return bar->FileBar()->value() > 0;
    }));
    QVERIFY(bar->FileBar()->value() < CBuildProgressBar::kRange);
    QVERIFY(bar->BuildBar()->value() > 0);
    auto* button = FindControlAs<QPushButton>(logDlg, 2);
    QTest::keyClick(logDlg, Qt::Key_Escape);  // Escape stops like Cancel
    QVERIFY(logDlg->IsStopped());
    QCOMPARE(button->text(), Msg(app, "Close"));
    // The worker is still waiting for this thread: Close must do nothing.
    button->click();
    closeIgnoredWhileRunning = logDlg->isVisible() && !logDlg->ThreadEnded();
  });
  QVERIFY(question->Fired());
  QVERIFY(closeIgnoredWhileRunning);
  const QStringList lines = log.trimmed().split(QLatin1Char('\n'));
  QCOMPARE(lines.last(), QStringLiteral("---------------------- %1 ----------------------").arg(Msg(app, "optCancel")));
  QVERIFY(!log.contains(QStringLiteral("PROG_Info")));
  // The stop came during the copy of big.bin: its line is the last file line.
  const int bigLine = int(lines.indexOf(QRegularExpression(QStringLiteral(".*big\\.bin$"))));
  QVERIFY(bigLine >= 0);
  for (int i = bigLine + 1; i < lines.size() - 1; ++i) QVERIFY2(lines[i].trimmed().isEmpty(), qPrintable(lines[i]));

  QFile after(package);
  QVERIFY(after.open(QIODevice::ReadOnly));
  QVERIFY(after.readAll() == before);
  const QDir dir(env.Temp());
  QCOMPARE(dir.entryList({QStringLiteral("out.tvl*")}, QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.tvl")});
}

void WizardBuildTest::batchBuildBuildsAndEnds() {
  UiTestEnv env;
  env.WriteProfile(kEnglishProfile);
  const QString folder = env.CopyExample();
  CWizardApp app(env.Paths());
  QString log;
  bool sawLog = false;
  auto watcher = ModalWatcher::On<CLogDialog>([&](CLogDialog* dlg) {
    sawLog = true;
    WaitFor([dlg] { return dlg->IsStopped() && dlg->ThreadEnded(); });
    log = dlg->LogText();
    FindControlAs<QPushButton>(dlg, 2)->click();
  });
  // "-build" matches in any case; the project file's Library is built.
  QCOMPARE(app.InitInstance({(folder + "tarvel.dwf").toStdString(), "-BUILD"}), 0);
  QVERIFY(sawLog);
  QVERIFY2(log.contains(QStringLiteral("PROG_Info: ")), qPrintable(log));
  QCOMPARE(RunQorvPack({QStringLiteral("verify"), folder + "hello.tvl"}), 0);
  // The profile was written at the end, with the folder as a recent one.
  const QString profile = env.ReadProfile();
  QVERIFY2(profile.contains(QStringLiteral("item_0=") + folder), qPrintable(profile));
  QVERIFY(app.m_strCmdLineFolder.empty());
}

namespace {

QString ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

}  // namespace

// With a project loaded, a typed folder and Enter built the old project and
// rewrote its project file.
void WizardBuildTest::typedFolderLoadsBeforeEnterBuilds() {
  UiTestEnv env;
  env.WriteProfile(kEnglishProfile);
  const QString first = env.CopyExample(QStringLiteral("first"));
  const QString second = env.CopyExample(QStringLiteral("second"));
  const QString firstProject = ReadAll(first + "tarvel.dwf");
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowActive(&dlg));
  OpenFolder(dlg, first);
  int builds = 0;
  connect(&dlg, &CWizardDlg::buildLogOpened, &dlg, [&] { ++builds; });

  auto* box = FindControlAs<QComboBox>(&dlg, 1011);
  QLineEdit* edit = box->lineEdit();
  auto* error = FindControlAs<QLabel>(&dlg, kFolderError);
  {
    // A build that should not happen is closed again, so the checks report it.
    auto stray = ModalWatcher::On<CLogDialog>([](CLogDialog* log) {
      WaitFor([log] { return log->IsStopped() && log->ThreadEnded(); });
      FindControlAs<QPushButton>(log, 2)->click();
    });
    edit->setFocus();
    // Typed without the trailing separator: Enter loads it and builds nothing.
    edit->setText(second.chopped(1));
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(QString::fromStdString(dlg.Project().Folder()), second);
    QCOMPARE(box->currentText(), second);
    QCOMPARE(builds, 0);
    QCOMPARE(ReadAll(first + "tarvel.dwf"), firstProject);
    QVERIFY(!error->isVisible());

    // A text that names nothing: an error beside the box, no build, and the
    // loaded folder stays.
    edit->setText(env.Temp(QStringLiteral("no/such/folder")));
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(error->isVisible());
    QCOMPARE(error->text(), app.Msg("noFolder"));
    QCOMPARE(builds, 0);
    QCOMPARE(QString::fromStdString(dlg.Project().Folder()), second);

    // Leaving the box loads what it names too.
    edit->setText(first);
    FindControl(&dlg, 1002)->setFocus(Qt::TabFocusReason);
    QCOMPARE(QString::fromStdString(dlg.Project().Folder()), first);
    QVERIFY(!error->isVisible());
    QCOMPARE(builds, 0);
  }

  // The loaded folder in the box: Enter builds it, as always.
  edit->setFocus();
  const QString log = RunBuildAndClose(dlg, {}, [&] { QTest::keyClick(edit, Qt::Key_Return); });
  QVERIFY2(log.contains(QStringLiteral("PROG_Info: ")), qPrintable(log));
  QCOMPARE(builds, 1);
  QVERIFY(QFile::exists(first + "hello.tvl"));
  QVERIFY(!QFile::exists(second + "hello.tvl"));
}

// Every rebuild failed once the output lay inside the source folder: the
// previous package was listed, checked and refused.
void WizardBuildTest::rebuildWithTheOutputInsideTheFolder() {
  UiTestEnv env;
  env.WriteProfile(kEnglishProfile);
  const QString folder = env.CopyExample();
  // No EXCLUDE line for the package: the row rule alone must keep it out.
  WriteAll(folder + "tarvel.dwf", "OUTPUT hello.tvl\r\nTYPE Library\r\n");
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  OpenFolder(dlg, folder);
  QVERIFY(RowOf(dlg, "hello.tvl") < 0);
  SetCheck(dlg, "about.tvx", false);
  QVERIFY(RunBuildAndClose(dlg).contains(QStringLiteral("PROG_Info: ")));
  // The list is refreshed after the build: the package shows, unchecked, and
  // the marks set by hand stay.
  QVERIFY(RowOf(dlg, "hello.tvl") >= 0);
  QVERIFY(!IsChecked(dlg, "hello.tvl"));
  QVERIFY(!IsChecked(dlg, "about.tvx"));
  QVERIFY(IsChecked(dlg, "main.tvx"));

  // Loaded again, the package's row starts unchecked and the rebuild works.
  OpenFolder(dlg, folder);
  QVERIFY(RowOf(dlg, "hello.tvl") >= 0);
  QVERIFY(!IsChecked(dlg, "hello.tvl"));
  const QString log = RunBuildAndClose(dlg);
  QVERIFY2(log.contains(QStringLiteral("PROG_Info: ")), qPrintable(log));
  const QJsonArray entries = Entries(folder + "hello.tvl");
  QVERIFY(!entries.isEmpty());
  for (const auto& e : entries) QVERIFY(!e.toObject().value(QStringLiteral("name")).toString().contains(QStringLiteral(".tvl")));

  // A second output name: the new name's row is unchecked as it is entered,
  // so neither package is packed into the other.
  WriteAll(folder + "tarvel.dwf", "OUTPUT other.tvl\r\nTYPE Library\r\n");
  QVERIFY(QFile::copy(folder + "hello.tvl", folder + "copy.tvl"));
  OpenFolder(dlg, folder);
  QVERIFY(IsChecked(dlg, "copy.tvl"));
  auto* output = FindControlAs<QLineEdit>(&dlg, 1002);
  output->setText(QStringLiteral("copy.tvl"));
  emit output->editingFinished();
  QVERIFY(!IsChecked(dlg, "copy.tvl"));
  QVERIFY(RunBuildAndClose(dlg).contains(QStringLiteral("PROG_Info: ")));
}

// Batch builds ended 0 whatever happened.
void WizardBuildTest::batchExitCodesTellHowTheBuildEnded() {
  UiTestEnv env;
  env.WriteProfile(kEnglishProfile);
  const QString folder = env.CopyExample();
  WriteAll(env.Temp(QStringLiteral("plain.txt")), "a file, not a folder");
  struct Case {
    const char* name;
    QByteArray projectFile;
    int exitCode;
  };
  const Case cases[] = {
      {"built", "OUTPUT hello.tvl\r\nTYPE Library\r\n", kBatchBuilt},
      {"build failed", "OUTPUT " + env.Temp(QStringLiteral("plain.txt/out.tvl")).toUtf8() + "\r\nTYPE Library\r\n", kBatchBuildFailed},
      {"no output", "TYPE Library\r\n", kBatchNotBuilt},
  };
  for (const Case& c : cases) {
    WriteAll(folder + "tarvel.dwf", c.projectFile);
    CWizardApp app(env.Paths());
    QString message;
    auto logWatcher = ModalWatcher::On<CLogDialog>([](CLogDialog* log) {
      WaitFor([log] { return log->IsStopped() && log->ThreadEnded(); });
      FindControlAs<QPushButton>(log, 2)->click();
    });
    auto boxWatcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
      message = box->text();
      box->accept();
    });
    QCOMPARE(app.InitInstance({folder.toStdString(), "-build"}), c.exitCode);
    QCOMPARE(logWatcher->Fired(), c.exitCode != kBatchNotBuilt);
    if (c.exitCode == kBatchNotBuilt) QCOMPARE(message, QStringLiteral("Please enter Output File!"));
  }
  // A path that names nothing: its message, no build log, then 2.
  {
    CWizardApp app(env.Paths());
    QString message;
    auto logWatcher = ModalWatcher::On<CLogDialog>([](CLogDialog* log) { FindControlAs<QPushButton>(log, 2)->click(); });
    auto boxWatcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
      message = box->text();
      box->accept();
    });
    QCOMPARE(app.InitInstance({env.TempUtf8(QStringLiteral("no/such/path")), "-build"}), kBatchNotBuilt);
    QVERIFY(!logWatcher->Fired());
    QVERIFY2(message.startsWith(QStringLiteral("No file or folder of this name exists:")), qPrintable(message));
  }
  // No usable language file: the message, then 2; without -build still 0.
  WizardPaths paths = env.Paths();
  paths.languageFile = env.TempUtf8(QStringLiteral("plain.txt"));
  for (const bool batch : {true, false}) {
    CWizardApp app(paths);
    auto boxWatcher = ModalWatcher::On<QMessageBox>([](QMessageBox* box) { box->accept(); });
    std::vector<std::string> args{folder.toStdString()};
    if (batch) args.push_back("-build");
    QCOMPARE(app.InitInstance(args), batch ? kBatchNotBuilt : 0);
    QVERIFY(boxWatcher->Fired());
  }
}

// The profile's Jobs is the worker count the build is given; without it the
// build is left to choose (0).
void WizardBuildTest::profileJobsReachTheBuild() {
  const struct {
    QString profile;
    unsigned jobs;
  } cases[] = {{QStringLiteral("Jobs=3\n"), 3}, {QString(), 0}};
  for (const auto& c : cases) {
    UiTestEnv env;
    env.WriteProfile(kEnglishProfile + c.profile);
    const QString folder = env.CopyExample();
    CWizardApp app(env.Paths());
    QVERIFY(app.LoadLanguages());
    CWizardDlg dlg(app);
    dlg.show();
    OpenFolder(dlg, folder);
    unsigned asked = 99;
    const QString log = RunBuildAndClose(dlg, [&](CLogDialog* l) { asked = l->Thread().JobsAsked(); });
    QVERIFY2(log.contains(QStringLiteral("PROG_Info: ")), qPrintable(log));
    QCOMPARE(asked, c.jobs);
  }
}

// With [Sign] Key in the profile, each successful build is signed and the
// log says so after its done line; the key's password is asked once in the
// session, however many builds follow.
void WizardBuildTest::profileSignKeySignsEachBuildAskingThePasswordOnce() {
  UiTestEnv env;
  ::unsetenv("QORV_KEY_PASSWORD");
  // A password-protected key at scrypt's cheap limits, to keep the test quick.
  Result<minisign::KeyPair> pair = minisign::GenerateKeyPair();
  QVERIFY(pair.has_value());
  SecretBuffer password(3);
  std::memcpy(password.Data(), "pw!", 3);
  const Result<minisign::SecretKeyFile> sealed = minisign::SealSecretKey(pair->secretKey, &password, {524288, 16777216});
  QVERIFY(sealed.has_value());
  const minisign::KeyFilePaths keys = minisign::KeyFilePathsFor(env.Temp(QStringLiteral("sign")).toStdString());
  QVERIFY(minisign::WriteKeyFiles(keys, pair->publicKey, *sealed, false).ok());
  env.WriteProfile(kEnglishProfile + QStringLiteral("[Sign]\nKey=%1\n").arg(QString::fromStdString(keys.secretKey)));
  const QString folder = env.CopyExample();
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  OpenFolder(dlg, folder);
  // Inside the project folder, so that the second build replaces it unasked.
  const QString package = folder + QStringLiteral("signed.tvl");
  FindControlAs<QLineEdit>(&dlg, 1002)->setText(package);

  int asked = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<CPasswordDialog*>(QApplication::activeModalWidget())) {
      ++asked;
      QTest::keyClicks(box->Field(), QStringLiteral("pw!"));
      box->accept();
    }
  });
  answer.start(10);
  const QString expected = QStringLiteral("---------------------- %1 ----------------------\nSigned: signed.tvl.minisig (key ID %2)")
                               .arg(Msg(app, "done"), QString::fromStdString(minisign::KeyIdText(pair->publicKey.id)));
  for (int build = 0; build < 2; ++build) {
    const QString log = RunBuildAndClose(dlg);
    QVERIFY2(log.trimmed().endsWith(expected), qPrintable(log));
    QCOMPARE(RunQorvPack({QStringLiteral("verify"), package, QStringLiteral("--pubkey"),
                          QString::fromStdString(keys.publicKey)}),
             0);
  }
  QCOMPARE(asked, 1);
}

QTEST_MAIN(WizardBuildTest)
#include "wizard_build_test.moc"
