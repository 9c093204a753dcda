// The file list's model: the Size and Date cells made from the core's rows,
// and each row's icon and type from the icon cache under the key of its name
// (or, for .exe files, its full path), looked up when first shown.
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>
#include <utime.h>

#include "package/format/format_text.h"
#include "platform/unicode.h"
#include "ui/wizard/icon_type_cache.h"
#include "ui/wizard/source_list_model.h"

using namespace qorv;
using namespace qorv::ui;

namespace {

enum Column { kName, kSize, kType, kDate };

void WriteFile(const QString& path, qint64 size) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QVERIFY(file.write(QByteArray(size, 'x')) == size);
}

}  // namespace

class SourceListModelTest : public QObject {
  Q_OBJECT
 private slots:
  void cellsComeFromTheRows();
  void folderCheckBoxSetsEveryRowBelowIt();
};

void SourceListModelTest::cellsComeFromTheRows() {
  QTemporaryDir dir;
  WriteFile(dir.filePath("Docs/Readme.TXT"), 1500000);
  WriteFile(dir.filePath("empty.txt"), 0);
  WriteFile(dir.filePath("Setup.exe"), 10);
  WriteFile(dir.filePath("Docs/Other.exe"), 10);
  const std::string folder = dir.path().toStdString() + "/";
  const time_t stamp = 1101920700;  // 2004-12-01 17:05 UTC
  utimbuf times{stamp, stamp};
  QCOMPARE(::utime((folder + "Setup.exe").c_str(), &times), 0);

  CSourceList list;
  CIconTypeCache icons;
  CSourceListModel model(list, icons);
  icons.IconIndex("stale.gif", "/old/stale.gif", false);
  model.BeginLoad();
  list.Load(folder);
  model.EndLoad(folder);
  // A load starts a new cache, and nothing is looked up before it is shown.
  QCOMPARE(icons.Count(), 0);

  const auto cell = [&](const char* name, int column, int role = Qt::DisplayRole) {
    const size_t row = list.Find(name);
    return row == CSourceList::npos ? QVariant() : model.index(int(row), column).data(role);
  };
  QCOMPARE(cell("docs\\readme.txt", kSize).toString(), QStringLiteral("1,465 KB"));
  QCOMPARE(cell("empty.txt", kSize).toString(), QStringLiteral("0 KB"));
  QCOMPARE(cell("docs", kSize).toString(), QString());  // folders show no size
  QCOMPARE(cell("setup.exe", kDate).toString(), QString::fromStdString(FormatDate(stamp)));

  // Each row's icon and type are those of its key: an .exe file has a key
  // of its own, its full path in lower case.
  struct Expected {
    const char* name;
    const char* fileName;
    bool folder;
  } const rows[] = {
      {"docs", "Docs", true},
      {"docs\\other.exe", "Other.exe", false},
      {"docs\\readme.txt", "Readme.TXT", false},
      {"empty.txt", "empty.txt", false},
      {"setup.exe", "Setup.exe", false},
  };
  for (const Expected& e : rows) {
    const QIcon shown = cell(e.name, kName, Qt::DecorationRole).value<QIcon>();
    const QString type = cell(e.name, kType).toString();
    const SourceRow& row = list.Row(list.Find(e.name));
    const int index = icons.IconIndex(e.fileName, ToLowerAscii(folder + row.realPath), e.folder);
    QVERIFY2(!shown.isNull(), e.name);
    QCOMPARE(shown.cacheKey(), icons.Icon(index).cacheKey());
    QCOMPARE(type, QString::fromStdString(icons.TypeName(index)));
  }
  // The folder key, ".TXT", ".txt" and the two .exe paths: the lookups
  // above found the keys the model had made, and made none of their own.
  QCOMPARE(icons.Count(), 5);
}

// A click on a folder's check box in the view sets the folder and all that
// lies below it; a row below set back on its own turns the folders above it
// partial, and the view hears of each of them.
void SourceListModelTest::folderCheckBoxSetsEveryRowBelowIt() {
  QTemporaryDir dir;
  for (const char* file : {"Docs/Readme.TXT", "Docs/Sub/x.txt", "Docs.txt"}) WriteFile(dir.filePath(file), 1);
  const std::string folder = dir.path().toStdString() + "/";
  CSourceList list;
  CIconTypeCache icons;
  CSourceListModel model(list, icons);
  model.BeginLoad();
  list.Load(folder);
  model.EndLoad(folder);
  QTreeView view;
  view.setModel(&model);
  view.resize(500, 300);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));

  const auto at = [&](const char* name) { return model.index(int(list.Find(name)), kName); };
  const auto states = [&] {
    QString out;
    for (const char* name : {"docs", "docs.txt", "docs\\readme.txt", "docs\\sub", "docs\\sub\\x.txt"}) {
      const auto state = at(name).data(Qt::CheckStateRole).value<Qt::CheckState>();
      out += state == Qt::Checked ? u'C' : state == Qt::Unchecked ? u'U' : u'P';
    }
    return out;
  };
  QCOMPARE(states(), QStringLiteral("CCCCC"));

  // Where the view draws the check box of an index.
  const auto checkBox = [&](const QModelIndex& index) {
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.rect = view.visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return view.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view.viewport()).center();
  };
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, checkBox(at("docs")));
  QCOMPARE(states(), QStringLiteral("UCUUU"));

  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  view.setCurrentIndex(at("docs\\sub\\x.txt"));
  QTest::keyClick(view.viewport(), Qt::Key_Space);
  QCOMPARE(states(), QStringLiteral("PCUPC"));
  QSet<int> told;
  for (const QList<QVariant>& args : changed) told.insert(args[0].toModelIndex().row());
  QCOMPARE(told, (QSet<int>{at("docs").row(), at("docs\\sub").row(), at("docs\\sub\\x.txt").row()}));

  // A partial folder's box checks it all.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, checkBox(at("docs")));
  QCOMPARE(states(), QStringLiteral("CCCCC"));
}

QTEST_MAIN(SourceListModelTest)
#include "source_list_model_test.moc"
