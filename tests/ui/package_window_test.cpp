// The package window: a package of three levels shown as a tree with its
// summary and identifier, a damaged one refused with the reader's own text,
// verify of a good, a damaged and a signed package, extraction of selected
// rows byte for byte with the question before files are replaced, Cancel
// during a 64 MiB extraction leaving nothing behind, and rows dragged out
// into a private folder that goes with the window. Packages are built by
// qorv-pack from folders the tests write, and the window's answers are held
// up against what qorv-pack list and verify say.
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "package/format/format_text.h"
#include "support/ui_test_support.h"
#include "ui/package_window/package_window.h"
#include "ui/wizard_app.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class PackageWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void showsThreeLevelsWithSummaryAndIdentifier();
  void damagedPackageOpensNoTreeAndNamesTheProblem();
  void verifyEndsGoodOrNamesTheFirstProblem();
  void extractsSelectedRowsAndAsksBeforeReplacing();
  void cancelledExtractionLeavesNoFile();
  void draggedRowsComeFromAPrivateFolderThatGoesWithTheWindow();
  void focusStaysWhereItWasAfterVerifyAndExtract();
  void wellFormedIsNotCalledUnchangedAndTheIdentifierCanBeCompared();
  void keyboardReachesEveryButtonTheTreeAndItsOrder();
  void escapeCancelsWorkAndClosesOnlyAnIdleWindow();
  void extractionCountsWhatItMadeInEachLanguage();
};

namespace {

QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The source folder of the three-level package: each file's path and bytes.
const std::pair<const char*, QByteArray> kThreeLevels[] = {
    {"top.txt", QByteArray("top level\n")},
    {"a/mid.txt", QByteArray(3000, 'm')},
    {"a/b/deep.txt", QByteArray("the deepest file")},
    {"a/b/c/deeper.bin", QByteArray(70000, '\x01')},
};

// Writes the folder below env's temporary folder and packs it as a Library.
QString BuildThreeLevels(const UiTestEnv& env) {
  for (const auto& [rel, bytes] : kThreeLevels) WriteBytes(env.Temp(QStringLiteral("src/") + rel), bytes);
  const QString package = env.Temp(QStringLiteral("three.tvl"));
  QString out;
  const int status = RunQorvPack({QStringLiteral("build"), env.Temp(QStringLiteral("src")), QStringLiteral("--library"),
                                  QStringLiteral("--output"), package, QStringLiteral("--quiet")}, &out);
  return status == 0 ? package : QString();
}

// qorv-pack list --json of a package.
QJsonObject Listing(const QString& package) {
  QString out;
  RunQorvPack({QStringLiteral("list"), package, QStringLiteral("--json")}, &out);
  return QJsonDocument::fromJson(out.toUtf8()).object();
}

// The names of a model index's children, in their rows.
QStringList ChildNames(const QAbstractItemModel& model, const QModelIndex& parent) {
  QStringList names;
  for (int row = 0; row < model.rowCount(parent); ++row) names << model.index(row, 0, parent).data().toString();
  return names;
}

QModelIndex Child(const QAbstractItemModel& model, const QModelIndex& parent, const QString& name) {
  for (int row = 0; row < model.rowCount(parent); ++row)
    if (model.index(row, 0, parent).data().toString() == name) return model.index(row, 0, parent);
  return {};
}

// Every file below folder, relative, sorted.
QStringList FilesBelow(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  files.sort();
  return files;
}

// A button's text without its access key ("&Verify", "校验(&V)").
QString WithoutAccessKey(QString text) {
  text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
  return text.remove(QLatin1Char('&'));
}

QPushButton* ButtonOf(const CPackageWindow& window, const QString& text) {
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (WithoutAccessKey(b->text()) == text) return b;
  return nullptr;
}

// The label that shows how the last job ended.
QLabel* StatusLabel(const CPackageWindow& window) {
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty() && label->text() == window.StatusText()) return label;
  return nullptr;
}

// Noise that deflate cannot shrink, so it is stored as it is.
QByteArray Incompressible(qsizetype size) {
  QByteArray bytes(size, '\0');
  uint32_t state = 7;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = char(state >> 24);
  }
  return bytes;
}

