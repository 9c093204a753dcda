// The wizard's dialogs without a build: first start and language switch,
// profile round trip, resize table, start-up checks, and the small parts
// they stand on (command line, icon keys, pictures, Build button).
#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTextBrowser>
#include <QTextDocument>
#include <QGuiApplication>
#include <QScreen>
#include <array>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QDropEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QPlainTextEdit>
#include <QFontDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QShortcut>

#include "app/command_line.h"
#include "ui/profile/resize_layout.h"
#include "ui/wizard/about_dlg.h"
#include "ui/wizard/build_progress_bar.h"
#include "ui/common/control_fit.h"
#include "ui/wizard/log_dialog.h"
#include "ui/wizard/dlg_lang.h"
#include "ui/wizard/help_dlg.h"
#include "ui/wizard/si_dlg.h"
#include "ui/common/small_dialog.h"
#include "ui/support/ui_test_support.h"
#include "ui/wizard/wizard_dlg.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

namespace {

// The controls ApplyLanguage relabels, with the message and suffix of each.
struct Relabel {
  int id;
  const char* message;
  const char* suffix;
};
const Relabel kRelabels[] = {
    {1033, "Srcfolder", ""}, {1004, "SelFolder", " ..."}, {1034, "fileType", ":"}, {1035, "outFile", ":"},
    {1005, "Browse", ""},    {1037, "proType", ":"},      {1007, "Application", ""}, {1006, "Library", ""},
    {1036, "Startup", ":"},  {2, "Close", ""},            {1026, "SysInfo", " ..."},
    {1046, "pkgOpen", ""},
};

// A control's text as shown, without its access-key marks.
QString Shown(const QWidget* dlg, int id) {
  QString text = ControlText(dlg, id);
  text.remove(QRegularExpression(QStringLiteral("\\(&[A-Z]\\)")));
  return text.remove(QLatin1Char('&'));
}

void CheckLabels(CWizardDlg& dlg, CWizardApp& app) {
  for (const Relabel& r : kRelabels) {
    const QString expected = app.Msg(r.message) + QString::fromLatin1(r.suffix);
    QVERIFY(!app.Msg(r.message).isEmpty());
    QCOMPARE(Shown(&dlg, r.id), expected);
  }
  const QStringList columns = {app.Msg("Name"), app.Msg("Size"), app.Msg("Type"), app.Msg("Date")};
  for (int i = 0; i < 4; ++i) QCOMPARE(dlg.Model().headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), columns[i]);
}

// Build settings that are never read: a log window that is not shown
// starts no build.
struct NoSettings : IBuildSettings {
  std::string Folder() override { return "/"; }
  std::string OutputName() override { return {}; }
  bool IsLibrary() override { return true; }
  bool IsApplication() override { return false; }
  std::string StartupPage() override { return {}; }
  size_t RowCount() override { return 0; }
  BuildRow Row(size_t) override { return {}; }
};

int LanguageIndex(CWizardApp& app, const char16_t* name) {
  const auto& names = app.LanguageNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return int(i);
  return -1;
}

}  // namespace

class WizardDialogTest : public QObject {
  Q_OBJECT
 private slots:
  // A message name the language file lacks, asked for by any test.
  void cleanup() {
    const QStringList missing = TakeMissingMessageNames();
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("no text in the language file: ") + missing.join(u' ')));
  }
  void commandLineTable();
  void firstStartAsksForLanguageUntilChosen();
  void languageSwitchFromMenuRelabels();
  void profileRoundTripDropsMissingFolders();
  void resizeTableAndMinimumSize();
  void missingLanguageFileShowsFixedMessage();
  void iconKeysAndTypes();
  void picturesMapLightGreyToButtonFace();
  void buildButtonLooks();
  void systemInformationListsEveryFact();
  void dropOfFileLoadsItsFolder();
  void saveDialogFilters();
  void logWindowLooksAndGrows();
  void textsFitInEveryLanguage();
  void profileSizeIsClampedToTheScreen();
  void systemInformationFollowsTheDialog();
  void progressBarsFollowTheLogAndTheBytes();
  void kindAccessKeySwitchesBeforeTheNextKey();
  void columnsShareTheListAtTwoSizes_data();
  void columnsShareTheListAtTwoSizes();
  void smallDialogsOpenCentredWithoutMaximise();
  void helpOpensInItsOwnWindowFromF1AndTheLink();
  void qtTextsFollowTheLanguage();
};

void WizardDialogTest::commandLineTable() {
  struct Case {
    std::vector<std::string> args;
    bool end;
    std::string folder;
    bool batch;
  };
  const Case cases[] = {
      {{"/regserver"}, true, "", false},
      {{"/UnRegServer"}, true, "", false},
      {{"/REGSERVER", "x"}, false, "/REGSERVER", false},
      {{"/p/tarvel.dwf", "-Build"}, false, "/p/tarvel.dwf", true},
      {{"/p/tarvel.dwf", "-build", "more"}, false, "/p/tarvel.dwf", false},
      {{"/p/tarvel.dwf", "build"}, false, "/p/tarvel.dwf", false},
      {{}, false, "", false},
  };
  for (const Case& c : cases) {
    const WizardCommandLine cmd = ParseWizardCommandLine(c.args);
    QCOMPARE(cmd.start == WizardStart::EndAtOnce, c.end);
    QCOMPARE(cmd.folder, c.folder);
    QCOMPARE(cmd.batchBuild, c.batch);
  }
  // "-build" after an empty first argument opens nothing and builds nothing.
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  app.ApplyCommandLine({"", "-build"});
  CWizardDlg dlg(app);
  QCOMPARE(dlg.Project().List().RowCount(), size_t(0));
  QVERIFY(!dlg.RunningLog());
  QCOMPARE(dlg.BatchExitCode(), kBatchBuilt);  // no batch build ran: an ordinary session
}

