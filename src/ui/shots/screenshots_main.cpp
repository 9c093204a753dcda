// qorv-screenshots: opens the wizard's windows on a project folder and saves
// a picture of each (main dialog, build log, language and system-information
// dialogs). Run it under an X server; tools/screenshots.sh does.
// With --main NAME only the main dialog is saved, as NAME; with --package
// FILE NAME only the package window on FILE, verified, as NAME (--pubkey
// KEY checks its signature with that public key; --damaged expects the
// verify to fail); --dark gives the application a dark palette, as a dark
// desktop theme does.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "ui/common/dialog_template.h"
#include "ui/wizard/dlg_lang.h"
#include "ui/wizard/help_dlg.h"
#include "ui/wizard/log_dialog.h"
#include "ui/package_window/package_window.h"
#include "ui/common/qt_screen_provider.h"
#include "ui/wizard/si_dlg.h"
#include "ui/wizard_app.h"
#include "ui/wizard/wizard_dlg.h"

using namespace qorv::ui;

namespace {

// Runs the event loop for ms milliseconds, so pending layout, paint and timer work finishes before
// a picture is taken.
void Settle(int ms = 300) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Prints wrote or FAILED with the path on stderr, so a script can see each picture's result; the
// return value feeds the exit code.
bool Save(QWidget* w, const QString& path) {
  Settle();
  const bool ok = w->grab().save(path);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// The colours of a typical dark desktop theme.
QPalette DarkPalette() {
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), button(60, 60, 64);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, QColor(53, 132, 228));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(120, 170, 255));
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  // Too few arguments end with exit code 2, apart from the code 1 used for other failures.
  if (argc < 3) {
    std::fprintf(stderr, "usage: qorv-screenshots PROJECT-FOLDER OUTPUT-FOLDER [LANGUAGE]\n");
    return 2;
  }
  const QString project = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + "/";
  const QString out = QString::fromLocal8Bit(argv[2]);
  QString language = QStringLiteral("English"), mainOnly, package, packageShot, publicKey;
  bool damaged = false;
  // Any argument that is not a known option becomes the language, the last one winning; an option
  // without enough arguments after it also lands there.
  for (int i = 3; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == QLatin1String("--dark")) {
      QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
      QApplication::setPalette(DarkPalette());
    } else if (arg == QLatin1String("--package") && i + 2 < argc) {
      package = QString::fromLocal8Bit(argv[++i]);
      packageShot = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == QLatin1String("--pubkey") && i + 1 < argc) {
      publicKey = QString::fromLocal8Bit(argv[++i]);
    } else if (arg == QLatin1String("--damaged")) {
      damaged = true;
    } else if (arg == QLatin1String("--main") && i + 1 < argc) {
      mainOnly = QString::fromLocal8Bit(argv[++i]);
    } else {
      language = arg;
    }
  }
  // Creates the output folder and any missing parents.
  QDir().mkpath(out);

  // The profile goes into a temporary folder that is removed when temp is destroyed, and the run
  // reads it instead of the default profile.
  QTemporaryDir temp;
  WizardPaths paths = WizardPaths::Default();
  paths.profileFile = temp.filePath(QStringLiteral("QORV.INI")).toStdString();
  {
    QFile ini(QString::fromStdString(paths.profileFile));
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    // The project folder, which already ends with a slash, becomes item_0, the most recent folder,
    // and the language is preset.
    ini.write(("[IDE]\nLanguage=" + language + "\n[Project]\nitem_0=" + project + "\n").toUtf8());
    if (!publicKey.isEmpty()) ini.write(("[Sign]\nPublicKey=" + publicKey + "\n").toUtf8());
  }
  RegisterQtScreenProvider();
  CWizardApp app(paths);
  if (!app.LoadLanguages()) return 1;
  app.m_strCmdLineFolder = project.toStdString();
  bool ok = true;

  // Package mode saves only the package window and returns before any wizard dialog is made.
  if (!package.isEmpty()) {
    CPackageWindow window(app);
    if (const qorv::Status opened = window.Open(package.toStdString()); !opened) {
      std::fprintf(stderr, "FAILED %s: %s\n", qPrintable(package), opened.message.c_str());
      return 1;
    }
    window.show();
    // A folder open and a row selected, after a verify, as a user sees it.
    window.View()->expandToDepth(0);
    window.View()->setCurrentIndex(window.Model()->index(0, 0));
    window.Verify();
    QElapsedTimer t;
    t.start();
    while (window.JobRunning() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Succeeds only when the verify ended Good, or Bad under --damaged.
    ok &= window.LastOutcome() == (damaged ? CPackageWindow::Outcome::Bad : CPackageWindow::Outcome::Good);
    ok &= Save(&window, out + "/" + packageShot);
    return ok ? 0 : 1;
  }

  CWizardDlg dlg(app);
  dlg.show();
  ok &= Save(&dlg, out + "/" + (mainOnly.isEmpty() ? QStringLiteral("wizard-main.png") : mainOnly));
  // With --main, the run ends after the first picture.
  if (!mainOnly.isEmpty()) {
    dlg.done(0);
    return ok ? 0 : 1;
  }

  dlg.OnHelp();
  // When HelpWindow returns null, no help picture is taken and ok is unchanged.
  if (CHelpDlg* help = dlg.HelpWindow()) {
    ok &= Save(help, out + "/wizard-help.png");
    help->close();
  }

  CDlgLang lang(app);
  lang.show();
  // Picking the current language relabels the dialog in it.
  if (auto* list = FindControlAs<QListWidget>(&lang, kLanguageList)) {
    const auto found = list->findItems(language, Qt::MatchExactly);
    if (!found.isEmpty()) list->setCurrentItem(found.first());
  }
  ok &= Save(&lang, out + "/wizard-language.png");
  lang.hide();

  CSiDlg si(app);
  si.show();
  ok &= Save(&si, out + "/wizard-sysinfo.png");
  si.hide();

  // Clicks control 1007 if it is found, and fills control 1002 with a file in the temporary folder
  // before the build starts.
  if (auto* application = FindControlAs<QAbstractButton>(&dlg, 1007)) application->click();
  FindControlAs<QLineEdit>(&dlg, 1002)->setText(temp.filePath(QStringLiteral("hello.exe")));
  // The log is captured while the build runs: this handler runs when the log opens, and the
  // zero-delay timer defers the wait to a later turn of the event loop, after the handler has
  // returned.
  QObject::connect(&dlg, &CWizardDlg::buildLogOpened, &dlg, [&](CLogDialog* log) {
    QTimer::singleShot(0, log, [&, log] {
      QElapsedTimer t;
      t.start();
      while (!(log->IsStopped() && log->ThreadEnded()) && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      ok &= log->LogText().contains(QStringLiteral("PROG_Info: "));
      ok &= Save(log, out + "/wizard-build-log.png");
      FindControlAs<QPushButton>(log, 2)->click();
    });
  });
  dlg.OnBuild();
  dlg.done(0);
  return ok ? 0 : 1;
}