bool WaitForJob(CPackageWindow& window) { return WaitFor([&] { return !window.JobRunning(); }, 120000); }

// The wizard's application on env's paths, its language chosen.
struct App {
  CWizardApp app;
  explicit App(const UiTestEnv& env, const QString& profile = QStringLiteral("[IDE]\nLanguage=English\n"))
      : app((env.WriteProfile(profile), env.Paths())) {
    app.LoadLanguages();
  }
};

}  // namespace

void PackageWindowTest::showsThreeLevelsWithSummaryAndIdentifier() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  App a(env);
  CPackageWindow window(a.app);
  QVERIFY(window.Open(package.toStdString()).ok());
  window.show();
  const CPackageTreeModel& model = *window.Model();

  // Folders first, then files, each by name; every level expands.
  QCOMPARE(ChildNames(model, {}), (QStringList{"a", "top.txt"}));
  const QModelIndex folderA = Child(model, {}, "a");
  QCOMPARE(ChildNames(model, folderA), (QStringList{"b", "mid.txt"}));
  const QModelIndex folderB = Child(model, folderA, "b");
  QCOMPARE(ChildNames(model, folderB), (QStringList{"c", "deep.txt"}));
  QCOMPARE(ChildNames(model, Child(model, folderB, "c")), (QStringList{"deeper.bin"}));
  window.View()->expand(folderA);
  QVERIFY(window.View()->isExpanded(folderA));
  QCOMPARE(model.parent(folderB), folderA);

  // Each file's size as qorv-pack list gives it; a folder sums its files.
  const QJsonObject listing = Listing(package);
  for (const auto& entry : listing.value("entries").toArray()) {
    const QJsonObject e = entry.toObject();
    if (e.value("folder").toBool()) continue;
    const QStringList parts = e.value("name").toString().split('\\', Qt::SkipEmptyParts);
    QModelIndex at;
    for (const QString& part : parts) at = Child(model, at, part);
    QVERIFY2(at.isValid(), qPrintable(e.value("name").toString()));
    QCOMPARE(model.Tree().Node(model.NodeOf(at)).size, uint64_t(e.value("size").toInteger()));
  }
  QCOMPARE(model.Tree().Node(model.NodeOf(folderA)).size, uint64_t(3000 + 16 + 70000));

  // Sorting by size, largest first, keeps folders first and moves the rows.
  window.View()->sortByColumn(CPackageTreeModel::kSize, Qt::DescendingOrder);
  QCOMPARE(ChildNames(model, folderA), (QStringList{"b", "mid.txt"}));
  QCOMPARE(ChildNames(model, folderB), (QStringList{"c", "deep.txt"}));
  QVERIFY(window.View()->isExpanded(Child(model, {}, "a")));

  const QLocale locale;
  const uint64_t packed = model.Tree().Summary().packed;
  QVERIFY(packed > 0 && packed < uint64_t(ReadBytes(package).size()));
  QCOMPARE(window.SummaryText(), a.app.Msg("pkgSummary")
                                     .arg(locale.toString(4), locale.toString(3),
                                          locale.toString(qulonglong(listing.value("bytes").toInteger())),
                                          locale.toString(qulonglong(packed))));
  QCOMPARE(listing.value("files").toInt(), 4);
  QCOMPARE(window.IdentifierText(), listing.value("identifier").toString());
  QCOMPARE(window.KindText(), a.app.Msg("Library"));
}

