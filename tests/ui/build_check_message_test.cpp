// The wizard's side of the checks before a build: the control each failed
// check leads to, and the message box text, byte for byte as the Windows
// program showed it (the fixed texts are never translated).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ui/wizard/build_check_message.h"

using namespace qorv;
using namespace qorv::ui;

namespace {

// A project folder holding the given (empty) files.
class Folder {
 public:
  // Creates each named file as an empty file, making its parent folders first so that a name
  // holding a "/" would also work; a name may hold a line break, as one test needs.
  explicit Folder(std::initializer_list<const char*> files) {
    for (const char* name : files) {
      const QString path = m_dir.filePath(QString::fromUtf8(name));
      QDir().mkpath(QFileInfo(path).path());
      QFile file(path);
      file.open(QIODevice::WriteOnly);
    }
  }
  // The trailing "/" is added before combining, so the path is passed in folder form; the result
  // is whatever LoadSourceFolder returns.
  bool LoadInto(CProject& project) const {
    CCanonicalPath path;
    path.Combine(std::string_view(m_dir.path().toStdString() + "/"));
    return project.LoadSourceFolder(path);
  }

 private:
  QTemporaryDir m_dir;
};

// Only the check is set and every other field keeps its default, so it suits only checks whose
// message needs no row or detail.
BuildCheckResult Failure(BuildCheck check) {
  BuildCheckResult r;
  r.check = check;
  return r;
}

}  // namespace

class BuildCheckMessageTest : public QObject {
  Q_OBJECT
 private slots:
  void fixedTextsAndFocus();
  void unpackableItemsNameTheItemAndWhy();
  void unreadableFolderSaysWhy();
};

void BuildCheckMessageTest::fixedTextsAndFocus() {
  const CProject project;
  struct Case {
    BuildCheck check;
    const char* text;
    int focus;
  } const cases[] = {
      {BuildCheck::Ok, "", 0},
      {BuildCheck::NoSourceFolder, "Please enter Source Folder!", 1001},
      {BuildCheck::NoOutputFile, "Please enter Output File!", 1002},
      {BuildCheck::NoStartup, "Please select Startup!", 1032},
      {BuildCheck::UnpackableItem, nullptr, 1001},
      {BuildCheck::UnreadableFolder, nullptr, 1001},
  };
  for (const Case& c : cases) {
    QCOMPARE(CheckFocusControl(c.check), c.focus);
    if (c.text) QCOMPARE(CheckMessage(project, Failure(c.check)), std::string(c.text));
  }
}

void BuildCheckMessageTest::unpackableItemsNameTheItemAndWhy() {
  // "Notes.txt" and "NOTES.txt" differ only by case, and the third name holds a line break, so
  // there are two separate reasons an item cannot be packed.
  const Folder folder{"main.tvx", "Notes.txt", "NOTES.txt", "line\nbreak.txt"};
  CProject project;
  QVERIFY(folder.LoadInto(project));
  project.SetOutput("out.tvl");

  BuildCheckResult r = project.CheckBeforeBuild();
  QVERIFY(r.check == BuildCheck::UnpackableItem);
  // The line break is written out as \x0A inside the quoted name, so the message stays on one
  // line.
  QCOMPARE(CheckMessage(project, r),
           std::string("\"line\\x0Abreak.txt\" cannot be packed: its path holds a line break. "
                       "Rename it or uncheck it."));

  // Unchecking the reported row lets the next check go on to the clash by case.
  project.List().SetChecked(r.row, false);
  r = project.CheckBeforeBuild();
  QVERIFY(r.check == BuildCheck::UnpackableItem);
  QCOMPARE(CheckMessage(project, r),
           std::string("\"NOTES.txt\" cannot be packed: another item, \"Notes.txt\", has the same name when case is "
                       "ignored. Rename it or uncheck it."));
}

void BuildCheckMessageTest::unreadableFolderSaysWhy() {
  const Folder folder{"a.txt"};
  CProject project;
  QVERIFY(folder.LoadInto(project));
  // The folder goes away under the list: the reload finds nothing to read.
  project.List().Load("/nonexistent-qorv-folder/");
  const BuildCheckResult r = project.CheckBeforeBuild();
  QVERIFY(r.check == BuildCheck::UnreadableFolder);
  QCOMPARE(CheckMessage(project, r),
           std::string("Cannot read folder \"/nonexistent-qorv-folder/\": No such file or directory"));
}

QTEST_MAIN(BuildCheckMessageTest)
#include "build_check_message_test.moc"