void WizardDialogTest::firstStartAsksForLanguageUntilChosen() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=Klingon\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  const int deutsch = LanguageIndex(app, u"Deutsch");
  const int francais = LanguageIndex(app, u"Français");
  QVERIFY(deutsch >= 0 && francais >= 0);

  bool stayedWithoutChoice = false, okDisabledAtFirst = false;
  QString germanCaption, frenchOk;
  auto watcher = ModalWatcher::On<CDlgLang>([&](CDlgLang* lang) {
    auto* list = FindControlAs<QListWidget>(lang, kLanguageList);
    auto* ok = FindControlAs<QPushButton>(lang, 1);
    okDisabledAtFirst = !ok->isEnabled() && list->selectedItems().isEmpty();
    QTest::keyClick(lang, Qt::Key_Escape);
    lang->close();
    stayedWithoutChoice = lang->isVisible() && app.CurrentLanguage() == -1;
    list->setCurrentRow(deutsch);
    germanCaption = lang->windowTitle();
    list->setCurrentRow(francais);  // the last pick stays
    frenchOk = ok->text();
    ok->click();
  });
  CWizardDlg dlg(app);
  QVERIFY(watcher->Fired());
  QVERIFY(okDisabledAtFirst);
  QVERIFY(stayedWithoutChoice);
  app.SelectLanguage(deutsch);
  QCOMPARE(germanCaption, app.Msg("SelLang"));
  app.SelectLanguage(francais);
  QCOMPARE(frenchOk, app.Msg("OK"));
  QCOMPARE(app.CurrentLanguage(), francais);
  CheckLabels(dlg, app);
  QVERIFY(dlg.LanguageMenu()->actions()[francais]->isChecked());
  dlg.done(0);
  QVERIFY2(env.ReadProfile().contains(QStringLiteral("Language=Français")), qPrintable(env.ReadProfile()));
}

void WizardDialogTest::languageSwitchFromMenuRelabels() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=english\n"));  // names ignore case
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  const int english = LanguageIndex(app, u"English");
  const int deutsch = LanguageIndex(app, u"Deutsch");
  QCOMPARE(app.CurrentLanguage(), english);
  CheckLabels(dlg, app);

  // The menu: Language popup, About (16) and Team (48), fixed texts.
  QStringList texts;
  for (QAction* a : dlg.SystemMenu()->actions())
    if (!a->isSeparator()) texts << a->text();
  QCOMPARE(texts, (QStringList{"Language", "&About QORV...", "Tarvel Team ..."}));
  QAction* german = dlg.LanguageMenu()->actions()[deutsch];
  QCOMPARE(german->data().toInt(), 64 + 16 * deutsch);
  german->trigger();
  emit dlg.SystemMenu()->triggered(german);
  QCOMPARE(app.CurrentLanguage(), deutsch);
  CheckLabels(dlg, app);
  QCOMPARE(Shown(&dlg, 1006), QStringLiteral("Bibliothek"));
  QVERIFY(german->isChecked());
  QVERIFY(!dlg.LanguageMenu()->actions()[english]->isChecked());
  QCOMPARE(dlg.windowTitle(), QStringLiteral("Tarvel Deployment Wizard Version 1.7"));
  QCOMPARE(ControlText(&dlg, 1010), QStringLiteral("+"));

  // The low four bits are ignored; a command past the languages does nothing.
  dlg.OnSysCommand(64 + 16 * english + 5);
  QCOMPARE(app.CurrentLanguage(), english);
  dlg.OnSysCommand(64 + 16 * int(app.LanguageNames().size()));
  QCOMPARE(app.CurrentLanguage(), english);
  // About (16) opens the About box.
  QString about;
  auto watcher = ModalWatcher::On<CAboutDlg>([&](CAboutDlg* box) {
    about = box->windowTitle();
    box->accept();
  });
  dlg.OnSysCommand(16 + 3);
  QCOMPARE(about, QStringLiteral("About QORV"));
}

void WizardDialogTest::profileRoundTripDropsMissingFolders() {
  UiTestEnv env;
  QDir().mkpath(env.Temp("a"));
  QDir().mkpath(env.Temp("b"));
  QDir().mkpath(env.Temp("gone"));
  QDir().mkpath(env.Temp("later"));
  const QString a = env.Temp("a/"), b = env.Temp("b/"), gone = env.Temp("gone/"), later = env.Temp("later/");
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\nWidth=700\nHeight=650\n[List]\nColumn_0=250\nColumn_1=70x\nColumn_3=abc\n"
                                  "[Project]\nitem_0=%1\nitem_1=%2\nitem_2=%3\nitem_3=/no/such/folder/\nitem_4=%4\nitem_6=%1\n"
                                  "[Other]\nkey=dropped\n")
                       .arg(a, gone, b, later));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  {
    CWizardDlg dlg(app);
    QCOMPARE(dlg.size(), QSize(700, 650));
    auto* header = FindControlAs<QTreeView>(&dlg, 1001)->header();
    QCOMPARE(header->sectionSize(0), 250);
    QCOMPARE(header->sectionSize(1), 70);  // leading digits
    QCOMPARE(header->sectionSize(2), 80);  // default
    QCOMPARE(header->sectionSize(3), header->minimumSectionSize());  // no digits: 0, as narrow as a column gets
    auto* box = FindControlAs<QComboBox>(&dlg, 1011);
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    // item_3 is skipped (no folder), item_5 is missing so item_6 is never read.
    QCOMPARE(items, (QStringList{a, gone, b, later}));
    QVERIFY(QDir(env.Temp("gone")).removeRecursively());
    header->resizeSection(2, 123);
    dlg.show();
    dlg.resize(760, 720);
    dlg.done(0);
  }
  CIniProfile ini(env.ProfilePath().toStdString());
  QVERIFY(ini.Load().ok());
  QCOMPARE(ini.GetString("IDE", "Language"), std::string("English"));
  QCOMPARE(ini.GetInt("IDE", "Width", 0), 760);
  QCOMPARE(ini.GetInt("IDE", "Height", 0), 720);
  QCOMPARE(ini.GetInt("List", "Column_0", 0), 250);
  QCOMPARE(ini.GetInt("List", "Column_2", 0), 123);
  QCOMPARE(ini.GetString("Project", "item_0"), a.toStdString());
  QCOMPARE(ini.GetString("Project", "item_1"), b.toStdString());
  QCOMPARE(ini.GetString("Project", "item_2"), later.toStdString());
  QCOMPARE(ini.GetString("Project", "item_3", "none"), std::string("none"));
  QCOMPARE(ini.GetString("Other", "key", "none"), std::string("none"));  // written from scratch
}