void PackageWindowTest::damagedPackageOpensNoTreeAndNamesTheProblem() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  QByteArray bytes = ReadBytes(package);
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"cut in half", bytes.left(bytes.size() / 2)},
      {"trailer changed", bytes.left(bytes.size() - 1) + "x"},
      {"not a package", QByteArray("hello")},
  };
  App a(env);
  for (const auto& c : cases) {
    const QString damaged = env.Temp(QStringLiteral("damaged.tvl"));
    QVERIFY(WriteBytes(damaged, c.bytes));
    QString listed;
    QCOMPARE(RunQorvPack({QStringLiteral("list"), damaged}, &listed), 1);
    CPackageWindow window(a.app);
    const Status opened = window.Open(damaged.toStdString());
    QVERIFY2(!opened.ok(), c.what);
    // The reader's own text, as qorv-pack list prints it.
    QCOMPARE(QStringLiteral("qorv-pack list: %1: %2\n").arg(damaged, QString::fromStdString(opened.message)), listed);
    QVERIFY(window.Model() == nullptr);
    QVERIFY(window.Package().empty());
  }
  // Through the wizard's own opening, a message names the package and the
  // problem, and no window stays.
  QString shown;
  auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    box->accept();
  });
  QVERIFY(CPackageWindow::OpenAndShow(a.app, env.TempUtf8(QStringLiteral("damaged.tvl")), nullptr) == nullptr);
  QVERIFY(watcher->Fired());
  QVERIFY2(shown.startsWith(a.app.Msg("pkgOpenFailed") + QStringLiteral("\n") + env.Temp(QStringLiteral("damaged.tvl"))),
           qPrintable(shown));
}

void PackageWindowTest::verifyEndsGoodOrNamesTheFirstProblem() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  // One byte changed inside the largest file's block: the index still reads,
  // the block does not.
  QJsonObject big;
  for (const auto& entry : Listing(package).value("entries").toArray())
    if (entry.toObject().value("size").toInt() == 70000) big = entry.toObject();
  QVERIFY(!big.isEmpty());
  QByteArray bytes = ReadBytes(package);
  const qsizetype at = qsizetype(big.value("offset").toInteger()) + 2;
  bytes[at] = char(bytes[at] ^ 0x5a);
  const QString damaged = env.Temp(QStringLiteral("damaged.tvl"));
  QVERIFY(WriteBytes(damaged, bytes));
  // A key pair, and the good package signed with it.
  QCOMPARE(RunQorvPack({QStringLiteral("keygen"), QStringLiteral("--output"), env.Temp(QStringLiteral("k")),
                        QStringLiteral("--no-password")}), 0);
  QString signedOut, keyOut;
  QCOMPARE(RunQorvPack({QStringLiteral("sign"), package, QStringLiteral("--key"), env.Temp(QStringLiteral("k.key"))}, &signedOut), 0);
  QCOMPARE(RunQorvPack({QStringLiteral("verify"), package, QStringLiteral("--pubkey"), env.Temp(QStringLiteral("k.pub"))}, &keyOut), 0);
  const QString keyId = QRegularExpression(QStringLiteral("key ID ([0-9A-F]+)")).match(keyOut).captured(1);
  QVERIFY2(!keyId.isEmpty(), qPrintable(keyOut));
  // Another key's public half: the signature is then not trusted.
  QCOMPARE(RunQorvPack({QStringLiteral("keygen"), QStringLiteral("--output"), env.Temp(QStringLiteral("other")),
                        QStringLiteral("--no-password")}), 0);

  const struct {
    const char* what;
    QString package;
    QString publicKey;
    CPackageWindow::Outcome outcome;
  } cases[] = {
      {"good", package, {}, CPackageWindow::Outcome::Good},
      {"damaged", damaged, {}, CPackageWindow::Outcome::Bad},
      {"good and signed", package, env.Temp(QStringLiteral("k.pub")), CPackageWindow::Outcome::Good},
      {"signed by another key", package, env.Temp(QStringLiteral("other.pub")), CPackageWindow::Outcome::Bad},
  };
  for (const auto& c : cases) {
    App a(env, QStringLiteral("[IDE]\nLanguage=English\n[Sign]\nPublicKey=") + c.publicKey + QStringLiteral("\n"));
    CPackageWindow window(a.app);
    QVERIFY2(window.Open(c.package.toStdString()).ok(), c.what);
    window.show();
    QPushButton* verify = ButtonOf(window, a.app.Msg("pkgVerify"));
    QVERIFY(verify);
    verify->click();
    QVERIFY(window.JobRunning() || window.LastOutcome() != CPackageWindow::Outcome::None);
    QVERIFY(WaitForJob(window));
    QCOMPARE(window.LastOutcome(), c.outcome);
    QVERIFY(verify->isEnabled());
    QVERIFY(!window.CancelButton()->isVisible());

    QStringList args{QStringLiteral("verify"), c.package};
    if (!c.publicKey.isEmpty()) args << QStringLiteral("--pubkey") << c.publicKey;
    QString cli;
    const int status = RunQorvPack(args, &cli);
    QCOMPARE(status == 0, c.outcome == CPackageWindow::Outcome::Good);
    const QString text = window.StatusText();
    if (c.outcome == CPackageWindow::Outcome::Good) {
      QVERIFY2(text.startsWith(a.app.Msg("pkgGood")), qPrintable(text));
      QCOMPARE(text.contains(a.app.Msg("pkgSigned").arg(keyId)), !c.publicKey.isEmpty());
      // Unsigned, nothing proves the content; signed, the signature's
      // fields each on a line: the time in local time, the file, the
      // identifier, and no raw comment.
      QCOMPARE(text.contains(a.app.Msg("pkgUnproven")), c.publicKey.isEmpty());
      if (!c.publicKey.isEmpty()) {
        const QStringList lines = text.split(QLatin1Char('\n'));
        const QString signedAt = a.app.Msg("pkgSignedAt") + QStringLiteral(": ");
        QString shownTime;
        for (const QString& line : lines)
          if (line.startsWith(signedAt)) shownTime = line.mid(signedAt.size());
        const time_t now = time(nullptr);
        QVERIFY2(shownTime == QString::fromStdString(FormatDate(now)) ||
                     shownTime == QString::fromStdString(FormatDate(now - 60)), qPrintable(text));
        QVERIFY2(lines.contains(a.app.Msg("file") + QStringLiteral(": three.tvl")), qPrintable(text));
        QVERIFY2(lines.contains(a.app.Msg("pkgIdentifier") + QStringLiteral(": ") + window.IdentifierText()),
                 qPrintable(text));
        QVERIFY2(!text.contains(QLatin1Char('\t')) && !text.contains(QStringLiteral("timestamp")), qPrintable(text));
      }
    } else {
      // The first problem qorv-pack verify names is the one shown.
      const QString first = cli.section(QStringLiteral("qorv-pack verify: "), 1, 1).trimmed();
      QVERIFY2(!first.isEmpty(), qPrintable(cli));
      QVERIFY2(text.contains(first.section(QStringLiteral(": "), 1, -1)), qPrintable(text + " / " + first));
    }
  }
}

