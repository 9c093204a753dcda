// qorv-screenshots: opens the wizard's windows on a project folder and saves
// a picture of each (main dialog, build log, language and system-information
// dialogs). Run it under an X server; tools/screenshots.sh does.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "ui/dialog_template.h"
#include "ui/dlg_lang.h"
#include "ui/log_dialog.h"
#include "ui/qt_screen_provider.h"
#include "ui/si_dlg.h"
#include "ui/wizard_app.h"
#include "ui/wizard_dlg.h"

using namespace qorv::ui;

namespace {

void Settle(int ms = 300) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(QWidget* w, const QString& path) {
  Settle();
  const bool ok = w->grab().save(path);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: qorv-screenshots PROJECT-FOLDER OUTPUT-FOLDER [LANGUAGE]\n");
    return 2;
  }
  const QString project = QDir(QString::fromLocal8Bit(argv[1])).absolutePath() + "/";
  const QString out = QString::fromLocal8Bit(argv[2]);
  const QString language = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QStringLiteral("English");
  QDir().mkpath(out);

  QTemporaryDir temp;
  WizardPaths paths = WizardPaths::Default();
  paths.profileFile = temp.filePath(QStringLiteral("QORV.INI")).toStdString();
  {
    QFile ini(QString::fromStdString(paths.profileFile));
    if (!ini.open(QIODevice::WriteOnly)) return 1;
    ini.write(("[IDE]\nLanguage=" + language + "\n[Project]\nitem_0=" + project + "\n").toUtf8());
  }
  RegisterQtScreenProvider();
  CWizardApp app(paths);
  if (!app.LoadLanguages()) return 1;
  app.m_strCmdLineFolder = project.toStdString();
  bool ok = true;

  CWizardDlg dlg(app);
  dlg.show();
  ok &= Save(&dlg, out + "/wizard-main.png");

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

  if (auto* application = FindControlAs<QAbstractButton>(&dlg, 1007)) application->click();
  FindControlAs<QLineEdit>(&dlg, 1002)->setText(temp.filePath(QStringLiteral("hello.exe")));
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