void WizardDialogTest::resizeTableAndMinimumSize() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\nWidth=10\nHeight=10\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  // A profile size below the initial size gives the initial size.
  QCOMPARE(dlg.size(), dlg.InitialSize());
  QCOMPARE(dlg.minimumSize(), dlg.InitialSize());
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));

  std::map<int, QRect> before;
  for (QWidget* w : dlg.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (ControlId(w)) before[ControlId(w)] = w->geometry();
  const int dx = 120, dy = 80;
  dlg.resize(dlg.width() + dx, dlg.height() + dy);
  QCoreApplication::processEvents();

  for (const LayoutRow& row : kWizardLayout) {
    const QRect was = before.at(row.id);
    const QRect now = FindControl(&dlg, row.id)->geometry();
    QCOMPARE(now.x(), was.x() + (row.right ? dx : 0));
    QCOMPARE(now.y(), was.y() + (row.bottom ? dy : 0));
    QCOMPARE(now.width(), was.width() + (row.width ? dx : 0));
    QCOMPARE(now.height(), was.height() + (row.height ? dy : 0));
  }
  QCOMPARE(FindControl(&dlg, 1029)->geometry(), before.at(1029));
  QCOMPARE(FindControl(&dlg, 1033)->geometry(), before.at(1033));
  QCOMPARE(dlg.RecordedSize(), dlg.size());

  // Back to the initial size: every control where it started.
  dlg.resize(dlg.InitialSize());
  QCoreApplication::processEvents();
  for (const auto& [id, rect] : before) QCOMPARE(FindControl(&dlg, id)->geometry(), rect);
  // Smaller than the initial size is refused.
  dlg.resize(dlg.InitialSize() - QSize(50, 50));
  QCOMPARE(dlg.size(), dlg.InitialSize());

  // Converting a row: anchored values become offsets from the far edge.
  const LayoutEntry e = ConvertLayoutRow({1, true, true, false, false}, {400, 300, 520, 350}, 600, 400);
  QCOMPARE(e.x, -200);
  QCOMPARE(e.y, -100);
  QCOMPARE(e.w, 0);
  const LayoutChange c = ApplyLayoutEntry(e, 700, 450);
  QVERIFY(c.move && !c.resize);
  QCOMPARE(c.x, 500);
  QCOMPARE(c.y, 350);
}

void WizardDialogTest::missingLanguageFileShowsFixedMessage() {
  UiTestEnv env;
  for (const QString& content : {QString(), QStringLiteral("; comments only\n")}) {
    WizardPaths paths = env.Paths();
    paths.languageFile = env.TempUtf8(QStringLiteral("qorv.lng"));
    QFile::remove(env.Temp(QStringLiteral("qorv.lng")));
    if (!content.isNull()) {
      QFile f(env.Temp(QStringLiteral("qorv.lng")));
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(content.toUtf8());
    }
    CWizardApp app(paths);
    QString text, caption;
    auto watcher = ModalWatcher::On<QMessageBox>([&](QMessageBox* box) {
      text = box->text();
      caption = box->windowTitle();
      box->accept();
    });
    bool mainShown = false;
    auto mainWatcher = ModalWatcher::On<CWizardDlg>([&](CWizardDlg* d) {
      mainShown = true;
      d->done(0);
    }, 3000);
    QCOMPARE(app.InitInstance({}), 0);
    QCOMPARE(text, QStringLiteral("The language resource is invalid. Repair or reinstall Tarvel Deployment Wizard."));
    QCOMPARE(caption, QStringLiteral("QORV"));
    QVERIFY(!mainShown);
  }
  // The registration switches end at once: no dialog, nothing loaded.
  CWizardApp app(env.Paths());
  QCOMPARE(app.InitInstance({"/RegServer"}), 0);
  QVERIFY(app.LanguageNames().empty());
}

void WizardDialogTest::iconKeysAndTypes() {
  struct Case {
    const char* name;
    const char* full;
    const char* key;
  };
  const Case cases[] = {
      {"a.tar.gz", "/p/a.tar.gz", ".tar.gz"}, {"README", "/p/readme", ""},
      {"", "/p/", ""},                        {"Setup.exe", "/p/setup.exe", "/p/setup.exe"},
      {"app.ico", "/p/app.ico", "/p/app.ico"}, {"OLD.EXE", "/p/old.exe", ".EXE"},
      {"lib.old", "/p/lib.old", ".old"},
  };
  for (const Case& c : cases) QCOMPARE(CIconTypeCache::IconKey(c.name, c.full), std::string(c.key));

  CIconTypeCache cache;
  const int txt = cache.IconIndex("a.txt", "/p/a.txt", false);
  QCOMPARE(cache.IconIndex("b.txt", "/p/b.txt", false), txt);
  const int exe1 = cache.IconIndex("x.exe", "/p/x.exe", false);
  const int exe2 = cache.IconIndex("y.exe", "/p/y.exe", false);
  QVERIFY(exe1 != exe2);
  // Folders have a key of their own: a Makefile met first decides nothing
  // for them, and a folder named lib.old is no .old file.
  const int makefile = cache.IconIndex("Makefile", "/p/makefile", false);
  const int folder = cache.IconIndex("images", "/p/images", true);
  QVERIFY(folder != makefile);
  QCOMPARE(cache.IconIndex("lib.old", "/p/lib.old", true), folder);
  QVERIFY(cache.IconIndex("x.old", "/p/x.old", false) != folder);
  QCOMPARE(cache.Count(), 6);
  QCOMPARE(cache.TypeName(makefile), std::string("File"));
  QCOMPARE(QString::fromStdString(cache.TypeName(folder)),
           QMimeDatabase().mimeTypeForName(QStringLiteral("inode/directory")).comment());
  QCOMPARE(QString::fromStdString(cache.TypeName(txt)), QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment());
  QVERIFY(!cache.TypeName(folder).empty());
  QVERIFY(!cache.Icon(folder).isNull());
  // Extensions the MIME database does not know read as the shell shows them.
  QCOMPARE(cache.TypeName(cache.IconIndex("main.tvx", "/p/main.tvx", false)), std::string("TVX File"));
  QCOMPARE(cache.TypeName(cache.IconIndex("a.tar.qorvx", "/p/a.tar.qorvx", false)), std::string("QORVX File"));
  cache.Reset();
  QCOMPARE(cache.Count(), 0);
  QCOMPARE(cache.IconIndex("b.txt", "/p/b.txt", false), 0);
}