void PackageWindowTest::extractsSelectedRowsAndAsksBeforeReplacing() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  App a(env);
  CPackageWindow window(a.app);
  QVERIFY(window.Open(package.toStdString()).ok());
  window.show();
  const CPackageTreeModel& model = *window.Model();
  const QModelIndex folderA = Child(model, {}, "a");
  const QModelIndex folderB = Child(model, folderA, "b");
  QItemSelectionModel* selection = window.View()->selectionModel();
  // A folder, a file inside it (counted once) and a file at the top.
  for (const QModelIndex& row : {folderB, Child(model, folderB, "deep.txt"), Child(model, {}, "top.txt")})
    selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);

  const QString target = env.Temp(QStringLiteral("out"));
  window.ExtractTo(target.toStdString(), true);
  QVERIFY(WaitForJob(window));
  QCOMPARE(window.LastOutcome(), CPackageWindow::Outcome::Good);
  const QStringList expected{"a/b/c/deeper.bin", "a/b/deep.txt", "top.txt"};
  QCOMPARE(FilesBelow(target), expected);
  for (const auto& [rel, bytes] : kThreeLevels)
    if (expected.contains(QString::fromLatin1(rel))) QCOMPARE(ReadBytes(target + "/" + rel), bytes);

  // Again: the files are in the way. No writes nothing; Yes replaces them,
  // as qorv-pack extract --force does.
  QVERIFY(WriteBytes(target + "/top.txt", "mine"));
  for (const bool replace : {false, true}) {
    QString question;
    auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
      question = box->text();
      box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    window.ExtractTo(target.toStdString(), true);
    QVERIFY(WaitFor([&] { return !window.JobRunning() && watcher->Fired(); }, 120000));
    QVERIFY(WaitForJob(window));
    QVERIFY2(question.startsWith(a.app.Msg("pkgExists")), qPrintable(question));
    QVERIFY2(question.contains(target + "/top.txt"), qPrintable(question));
    QCOMPARE(window.LastOutcome(), replace ? CPackageWindow::Outcome::Good : CPackageWindow::Outcome::Stopped);
    QCOMPARE(ReadBytes(target + "/top.txt"), replace ? kThreeLevels[0].second : QByteArray("mine"));
  }
  QCOMPARE(FilesBelow(target), expected);
}

