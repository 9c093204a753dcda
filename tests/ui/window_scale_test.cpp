// The windows at QT_SCALE_FACTOR=2, where a screen of 800 by 600 pixels is
// 400 by 300 units: a size saved at scale 1 is fitted so that the whole
// window, frame and title bar included, lies on the screen, and Build and
// Close (the package window's buttons) can be reached.
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "support/ui_test_support.h"
#include "ui/common/dialog_template.h"
#include "ui/common/screen_fit.h"
#include "ui/package_window/package_window.h"
#include "ui/wizard/wizard_dlg.h"
#include "ui/wizard_app.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

class WindowScaleTest : public QObject {
  Q_OBJECT
 private slots:
  void wizardFrameFitsTheScreen();
  void packageWindowFrameFitsTheScreen();
  void frameThatComesAfterTheShowingIsFittedToo();
};

namespace {

// Every button lies inside the window and the window's frame on the screen.
void CheckFits(QWidget& window) {
  const QRect avail = window.screen()->availableGeometry();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY2(window.frameGeometry().size() != window.size(), "the platform gives the window no frame");
  QVERIFY2(avail.contains(window.frameGeometry()),
           qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                          .arg(window.frameGeometry().x())
                          .arg(window.frameGeometry().y())
                          .arg(window.frameGeometry().width())
                          .arg(window.frameGeometry().height())
                          .arg(avail.width())
                          .arg(avail.height())));
  for (QPushButton* button : window.findChildren<QPushButton*>())
    if (button->isVisible()) QVERIFY2(window.rect().contains(button->geometry()), qPrintable(button->text()));
}

}  // namespace

void WindowScaleTest::wizardFrameFitsTheScreen() {
  QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
  UiTestEnv env;
  // The whole screen's size, saved at scale 1.
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\nWidth=800\nHeight=600\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CWizardDlg dlg(app);
  dlg.show();
  CheckFits(dlg);
}

void WindowScaleTest::packageWindowFrameFitsTheScreen() {
  UiTestEnv env;
  const QString folder = env.CopyExample();
  const QString package = env.Temp(QStringLiteral("hello.tvl"));
  QCOMPARE(RunQorvPack({QStringLiteral("build"), folder, QStringLiteral("--library"), QStringLiteral("--output"), package,
                        QStringLiteral("--quiet")}), 0);
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  CPackageWindow window(app);
  QVERIFY(window.Open(package.toStdString()).ok());
  window.show();
  CheckFits(window);
}

// On X11 the window manager's frame comes after the window is shown; the
// wizard's fit waits for it (a frameless window that then gets its frame
// stands in for it).
void WindowScaleTest::frameThatComesAfterTheShowingIsFittedToo() {
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.resize(window.screen()->availableGeometry().size());
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  FitFrameToScreenOnceFramed(window);
  QCOMPARE(window.frameGeometry().size(), window.size());
  window.hide();
  window.windowHandle()->destroy();  // a new native window, with a frame this time
  window.setWindowFlags(Qt::Window);
  window.show();
  CheckFits(window);
}

// The scale is set before the application starts, as a user's environment
// sets it.
int main(int argc, char** argv) {
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  WindowScaleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_scale_test.moc"