void WizardDialogTest::picturesMapLightGreyToButtonFace() {
  const QColor face(10, 200, 30);
  for (int id : {kBitmapBuild, kBitmapBanner, kBitmapLogo, kBitmapLink}) {
    const QImage raw = LoadBitmapResource(id);
    QVERIFY2(!raw.isNull(), qPrintable(QString::number(id)));
    QCOMPARE(raw.format(), QImage::Format_Indexed8);
    QCOMPARE(raw.pixel(0, 0), kLightGrey);  // every picture is drawn on light grey
    const QImage mapped = LoadMappedImage(id, face);
    QCOMPARE(mapped.pixel(0, 0), face.rgb());
    bool otherColoursKept = false;
    for (int y = 0; y < raw.height(); ++y)
      for (int x = 0; x < raw.width(); ++x)
        if (raw.pixel(x, y) != kLightGrey) {
          QCOMPARE(mapped.pixel(x, y), raw.pixel(x, y));
          otherColoursKept = true;
        }
    QVERIFY(otherColoursKept);
  }
  QCOMPARE(LoadBitmapResource(kBitmapBuild).size(), QSize(74, 20));
  // On a screen of twice the density each picture has a sharp @2x version
  // of the same logical size, still drawn on light grey.
  for (int id : {kBitmapBuild, kBitmapBanner, kBitmapLogo, kBitmapLink}) {
    const QImage normal = LoadBitmapResource(id), sharp = LoadBitmapResource(id, 2);
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.size(), normal.size() * 2);
    QCOMPARE(sharp.format(), QImage::Format_Indexed8);
    QCOMPARE(sharp.pixel(0, 0), kLightGrey);
  }
  QVERIFY(ProgramIcon().availableSizes().contains(QSize(96, 96)));
  // On a dark window dark colours turn light; the light grey stays, so the
  // transparency still works.
  const QImage banner = LoadBitmapResource(kBitmapBanner);
  const QImage dark = ForWindowColour(banner, QColor(40, 40, 40));
  QCOMPARE(ForWindowColour(banner, QColor(240, 240, 240)), banner);
  int darkBefore = 0, darkAfter = 0;
  for (int y = 0; y < banner.height(); ++y)
    for (int x = 0; x < banner.width(); ++x) {
      if (banner.pixel(x, y) == kLightGrey) QCOMPARE(dark.pixel(x, y), kLightGrey);
      darkBefore += QColor(banner.pixel(x, y)).lightness() < 100;
      darkAfter += QColor(dark.pixel(x, y)).lightness() < 100;
    }
  QVERIFY(darkBefore > 0);
  QCOMPARE(darkAfter, 0);
  // With a dark palette the link takes the palette's link colour, and the
  // light grey the window colour.
  const QPalette before = QApplication::palette();
  QPalette darkPalette = before;
  darkPalette.setColor(QPalette::Window, QColor(40, 40, 40));
  darkPalette.setColor(QPalette::Link, QColor(120, 170, 255));
  QApplication::setPalette(darkPalette);
  const QImage link = LoadMappedBitmap(kBitmapLink, QPalette::Window, QPalette::Link).toImage();
  const QImage rawLink = LoadBitmapResource(kBitmapLink);
  QApplication::setPalette(before);
  for (int y = 0; y < rawLink.height(); ++y)
    for (int x = 0; x < rawLink.width(); ++x)
      QCOMPARE(QColor(link.pixel(x, y)), rawLink.pixel(x, y) == kLightGrey ? QColor(40, 40, 40) : QColor(120, 170, 255));
  QVERIFY(LoadMappedBitmap(9999).isNull());
  QVERIFY(!ProgramIcon().isNull());
}

void WizardDialogTest::buildButtonLooks() {
  QWidget parent;
  parent.resize(300, 200);
  auto* other = new QPushButton(&parent);
  other->setGeometry(200, 150, 50, 20);
  auto* btn = new CBuildBtn(&parent);
  btn->setGeometry(10, 10, 129, 46);
  btn->SetupAppearance();
  parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&parent));
  QCOMPARE(btn->BitmapSize(), QSize(74, 20));
  QCOMPARE(btn->IsThemed(), CBuildBtn::IsAppThemed(btn->style()));

  QCursor::setPos(parent.mapToGlobal(QPoint(250, 5)));
  btn->UpdateHotState();
  QVERIFY(!btn->IsHot());
  QCOMPARE(btn->CurrentLook(), CBuildBtn::Look::Normal);
  other->setFocus();
  btn->setFocus();
  if (btn->hasFocus()) QCOMPARE(btn->CurrentLook(), CBuildBtn::Look::Default);
  QCursor::setPos(btn->mapToGlobal(QPoint(20, 20)));
  btn->UpdateHotState();
  QVERIFY(btn->IsHot());
  QCOMPARE(btn->CurrentLook(), CBuildBtn::Look::Hot);
  btn->setDown(true);  // pressed wins over hot
  QCOMPARE(btn->CurrentLook(), CBuildBtn::Look::Pressed);
  btn->setDown(false);
  QCursor::setPos(parent.mapToGlobal(QPoint(250, 5)));
  btn->UpdateHotState();
  QVERIFY(!btn->IsHot());

  // The picture is drawn centred, its light grey left transparent.
  const QImage shot = btn->grab().toImage();
  const QPoint centre((129 - 74) / 2 + 1, (46 - 20) / 2 + 1);
  QVERIFY(shot.pixelColor(centre) != QColor(192, 192, 192));
}

void WizardDialogTest::systemInformationListsEveryFact() {
  UiTestEnv env;
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  app.SelectLanguage(LanguageIndex(app, u"English"));
  CSiDlg dlg(app);
  auto* list = FindControlAs<QTreeWidget>(&dlg, kInfoList);
  const CSysInfo& info = app.SysInfo();
  QCOMPARE(list->topLevelItemCount(), int(info.Count()));
  QVERIFY(list->topLevelItemCount() > 0);
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    std::string name, value;
    QVERIFY(info.GetAt(i, name, value));
    QCOMPARE(list->topLevelItem(i)->text(0), QString::fromStdString(name));
    QCOMPARE(list->topLevelItem(i)->text(1), QString::fromStdString(value));
  }
  QVERIFY(!list->findItems(QStringLiteral("QORV_Version"), Qt::MatchExactly).isEmpty());
  QCOMPARE(dlg.windowTitle(), app.Msg("SysInfo"));
  QCOMPARE(ControlText(&dlg, 1), app.Msg("Close"));
  QCOMPARE(list->headerItem()->text(0), app.Msg("Item"));
}

void WizardDialogTest::dropOfFileLoadsItsFolder() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  const QString folder = env.CopyExample();
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  QVERIFY(dlg.acceptDrops());
  dlg.OnDropFiles({folder + "images/logo.gif", folder + "main.tvx"});
  // The first item counts: a file stands for its folder.
  QCOMPARE(QString::fromStdString(dlg.Project().Folder()), folder + "images/");
  QCOMPARE(FindControlAs<QComboBox>(&dlg, 1011)->currentText(), folder + "images/");
  QCOMPARE(dlg.Project().List().RowCount(), size_t(1));
  // Icons and types come from the cache.
  const QModelIndex name = dlg.Model().index(0, 0);
  QVERIFY(!name.data(Qt::DecorationRole).value<QIcon>().isNull());
  QVERIFY(!dlg.Model().index(0, 2).data().toString().isEmpty());
  // Something that is not there loads nothing.
  dlg.OnDropFiles({env.Temp("none/at/all")});
  QCOMPARE(QString::fromStdString(dlg.Project().Folder()), folder + "images/");
}