void PackageWindowTest::cancelledExtractionLeavesNoFile() {
  UiTestEnv env;
  // 64 MiB in one file, of bytes that deflate neither to nothing nor not at all.
  QByteArray big(64 * 1024 * 1024, '\0');
  uint32_t state = 1;
  for (qsizetype i = 0; i < big.size(); ++i) {
    if (i % 64 == 0) state = state * 1664525u + 1013904223u;
    big[i] = char((state >> 24) & 0x0f);
  }
  QVERIFY(WriteBytes(env.Temp(QStringLiteral("src/big.bin")), big));
  QVERIFY(WriteBytes(env.Temp(QStringLiteral("src/small.txt")), "small"));
  big.clear();
  const QString package = env.Temp(QStringLiteral("big.tvl"));
  QCOMPARE(RunQorvPack({QStringLiteral("build"), env.Temp(QStringLiteral("src")), QStringLiteral("--library"),
                        QStringLiteral("--output"), package, QStringLiteral("--quiet")}), 0);

  App a(env);
  CPackageWindow window(a.app);
  QVERIFY(window.Open(package.toStdString()).ok());
  window.show();
  // Cancel is clicked once a first megabyte is decoded: that worker waits
  // until the click was handled, so the stop meets the big file's writing.
  std::atomic<uint64_t> decoded{0};
  std::atomic<bool> clicking{false}, clicked{false};
  window.SetDecodeObserver([&](uint64_t n) {
    if ((decoded += n) < (1u << 20) || clicking.exchange(true)) return;
    QMetaObject::invokeMethod(window.CancelButton(), &QPushButton::click, Qt::BlockingQueuedConnection);
    clicked = true;
  });
  const QString target = env.Temp(QStringLiteral("out"));
  window.ExtractTo(target.toStdString(), false);
  QVERIFY(window.CancelButton()->isVisible());
  QVERIFY(WaitForJob(window));
  QVERIFY(clicked);
  QCOMPARE(window.LastOutcome(), CPackageWindow::Outcome::Stopped);
  // No temporary file and no part of the big one; a file put into place
  // before the stop is whole.
  const QStringList left = FilesBelow(target);
  QVERIFY2(left.isEmpty() || left == QStringList{"small.txt"}, qPrintable(left.join(", ")));
  if (!left.isEmpty()) QCOMPARE(ReadBytes(target + "/small.txt"), QByteArray("small"));
}

void PackageWindowTest::draggedRowsComeFromAPrivateFolderThatGoesWithTheWindow() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  App a(env);
  QString dragFolder;
  {
    CPackageWindow window(a.app);
    QVERIFY(window.Open(package.toStdString()).ok());
    const CPackageTreeModel& model = *window.Model();
    const QModelIndex folderA = Child(model, {}, "a");
    // Twice: the second drag never meets the first one's files.
    for (int drag = 0; drag < 2; ++drag) {
      const QList<QUrl> urls = window.ExtractForDrag({Child(model, folderA, "b"), Child(model, {}, "top.txt")});
      QCOMPARE(urls.size(), 2);
      QCOMPARE(QFileInfo(urls[0].toLocalFile()).fileName(), QStringLiteral("b"));
      QCOMPARE(ReadBytes(urls[0].toLocalFile() + "/deep.txt"), kThreeLevels[2].second);
      QCOMPARE(ReadBytes(urls[0].toLocalFile() + "/c/deeper.bin"), kThreeLevels[3].second);
      QCOMPARE(ReadBytes(urls[1].toLocalFile()), kThreeLevels[0].second);
      dragFolder = window.DragFolder();
      QVERIFY(urls[0].toLocalFile().startsWith(dragFolder + "/"));
      QVERIFY(!QFileInfo::exists(dragFolder + QStringLiteral("/%1/a/mid.txt").arg(drag + 1)));
    }
    QVERIFY(QFileInfo(dragFolder).isDir());
  }
  QVERIFY(!dragFolder.isEmpty());
  QVERIFY(!QFileInfo::exists(dragFolder));
}

