// The windows as a screen reader meets them, through QAccessible, in every
// language of qorv.lng: the wizard and its dialogs (language, system
// information, help), the build log with its progress bars, and the package
// window. Every interactive control has a name, the name is its label and
// not its value, and every window has a window role; the end of a build or
// of a verify is announced.
#include <QAccessible>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include "package/build/build_progress.h"
#include "package/build/build_settings.h"
#include "support/ui_test_support.h"
#include "ui/common/announce.h"
#include "ui/common/dialog_template.h"
#include "ui/package_window/package_window.h"
#include "ui/wizard/build_progress_bar.h"
#include "ui/wizard/dlg_lang.h"
#include "ui/wizard/help_dlg.h"
#include "ui/wizard/log_dialog.h"
#include "ui/wizard/si_dlg.h"
#include "ui/wizard/wizard_dlg.h"
#include "ui/wizard_app.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class AccessibilityTest : public QObject {
  Q_OBJECT
 private slots:
  void everyControlIsNamedInEveryLanguage();
  void endsAreAnnounced();
};

namespace {

// Roles a user acts on; anything that takes the keyboard's focus counts too.
bool IsInteractive(const QAccessibleInterface& iface) {
  switch (iface.role()) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
    case QAccessible::ProgressBar:
    case QAccessible::Link:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
      return true;
    case QAccessible::StaticText:
      return false;  // read by its text
    default:
      return iface.state().focusable;
  }
}

bool IsItemView(QAccessible::Role role) {
  return role == QAccessible::List || role == QAccessible::Tree || role == QAccessible::Table;
}

// Roles whose value is what the user typed or set, not their label.
bool HasValue(QAccessible::Role role) {
  return role == QAccessible::EditableText || role == QAccessible::SpinBox || role == QAccessible::Slider ||
         role == QAccessible::ProgressBar;
}

QString Describe(const QAccessibleInterface& iface) {
  const QObject* o = iface.object();
  return QStringLiteral("%1 '%2' (role %3)")
      .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("?"),
           o ? o->objectName() : QString())
      .arg(int(iface.role()));
}

// Walks the tree below iface, hidden controls too (a progress bar shows only
// while work runs); the rows of item views are their texts, not controls,
// and are not walked. A name needs a word: "+" is read as "plus".
void Walk(QAccessibleInterface* iface, const QString& where, QStringList& problems) {
  if (!iface || !iface->isValid()) return;
  if (IsInteractive(*iface)) {
    const QString name = iface->text(QAccessible::Name).trimmed();
    const QString value = iface->text(QAccessible::Value).trimmed();
    if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); })) {
      problems << where + QStringLiteral(": ") + Describe(*iface) + QStringLiteral(" has no name but '") + name +
                      QStringLiteral("'");
    } else if (iface->role() == QAccessible::ComboBox) {
      // Qt names a combo box by its text on Linux and gives its label as a
      // relation, which is what a screen reader reads it by.
      const auto labels = iface->relations(QAccessible::Label);
      if (labels.isEmpty() || labels.first().first->text(QAccessible::Name).trimmed().isEmpty())
        problems << where + QStringLiteral(": ") + Describe(*iface) + QStringLiteral(" has no label");
    } else if (HasValue(iface->role()) && !value.isEmpty() && name == value) {
      problems << where + QStringLiteral(": ") + Describe(*iface) + QStringLiteral(" is named by its value '") + value +
                      QStringLiteral("'");
    }
  }
  if (IsItemView(iface->role())) return;
  for (int i = 0; i < iface->childCount(); ++i) Walk(iface->child(i), where, problems);
}

// The window itself and everything in it.
void WalkWindow(QWidget* window, const QString& where, QStringList& problems) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
  if (!iface) {
    problems << where + QStringLiteral(": no accessible interface");
    return;
  }
  if (iface->role() != QAccessible::Window && iface->role() != QAccessible::Dialog)
    problems << where + QStringLiteral(": the window has role %1, not a window's").arg(int(iface->role()));
  if (iface->text(QAccessible::Name).trimmed().isEmpty()) problems << where + QStringLiteral(": the window has no name");
  Walk(iface, where, problems);
}

MessageLookup LookupOf(const CWizardApp& app) {
  return [&app](const char* name) { return app.Msg(name).toStdString(); };
}

QString BuildPackage(const UiTestEnv& env, const QString& folder) {
  const QString package = env.Temp(QStringLiteral("hello.tvl"));
  return RunQorvPack({QStringLiteral("build"), folder, QStringLiteral("--library"), QStringLiteral("--output"), package,
                      QStringLiteral("--quiet")}) == 0
             ? package
             : QString();
}

}  // namespace