void WizardDialogTest::saveDialogFilters() {
  QCOMPARE(CWizardDlg::OutputFilters(true), (QStringList{"Tarvel Library(*.tvl)", "All Files (*.*)"}));
  QCOMPARE(CWizardDlg::OutputFilters(false), (QStringList{"Tarvel Application(*.exe)", "All Files (*.*)"}));
  QCOMPARE(CWizardDlg::OutputSuffix(true), QStringLiteral("tvl"));
  QCOMPARE(CWizardDlg::OutputSuffix(false), QStringLiteral("exe"));
}

void WizardDialogTest::logWindowLooksAndGrows() {
  NoSettings settings;  // the dialog is not shown, so no build starts
  CLogDialog log(nullptr, settings, NameAsText("<", ">"), "/none");
  QCOMPARE(log.windowTitle(), QStringLiteral("Building..."));
  QVERIFY(!(log.windowFlags() & Qt::WindowCloseButtonHint));
  QVERIFY(!(log.windowFlags() & Qt::WindowSystemMenuHint));
  QCOMPARE(ControlText(&log, 2), QStringLiteral("<Cancel>"));
  auto* edit = FindControlAs<QPlainTextEdit>(&log, kLogControl);
  QCOMPARE(edit->palette().color(QPalette::Base), QColor(Qt::black));
  QCOMPARE(edit->palette().color(QPalette::Text), QColor(0, 255, 0));
  // The system's fixed font was asked for; which face fontconfig gives for it
  // depends on the machine.
  QCOMPARE(edit->font(), QFontDatabase::systemFont(QFontDatabase::FixedFont));

  const std::string line(99, 'x');
  for (int i = 0; i < 800; ++i) QVERIFY(log.OnBuildLog(line + "\r\n"));
  QVERIFY(log.OnBuildLog(""));  // an empty text only asks
  QCOMPARE(edit->toPlainText().size(), 800 * 100);
  QCOMPARE(edit->textCursor().position(), edit->document()->characterCount() - 1);  // caret at the end
  // After a stop every answer is "stop", and texts are still shown.
  log.OnClickCancel();
  QCOMPARE(ControlText(&log, 2), QStringLiteral("<Close>"));
  QVERIFY(!log.OnBuildLog("late\r\n"));
  QVERIFY(edit->toPlainText().endsWith(QStringLiteral("late\n")));
}

namespace {

// The controls of the main dialog that show text or take input; none of
// them may cover another.
const int kPlacedControls[] = {1033, 1011, 1004, 1001, 1034, 1012, 1010, 1003, 1035, 1002, 1005,
                               1037, 1007, 1006, 1,    1036, 1032, 1026, 1046, 1030, 2};

void CheckTextsFit(CWizardDlg& dlg, const QString& language) {
  for (int id : kWizardTextControls) {
    const QWidget* w = FindControl(&dlg, id);
    QVERIFY2(w->width() >= w->sizeHint().width(),
             qPrintable(QStringLiteral("%1: control %2 \"%3\" is %4 wide, needs %5")
                            .arg(language).arg(id).arg(ControlText(&dlg, id)).arg(w->width()).arg(w->sizeHint().width())));
  }
  for (int a : kPlacedControls) {
    const QRect ra = FindControl(&dlg, a)->geometry();
    QVERIFY2(dlg.rect().contains(ra), qPrintable(QStringLiteral("%1: control %2 leaves the dialog").arg(language).arg(a)));
    for (int b : kPlacedControls) {
      if (a >= b) continue;
      QVERIFY2(!ra.intersects(FindControl(&dlg, b)->geometry()),
               qPrintable(QStringLiteral("%1: controls %2 and %3 overlap").arg(language).arg(a).arg(b)));
    }
  }
}

}  // namespace

// French and Spanish labels were clipped ("Fichier de sorti") and the
// system-information button overflowed.
void WizardDialogTest::textsFitInEveryLanguage() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  const auto& names = app.LanguageNames();
  QCOMPARE(names.size(), size_t(5));
  int wideLabels = 0;
  const int englishLabel = FindControl(&dlg, 1035)->width();
  for (size_t i = 0; i < names.size(); ++i) {
    const QString language = QString::fromStdU16String(names[i]);
    dlg.OnSysCommand(kCmdLanguageFirst + 16 * int(i));
    QCOMPARE(app.CurrentLanguage(), int(i));
    dlg.resize(dlg.InitialSize());
    QCoreApplication::processEvents();
    CheckTextsFit(dlg, language);
    if (FindControl(&dlg, 1035)->width() > englishLabel) ++wideLabels;
    // Tooltips from the language file, in this language.
    for (const auto& [id, name] : {std::pair{1010, "tipAdd"}, {1003, "tipRemove"}, {1, "tipBuild"}, {1011, "tipFolder"}}) {
      QVERIFY(!app.Msg(name).isEmpty());
      QCOMPARE(FindControl(&dlg, id)->toolTip(), app.Msg(name));
    }
    // Every label and button has its own access key.
    QSet<QChar> keys;
    for (int id : kWizardTextControls) {
      const QString text = ControlText(&dlg, id);
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(text));
      const QChar key = text[amp + 1].toLower();
      QVERIFY2(!keys.contains(key), qPrintable(language + ": " + text));
      keys.insert(key);
    }
    // The label column is one column: every label as wide, every field
    // starting at the same place.
    for (int id : {1034, 1035, 1037, 1036}) QCOMPARE(FindControl(&dlg, id)->width(), FindControl(&dlg, 1033)->width());
    for (int id : {1012, 1002, 1032}) QCOMPARE(FindControl(&dlg, id)->x(), FindControl(&dlg, 1011)->x());
    // A larger window keeps it all, as the resize table says.
    dlg.resize(dlg.InitialSize() + QSize(150, 60));
    QCoreApplication::processEvents();
    CheckTextsFit(dlg, language);
  }
  QVERIFY(wideLabels > 0);  // some language needed the wider column
  // The context menu also opens from the keyboard with Shift+F10.
  bool shiftF10 = false;
  for (const QShortcut* sc : dlg.findChildren<QShortcut*>()) shiftF10 |= sc->key() == QKeySequence(Qt::SHIFT | Qt::Key_F10);
  QVERIFY(shiftF10);
  // Back in English after a longer language: the template's own sizes.
  dlg.OnSysCommand(kCmdLanguageFirst + 16 * LanguageIndex(app, u"English"));
  dlg.resize(dlg.InitialSize());
  QCoreApplication::processEvents();
  QCOMPARE(FindControl(&dlg, 1035)->width(), englishLabel);

  // The fitting itself: a wider label moves the fields; a wider button
  // narrows its neighbour and keeps the gap.
  const ControlRects base = {{1033, QRect(10, 10, 50, 12)}, {1011, QRect(62, 8, 200, 16)}, {1004, QRect(270, 8, 80, 16)},
                             {1035, QRect(10, 40, 50, 12)}, {1002, QRect(62, 38, 200, 16)}};
  const ControlRects fitted = FitWizardTexts(base, {{1033, 40}, {1035, 70}, {1004, 100}});
  QCOMPARE(fitted.at(1033), QRect(10, 10, 70, 12));
  QCOMPARE(fitted.at(1035), QRect(10, 40, 70, 12));
  QCOMPARE(fitted.at(1002), QRect(82, 38, 180, 16));
  QCOMPARE(fitted.at(1004), QRect(250, 8, 100, 16));
  QCOMPARE(fitted.at(1011), QRect(82, 8, 160, 16));  // 8 px to the button, as before
  QCOMPARE(FitWizardTexts(base, {{1033, 30}}), base);  // short texts change nothing
}