// Verify and Extract disable themselves while they run; the focus must not
// move on to Close, where the next Space would close the window.
void PackageWindowTest::focusStaysWhereItWasAfterVerifyAndExtract() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  const QString target = env.Temp(QStringLiteral("out"));
  QVERIFY(QDir().mkpath(target));
  App a(env);
  CPackageWindow window(a.app);
  QVERIFY(window.Open(package.toStdString()).ok());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QPushButton* verify = ButtonOf(window, a.app.Msg("pkgVerify"));
  QPushButton* extract = ButtonOf(window, a.app.Msg("pkgExtractAll"));
  QVERIFY(verify && extract);
  for (QPushButton* button : {verify, extract}) {
    button->setFocus();
    std::unique_ptr<ModalWatcher> chooser;
    if (button == extract) {
      chooser = ModalWatcher::On<QFileDialog>([&](QFileDialog* dialog) {
        dialog->setDirectory(target);
        QMetaObject::invokeMethod(dialog, "accept");
      });
    }
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(WaitForJob(window));
    QCOMPARE(window.LastOutcome(), CPackageWindow::Outcome::Good);
    // The window's focus (a file dialog may have left the window inactive).
    QWidget* focus = window.focusWidget();
    QVERIFY2(focus == button || focus == window.View(), focus ? qPrintable(focus->objectName() + " " +
                                                                           focus->metaObject()->className())
                                                              : "no focus");
  }
  QCOMPARE(FilesBelow(target).size(), 4);
  // Space on the focus again verifies again instead of closing.
  verify->setFocus();
  QTest::keyClick(window.focusWidget(), Qt::Key_Space);
  QVERIFY(WaitForJob(window));
  QVERIFY(window.isVisible());
}