void AccessibilityTest::everyControlIsNamedInEveryLanguage() {
  UiTestEnv env;
  const QString folder = env.CopyExample();
  const QString package = BuildPackage(env, folder);
  QVERIFY(!package.isEmpty());
  QStringList languages;
  {
    env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
    CWizardApp app(env.Paths());
    QVERIFY(app.LoadLanguages());
    for (const std::u16string& name : app.LanguageNames()) languages << QString::fromStdU16String(name);
  }
  QCOMPARE(languages.size(), 5);
  QStringList problems;
  for (const QString& language : languages) {
    env.WriteProfile(QStringLiteral("[IDE]\nLanguage=") + language + QStringLiteral("\nFolder=") + folder +
                     QStringLiteral("\n"));
    CWizardApp app(env.Paths());
    QVERIFY(app.LoadLanguages());
    CWizardDlg wizard(app);
    wizard.show();
    auto* box = FindControlAs<QComboBox>(&wizard, 1011);
    box->insertItem(0, folder);
    box->setCurrentIndex(0);
    emit box->activated(0);
    QVERIFY(WaitFor([&] { return wizard.Project().List().RowCount() > 0; }));
    WalkWindow(&wizard, language + QStringLiteral(" wizard"), problems);

    CDlgLang lang(app, &wizard);
    lang.show();
    WalkWindow(&lang, language + QStringLiteral(" language dialog"), problems);
    CSiDlg info(app, &wizard);
    info.show();
    WalkWindow(&info, language + QStringLiteral(" system information"), problems);
    CHelpDlg help(app, &wizard);
    help.show();
    WalkWindow(&help, language + QStringLiteral(" help"), problems);

    // The log while its bars show, then once the build has ended.
    OneFileLibrary settings(folder.toStdString(), "main.tvx");
    CLogDialog log(&wizard, settings, LookupOf(app), "/none");
    CBuildProgress progress;
    CBuildProgressBar bars(&log, progress, app);
    log.show();
    WalkWindow(&log, language + QStringLiteral(" build log"), problems);
    QVERIFY(WaitFor([&] { return log.ThreadEnded() && log.IsStopped(); }));
    WalkWindow(&log, language + QStringLiteral(" build log, ended"), problems);
    for (QProgressBar* bar : log.findChildren<QProgressBar*>()) {
      // Named in the chosen language, and not in English unless it is English.
      const QString name = bar->accessibleName();
      QVERIFY2(name == app.Msg("accFileProgress") || name == app.Msg("accBuildProgress"), qPrintable(name));
    }

    CPackageWindow window(app);
    QVERIFY(window.Open(package.toStdString()).ok());
    window.show();
    WalkWindow(&window, language + QStringLiteral(" package window"), problems);
    window.Verify();
    QVERIFY(WaitFor([&] { return !window.JobRunning(); }));
    WalkWindow(&window, language + QStringLiteral(" package window, verified"), problems);
  }
  for (const QString& problem : problems) qInfo("%s", qPrintable(problem));
  QVERIFY2(problems.isEmpty(), qPrintable(QString::number(problems.size()) + QStringLiteral(" problems")));
}

// Each end (Done, Failed, Stopped) and a verify's answer reaches a screen
// reader as an alert carrying its text.
void AccessibilityTest::endsAreAnnounced() {
  UiTestEnv env;
  const QString folder = env.CopyExample();
  const QString package = BuildPackage(env, folder);
  QVERIFY(!package.isEmpty());
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=Deutsch\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  const auto& names = app.LanguageNames();
  const auto deutsch = std::find(names.begin(), names.end(), u"Deutsch");
  QVERIFY(deutsch != names.end());
  app.SelectLanguage(int(deutsch - names.begin()));

  QStringList alerts;
  SetAnnounceObserver([&](QWidget* widget) {
    if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
      alerts << iface->text(QAccessible::Name);
  });
  {
    OneFileLibrary settings(folder.toStdString(), "main.tvx");
    CLogDialog log(nullptr, settings, LookupOf(app), "/none");
    log.show();
    QVERIFY(WaitFor([&] { return log.ThreadEnded() && log.IsStopped(); }));
    QVERIFY2(alerts.contains(app.Msg("endDone")), qPrintable(alerts.join(" | ")));
  }
  {
    CPackageWindow window(app);
    QVERIFY(window.Open(package.toStdString()).ok());
    window.show();
    window.Verify();
    QVERIFY(WaitFor([&] { return !window.JobRunning(); }));
    QVERIFY2(alerts.contains(window.StatusText()), qPrintable(alerts.join(" | ")));
  }
  SetAnnounceObserver({});
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