// A size saved on a larger screen, or typed into the profile, put Build and
// Close off the screen.
void WizardDialogTest::profileSizeIsClampedToTheScreen() {
  for (const QString& size : {QStringLiteral("Width=1800\nHeight=1300"), QStringLiteral("Width=600\nHeight=99999")}) {
    UiTestEnv env;
    env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n%1\n").arg(size));
    CWizardApp app(env.Paths());
    QVERIFY(app.LoadLanguages());
    CWizardDlg dlg(app);
    const QRect avail = dlg.screen()->availableGeometry();
    QVERIFY2(dlg.width() <= avail.width() && dlg.height() <= avail.height(), qPrintable(size));
    QVERIFY(dlg.width() >= dlg.InitialSize().width());
    dlg.move(avail.right() - 50, avail.bottom() - 50);  // as if placed off the edge
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY2(avail.contains(dlg.frameGeometry()), qPrintable(size));
    // Build and Close can be reached.
    for (int id : {1, 2}) QVERIFY(dlg.rect().contains(FindControl(&dlg, id)->geometry()));
    dlg.done(0);
    CIniProfile ini(env.ProfilePath().toStdString());
    QVERIFY(ini.Load().ok());
    QVERIFY(ini.GetInt("IDE", "Height", 0) <= avail.height());
  }
}

// The list stayed at its first size when the dialog grew, and names were
// cut at 100 pixels.
void WizardDialogTest::systemInformationFollowsTheDialog() {
  UiTestEnv env;
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  app.SysInfo().SetValue(u"A_Rather_Long_Fact_Name_For_Testing_Widths", u"x");
  CSiDlg dlg(app);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  auto* list = FindControlAs<QTreeWidget>(&dlg, kInfoList);
  auto* close = FindControl(&dlg, 1);
  const QRect listBefore = list->geometry(), closeBefore = close->geometry();
  dlg.resize(dlg.size() + QSize(200, 120));
  QCoreApplication::processEvents();
  QCOMPARE(list->geometry(), listBefore.adjusted(0, 0, 200, 120));
  QCOMPARE(close->geometry(), closeBefore.translated(200, 120));

  const QFontMetrics fm(list->font());
  int longest = 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i) longest = std::max(longest, fm.horizontalAdvance(list->topLevelItem(i)->text(0)));
  QVERIFY(longest > 100);
  QVERIFY2(list->header()->sectionSize(0) >= longest, qPrintable(QString::number(list->header()->sectionSize(0))));
}

// A large file showed only its "File:" line for half a minute.
void WizardDialogTest::progressBarsFollowTheLogAndTheBytes() {
  NoSettings settings;
  CLogDialog log(nullptr, settings, NameAsText(), "/none");
  CBuildProgress progress;
  CBuildProgressBar bar(&log, progress);
  QCOMPARE(bar.FileBar()->value(), 0);
  QCOMPARE(bar.BuildBar()->value(), 0);

  progress.SetTotal(4000);
  progress.BeginFile(1000);
  progress.Advance(250);
  bar.Refresh();
  QCOMPARE(bar.FileBar()->value(), CBuildProgressBar::kRange / 4);
  QCOMPARE(bar.BuildBar()->value(), CBuildProgressBar::kRange / 16);
  progress.Advance(750);
  progress.BeginFile(3000);
  bar.Refresh();
  QCOMPARE(bar.FileBar()->value(), 0);
  QCOMPARE(bar.BuildBar()->value(), CBuildProgressBar::kRange / 4);
  // Sizes up to the package limit, an unknown total, and more than expected.
  QCOMPARE(CBuildProgressBar::Steps(uint64_t(1) << 31, uint64_t(1) << 32), CBuildProgressBar::kRange / 2);
  QCOMPARE(CBuildProgressBar::Steps(5, 0), 0);
  QCOMPARE(CBuildProgressBar::Steps(7, 5), CBuildProgressBar::kRange);

  // Under the log, left of its button, before and after a resize; the log
  // text is not touched.
  const auto* edit = FindControl(&log, kLogControl);
  const auto* button = FindControl(&log, 2);
  for (const QSize grow : {QSize(0, 0), QSize(160, 90)}) {
    log.resize(log.size() + grow);
    QCoreApplication::processEvents();
    const QRect b = bar.geometry();
    QVERIFY(b.top() > edit->geometry().bottom());
    QCOMPARE(b.top(), button->geometry().top());
    QVERIFY(b.right() < button->geometry().left());
    QCOMPARE(b.left(), edit->geometry().left());
    QVERIFY(bar.FileBar()->geometry().bottom() < bar.BuildBar()->geometry().top());
  }
  QVERIFY(log.LogText().isEmpty());
}

QTEST_MAIN(WizardDialogTest)
#include "wizard_dialog_test.moc"