// A byte changed inside a stored stretch still decodes: the window says it is
// well formed, not that it is unchanged, and the identifier tells.
void PackageWindowTest::wellFormedIsNotCalledUnchangedAndTheIdentifierCanBeCompared() {
  UiTestEnv env;
  QVERIFY(WriteBytes(env.Temp(QStringLiteral("src/noise.bin")), Incompressible(200000)));
  QVERIFY(WriteBytes(env.Temp(QStringLiteral("src/readme.txt")), "read me"));
  const QString package = env.Temp(QStringLiteral("noise.tvl"));
  QCOMPARE(RunQorvPack({QStringLiteral("build"), env.Temp(QStringLiteral("src")), QStringLiteral("--library"),
                        QStringLiteral("--output"), package, QStringLiteral("--quiet")}), 0);
  const QJsonObject listing = Listing(package);
  const QString original = listing.value("identifier").toString();
  QJsonObject noise;
  for (const auto& entry : listing.value("entries").toArray())
    if (entry.toObject().value("size").toInt() == 200000) noise = entry.toObject();
  QVERIFY(!noise.isEmpty());
  QByteArray bytes = ReadBytes(package);
  const qsizetype at = qsizetype(noise.value("offset").toInteger()) + 100000;
  bytes[at] = char(bytes[at] ^ 0x01);
  const QString changed = env.Temp(QStringLiteral("changed.tvl"));
  QVERIFY(WriteBytes(changed, bytes));
  // qorv-pack finds it well formed too, and refuses it only by its identifier.
  QCOMPARE(RunQorvPack({QStringLiteral("verify"), changed}), 0);
  QCOMPARE(RunQorvPack({QStringLiteral("verify"), changed, QStringLiteral("--identifier"), original}), 1);

  App a(env);
  CPackageWindow window(a.app);
  QVERIFY(window.Open(changed.toStdString()).ok());
  window.show();
  const QString current = window.IdentifierText();
  QVERIFY(current != original);
  window.Verify();
  QVERIFY(WaitForJob(window));
  QCOMPARE(window.LastOutcome(), CPackageWindow::Outcome::Good);
  const QString text = window.StatusText();
  QVERIFY2(text.startsWith(a.app.Msg("pkgGood")), qPrintable(text));
  QVERIFY2(!a.app.Msg("pkgUnproven").isEmpty() && text.contains(a.app.Msg("pkgUnproven")), qPrintable(text));
  // Neutral: the window's own text colour, not a colour of success.
  QLabel* status = StatusLabel(window);
  QVERIFY(status);
  QCOMPARE(status->palette().color(QPalette::WindowText), window.palette().color(QPalette::WindowText));

  auto* expected = window.findChild<QLineEdit*>(QStringLiteral("expectedIdentifier"));
  auto* answer = window.findChild<QLabel*>(QStringLiteral("identifierCheck"));
  QVERIFY(expected && answer);
  QVERIFY(!expected->isReadOnly());
  const struct {
    QString typed;
    const char* answer;  // message name; null: no answer
  } cases[] = {
      {original, "pkgIdDiffers"},
      {current, "pkgIdMatches"},
      {QStringLiteral("  ") + current.toLower() + QStringLiteral(" "), "pkgIdMatches"},
      {current.left(current.size() - 1), "pkgIdDiffers"},
      {QString(), nullptr},
  };
  for (const auto& c : cases) {
    expected->setText(c.typed);
    QCOMPARE(answer->text(), c.answer ? a.app.Msg(c.answer) : QString());
  }
}

// Access keys on every button in every language, the tree first, Enter
// opening a folder, and the rows sorted from the keyboard.
void PackageWindowTest::keyboardReachesEveryButtonTheTreeAndItsOrder() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  App a(env);
  QCOMPARE(a.app.LanguageNames().size(), size_t(5));
  for (int language = 0; language < 5; ++language) {
    a.app.SelectLanguage(language);
    CPackageWindow window(a.app);
    QVERIFY(window.Open(package.toStdString()).ok());
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.View()));
    QList<QKeySequence> keys;
    for (QPushButton* b : window.findChildren<QPushButton*>()) {
      const QKeySequence key = QKeySequence::mnemonic(b->text());
      QVERIFY2(!key.isEmpty(), qPrintable(b->text()));
      QVERIFY2(!keys.contains(key), qPrintable(b->text()));
      keys << key;
    }
    if (language != 0) continue;

    const CPackageTreeModel& model = *window.Model();
    const QModelIndex folderA = Child(model, {}, "a");
    window.View()->setCurrentIndex(folderA);
    for (const bool open : {true, false}) {
      QTest::keyClick(window.View(), Qt::Key_Return);
      QCOMPARE(window.View()->isExpanded(folderA), open);
    }
    // Ctrl+number sorts by that column; the same again turns the order round.
    const struct {
      Qt::Key key;
      int column;
      Qt::SortOrder order;
      QStringList top;
    } sorts[] = {
        {Qt::Key_2, CPackageTreeModel::kSize, Qt::AscendingOrder, {"a", "top.txt"}},
        {Qt::Key_1, CPackageTreeModel::kName, Qt::AscendingOrder, {"a", "top.txt"}},
        {Qt::Key_1, CPackageTreeModel::kName, Qt::DescendingOrder, {"a", "top.txt"}},
    };
    for (const auto& s : sorts) {
      QTest::keyClick(window.View(), s.key, Qt::ControlModifier);
      QCOMPARE(window.View()->header()->sortIndicatorSection(), s.column);
      QCOMPARE(window.View()->header()->sortIndicatorOrder(), s.order);
      QCOMPARE(ChildNames(model, {}), s.top);
    }
    QCOMPARE(ChildNames(model, Child(model, {}, "a")), (QStringList{"b", "mid.txt"}));
  }
}