// Alt+L (Library) then Alt+O (output) and a name typed at once: the switch,
// which empties the output box, is done before the next key arrives, so the
// name is kept whole. In every language, with its own access keys.
void WizardDialogTest::kindAccessKeySwitchesBeforeTheNextKey() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  const QString folder = env.CopyExample();
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowActive(&dlg));
  dlg.OnDropFiles({folder});
  QCOMPARE(QString::fromStdString(dlg.Project().Folder()), folder);
  auto* application = FindControlAs<QRadioButton>(&dlg, 1007);
  auto* library = FindControlAs<QRadioButton>(&dlg, 1006);
  auto* output = FindControlAs<QLineEdit>(&dlg, 1002);
  for (int language = 0; language < int(app.LanguageNames().size()); ++language) {
    dlg.OnSysCommand(kCmdLanguageFirst + 16 * language);
    const QString name = QString::fromStdU16String(app.LanguageNames()[size_t(language)]);
    application->click();
    output->setText(QStringLiteral("old.exe"));
    QTest::keySequence(&dlg, QKeySequence::mnemonic(ControlText(&dlg, 1006)));
    QVERIFY2(library->isChecked(), qPrintable(name));
    QVERIFY2(output->text().isEmpty(), qPrintable(name));
    QTest::keySequence(&dlg, QKeySequence::mnemonic(ControlText(&dlg, 1035)));
    QVERIFY2(output->hasFocus(), qPrintable(name));
    QTest::keyClicks(output, QStringLiteral("tvl"));
    QCoreApplication::processEvents();
    QCOMPARE(output->text(), QStringLiteral("tvl"));
    QVERIFY(library->isChecked());
  }
}

// The Date column is as wide as its text, which the time of day changes:
// "2026-1-1 1:1" is the narrowest, and left Type wider than Name.
void WizardDialogTest::columnsShareTheListAtTwoSizes_data() {
  QTest::addColumn<QDateTime>("modified");
  QTest::newRow("narrow date") << QDateTime(QDate(2026, 1, 1), QTime(1, 1));
  QTest::newRow("wide date") << QDateTime(QDate(2026, 12, 28), QTime(23, 58));
}

// Names were cut at 200 px in a large window, long type names pushed Date
// out of view at the first size, and the preset list cut its entries.
void WizardDialogTest::columnsShareTheListAtTwoSizes() {
  QFETCH(QDateTime, modified);
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  const QString folder = env.Temp(QStringLiteral("project/"));
  const QString deep = QStringLiteral("folder_01/sub2/deeper/a_rather_long_file_name_for_the_list.txt");
  for (const QString& name : {deep, QStringLiteral("cert.der"), QStringLiteral("slides.potx"),
                              QStringLiteral("main.tvx")}) {
    QDir().mkpath(QFileInfo(folder + name).path());
    QFile f(folder + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
  }
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dlg));
  dlg.OnDropFiles({folder});
  QCOMPARE(QString::fromStdString(dlg.Project().Folder()), folder);
  auto* list = FindControlAs<QTreeView>(&dlg, 1001);
  QHeaderView* header = list->header();

  // The preset list shows its longest entry whole.
  auto* filter = FindControlAs<QComboBox>(&dlg, 1012);
  const QFontMetrics fm(filter->view()->font());
  int longest = 0;
  for (int i = 0; i < filter->count(); ++i) longest = std::max(longest, fm.horizontalAdvance(filter->itemText(i)));
  QVERIFY(longest > filter->width());
  filter->showPopup();
  QVERIFY(QTest::qWaitForWindowExposed(filter->view()->window()));
  const QRect entry = filter->view()->visualRect(filter->model()->index(1, 0));
  QVERIFY2(filter->view()->viewport()->width() >= longest && entry.width() >= longest,
           qPrintable(QStringLiteral("%1 < %2").arg(filter->view()->viewport()->width()).arg(longest)));
  filter->hidePopup();

  int longestType = 0;
  for (int r = 0; r < dlg.Model().rowCount(); ++r)
    longestType = std::max(longestType, QFontMetrics(list->font()).horizontalAdvance(dlg.Model().index(r, 2).data().toString()));
  std::vector<std::array<int, 4>> widths;
  for (const QSize size : {dlg.InitialSize(), dlg.InitialSize() + QSize(400, 0)}) {
    dlg.resize(size);
    QCoreApplication::processEvents();
    const int viewport = list->viewport()->width();
    widths.push_back({header->sectionSize(0), header->sectionSize(1), header->sectionSize(2), header->sectionSize(3)});
    const QString shown = QStringLiteral("list %1, columns %2 %3 %4 %5, longest type %6").arg(viewport).arg(widths.back()[0])
                              .arg(widths.back()[1]).arg(widths.back()[2]).arg(widths.back()[3]).arg(longestType);
    // Date is in view, and Name has all the rest, more than any other column.
    QVERIFY2(header->sectionViewportPosition(3) + header->sectionSize(3) <= viewport, qPrintable(shown));
    QCOMPARE(header->length(), viewport);
    QVERIFY2(widths.back()[0] > std::max({widths.back()[1], widths.back()[2], widths.back()[3]}), qPrintable(shown));
  }
  // The long type gave way at the first size and is whole in the larger
  // window; what the window gained went to Name and Type alone.
  QVERIFY(widths[0][2] < longestType);
  QVERIFY(widths[1][2] >= longestType);
  QCOMPARE(widths[1][0] + widths[1][2] - widths[0][0] - widths[0][2], 400);
  QCOMPARE(widths[1][1], widths[0][1]);
  QCOMPARE(widths[1][3], widths[0][3]);

  // Whole names and types in the tooltips.
  const CSourceList& rows = dlg.Project().List();
  const QString name = QStringLiteral("folder_01\\sub2\\deeper\\a_rather_long_file_name_for_the_list.txt");
  const QModelIndex deepRow = dlg.Model().index(int(rows.Find(name.toStdString())), 0);
  QCOMPARE(deepRow.data(Qt::ToolTipRole).toString(), name);
  for (int r = 0; r < dlg.Model().rowCount(); ++r) {
    const QModelIndex type = dlg.Model().index(r, 2);
    QCOMPARE(type.data(Qt::ToolTipRole).toString(), type.data().toString());
  }

}

// The first-start language dialog and the message of a batch build opened
// at the screen's top left (their window was not shown yet) and had a
// maximise button. Each small dialog opens in the middle of its shown
// window, else of the screen, with a close box alone.
void WizardDialogTest::smallDialogsOpenCentredWithoutMaximise() {
  UiTestEnv env;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Seen {
    QRect frame;
    Qt::WindowFlags flags;
  };
  // Runs open, notes where the first modal dialog of type T appears, closes it.
  const auto watch = [](auto* typeTag, const std::function<void()>& open) {
    using T = std::remove_pointer_t<decltype(typeTag)>;
    Seen seen;
    auto watcher = ModalWatcher::On<T>([&](T* dialog) {
      seen = {dialog->frameGeometry(), dialog->windowFlags()};
      if constexpr (std::is_same_v<T, CDlgLang>) {
        FindControlAs<QListWidget>(dialog, kLanguageList)->setCurrentRow(0);
      }
      dialog->accept();
    });
    open();
    return watcher->Fired() ? seen : Seen{};
  };
  const auto check = [](const char* what, const Seen& seen, const QRect& anchor) {
    QVERIFY2(!seen.frame.isEmpty(), what);
    // A few pixels of rounding and of a message box settling its size.
    const QPoint off = seen.frame.center() - anchor.center();
    QVERIFY2(off.manhattanLength() <= 6, qPrintable(QStringLiteral("%1 at %2,%3 (%4x%5), middle of %6,%7 (%8x%9) expected")
        .arg(QLatin1String(what)).arg(seen.frame.x()).arg(seen.frame.y()).arg(seen.frame.width()).arg(seen.frame.height())
        .arg(anchor.x()).arg(anchor.y()).arg(anchor.width()).arg(anchor.height())));
    QVERIFY2(!(seen.flags & Qt::WindowMaximizeButtonHint), what);
    QVERIFY2(seen.flags & Qt::CustomizeWindowHint, what);
    QVERIFY2(seen.flags & Qt::WindowCloseButtonHint, what);
  };

  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=Klingon\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  std::unique_ptr<CWizardDlg> dlg;
  check("language", watch((CDlgLang*)nullptr, [&] { dlg = std::make_unique<CWizardDlg>(app); }), screen);
  check("message, window hidden", watch((QMessageBox*)nullptr, [&] { ShowFixedMessage(dlg.get(), QStringLiteral("A message")); }),
        screen);
  dlg->show();
  dlg->move(screen.topLeft() + QPoint(40, 30));
  QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
  check("message, window shown",
        watch((QMessageBox*)nullptr, [&] { ShowFixedMessage(dlg.get(), QStringLiteral("A longer message\non two lines")); }),
        dlg->frameGeometry());
  check("About", watch((CAboutDlg*)nullptr, [&] { dlg->OnSysCommand(kCmdAbout); }), dlg->frameGeometry());
  dlg->done(0);
}

// The help link was not in Tab order, F1 did nothing, and the help opened
// (if a desktop launcher was there) as raw Markdown. The help window shows
// the installed document rendered, from F1 and from the link by keyboard,
// titled in every language; About names the document by an absolute path.
void WizardDialogTest::helpOpensInItsOwnWindowFromF1AndTheLink() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  WizardPaths paths = env.Paths();
  paths.homePage = QORV_BIN_DIR "/doc/docs/wizard.md";
  CWizardApp app(paths);
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  QVERIFY(QTest::qWaitForWindowActive(&dlg));
  QVERIFY(!dlg.HelpWindow());

  QTest::keyClick(&dlg, Qt::Key_F1);
  CHelpDlg* help = dlg.HelpWindow();
  QVERIFY(help && help->isVisible());
  const QString shown = help->Browser()->document()->toPlainText();
  QVERIFY2(shown.startsWith(QStringLiteral("The QORV wizard")), qPrintable(shown.left(80)));  // a heading, not "# ..."
  QVERIFY(!shown.contains(QStringLiteral("](screenshots/")));
  QVERIFY(!help->Browser()->document()->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("screenshots/wizard-main.png")))
               .isNull());
  help->close();

  // Tab from System information reaches the link past "Open package...",
  // Enter on it opens the help.
  FindControl(&dlg, 1026)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FindControl(&dlg, kOpenPackage));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), FindControl(&dlg, 1030));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(help->isVisible());
  QCOMPARE(dlg.HelpWindow(), help);  // one window
  QVERIFY(!dlg.RunningLog());         // Enter did not build

  for (int language = 0; language < int(app.LanguageNames().size()); ++language) {
    dlg.OnSysCommand(kCmdLanguageFirst + 16 * language);
    QVERIFY(!app.Msg("helpTitle").isEmpty());
    QCOMPARE(help->windowTitle(), app.Msg("helpTitle"));
    QCOMPARE(ControlText(help, 1), app.Msg("Close"));
    QVERIFY(FindControl(&dlg, 1030)->toolTip().contains(QStringLiteral("F1")));
  }

  // A help file that is not there is named in the window.
  WizardPaths missing = paths;
  missing.homePage = env.TempUtf8(QStringLiteral("none/wizard.md"));
  CWizardApp other(missing);
  QVERIFY(other.LoadLanguages());
  CWizardDlg second(other);
  second.show();
  QVERIFY(QTest::qWaitForWindowActive(&second));
  QTest::keyClick(&second, Qt::Key_F1);
  const QString text = second.HelpWindow()->Browser()->toPlainText();
  QVERIFY2(text.contains(other.Msg("errNoHelp")) && text.contains(env.Temp(QStringLiteral("none/wizard.md"))), qPrintable(text));
  second.HelpWindow()->close();

  const auto aboutAddress = [](CWizardDlg& wizard) {
    QString address;
    auto watcher = ModalWatcher::On<CAboutDlg>([&](CAboutDlg* box) {
      address = ControlText(box, 1102);
      box->accept();
    });
    wizard.OnSysCommand(kCmdAbout);
    return address;
  };
  QCOMPARE(aboutAddress(second), QString::fromLatin1(kMakerAddress) + env.Temp(QStringLiteral("none/wizard.md")));
  QCOMPARE(aboutAddress(dlg),
           QString::fromLatin1(kMakerAddress) + QFileInfo(QStringLiteral(QORV_BIN_DIR "/doc/docs/wizard.md")).canonicalFilePath());
}

// Qt's own texts (here the text box menu) stayed
// English in a German or Chinese wizard. They follow the chosen language,
// and English again takes them back.
void WizardDialogTest::qtTextsFollowTheLanguage() {
  UiTestEnv env;
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  const auto undoText = [&] {
    std::unique_ptr<QMenu> menu(FindControlAs<QLineEdit>(&dlg, 1002)->createStandardContextMenu());
    return menu->actions().first()->text().section(QLatin1Char('\t'), 0, 0);  // without its shortcut
  };
  QCOMPARE(undoText(), QStringLiteral("&Undo"));
  struct Case {
    const char16_t* language;
    const char* undo;  // the text box menu's first entry
  } const cases[] = {
      {u"Deutsch", "&Rückgängig"}, {u"Français", "&Annuler"}, {u"Español", "&Deshacer"}, {u"简体中文", "撤消(&U)"},
      {u"English", "&Undo"},
  };
  for (const Case& c : cases) {
    const int index = LanguageIndex(app, c.language);
    QVERIFY(index >= 0);
    dlg.OnSysCommand(kCmdLanguageFirst + 16 * index);
    QCOMPARE(undoText(), QString::fromUtf8(c.undo));
  }
}