// Esc while work runs cancels it; one that comes as the work ends (it was
// meant for the work) leaves the window; an idle window closes.
void PackageWindowTest::escapeCancelsWorkAndClosesOnlyAnIdleWindow() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  App a(env);
  CPackageWindow window(a.app);
  QVERIFY(window.Open(package.toStdString()).ok());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  std::atomic<bool> pressed{false};
  window.SetDecodeObserver([&](uint64_t) {
    if (pressed.exchange(true)) return;
    QMetaObject::invokeMethod(
        &window, [&] { QTest::keyClick(window.View(), Qt::Key_Escape); }, Qt::BlockingQueuedConnection);
  });
  window.ExtractTo(env.TempUtf8(QStringLiteral("out")), false);
  QVERIFY(WaitForJob(window));
  QVERIFY(pressed);
  QCOMPARE(window.LastOutcome(), CPackageWindow::Outcome::Stopped);
  QVERIFY(window.isVisible());
  QTest::keyClick(window.View(), Qt::Key_Escape);
  QVERIFY(window.isVisible());
  QVERIFY(WaitFor([&] {
    QTest::keyClick(window.View(), Qt::Key_Escape);
    return !window.isVisible();
  }, 10000));
}

// The summary counts the files and folders the extraction made, each in
// the language's plural form; the tree's times read as the wizard's list.
void PackageWindowTest::extractionCountsWhatItMadeInEachLanguage() {
  UiTestEnv env;
  const QString package = BuildThreeLevels(env);
  QVERIFY(!package.isEmpty());
  const struct {
    const char* language;
    const char* one;  // deep.txt: one file and its two folders
    const char* all;  // everything into a folder that has deep.txt's folders
  } cases[] = {
      {"English", "Extracted 1 file and 2 folders to %1", "Extracted 4 files and 1 folder to %1"},
      {"Deutsch", "1 Datei und 2 Ordner nach %1 entpackt", "4 Dateien und 1 Ordner nach %1 entpackt"},
      {"Français", "1 fichier et 2 dossiers extraits dans %1", "4 fichiers et 1 dossier extraits dans %1"},
      {"Español", "1 archivo y 2 carpetas extraídos en %1", "4 archivos y 1 carpeta extraídos en %1"},
      {"简体中文", "已将 1 个文件和 2 个文件夹解压到 %1", "已将 4 个文件和 1 个文件夹解压到 %1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    App a(env, QStringLiteral("[IDE]\nLanguage=") + QString::fromUtf8(c.language) + QStringLiteral("\n"));
    CPackageWindow window(a.app);
    QVERIFY(window.Open(package.toStdString()).ok());
    window.show();
    const CPackageTreeModel& model = *window.Model();
    const QModelIndex deep = Child(model, Child(model, Child(model, {}, "a"), "b"), "deep.txt");
    window.View()->selectionModel()->select(deep, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString target = env.Temp(QStringLiteral("out%1").arg(++n));
    window.ExtractTo(target.toStdString(), true);
    QVERIFY(WaitForJob(window));
    QCOMPARE(window.StatusText(), QString::fromUtf8(c.one).arg(target));
    // a/b exist now; a/b/c is the one folder made, with the other files.
    QVERIFY(QFile::remove(target + QStringLiteral("/a/b/deep.txt")));
    window.ExtractTo(target.toStdString(), false);
    QVERIFY(WaitForJob(window));
    QCOMPARE(window.StatusText(), QString::fromUtf8(c.all).arg(target));

    const QModelIndex top = Child(model, {}, "top.txt");
    const time_t modified = QFileInfo(env.Temp(QStringLiteral("src/top.txt"))).lastModified().toSecsSinceEpoch();
    QCOMPARE(model.index(top.row(), CPackageTreeModel::kModified, top.parent()).data().toString(),
             QString::fromStdString(FormatDate(modified)));
  }
}

QTEST_MAIN(PackageWindowTest)
#include "package_window_test.moc"
