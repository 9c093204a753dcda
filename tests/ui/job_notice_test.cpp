// The desktop notice at the end of a long job, on a private session bus
// (dbus-daemon) with a fake notification service in this process: a long
// build whose log is not the active window sends one notice saying how it
// ended, and its click raises the log; an active log, or a short build,
// sends none; without the service nothing goes wrong.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QtTest>

#include "package/build/build_settings.h"
#include "support/ui_test_support.h"
#include "ui/common/job_notice.h"
#include "ui/package_window/package_window.h"
#include "ui/wizard/log_dialog.h"
#include "ui/wizard_app.h"

using namespace qorv;
using namespace qorv::ui;
using namespace qorv::test;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// What a notification server answers, and what it was told.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Notice {
    QString summary, body;
    QStringList actions;
  };
  QList<Notice> notices;

 public slots:
  uint Notify(const QString& /*app*/, uint /*replaces*/, const QString& /*icon*/, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& /*hints*/, int /*timeout*/) {
    notices.append({summary, body, actions});
    return uint(notices.size());
  }
};

}  // namespace

class JobNoticeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void longBuildUnseenSendsOneNoticeThatRaisesTheLog();
  void noServiceNoNotice();

 private:
  FakeNotifications m_fake;
  QDBusConnection m_server{QString()};
};

void JobNoticeTest::initTestCase() {
  QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no private session bus");
  m_server = QDBusConnection::connectToBus(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
                                           QStringLiteral("fake-notifications"));
  QVERIFY(m_server.isConnected());
  QVERIFY(m_server.registerObject(kPath, &m_fake, QDBusConnection::ExportAllSlots));
}

void JobNoticeTest::longBuildUnseenSendsOneNoticeThatRaisesTheLog() {
  QVERIFY(m_server.registerService(kService));
  UiTestEnv env;
  const QString folder = env.CopyExample();
  env.WriteProfile(QStringLiteral("[IDE]\nLanguage=English\n"));
  CWizardApp app(env.Paths());
  QVERIFY(app.LoadLanguages());
  app.SelectLanguage(0);
  QVERIFY(!app.Msg("endDone").isEmpty());
  QWidget other;  // the window the user went on to
  other.show();

  const struct {
    const char* what;
    bool activeLog;
    int longJobMs;
    int notices;
  } cases[] = {
      {"long, unseen", false, 0, 1},
      {"long, seen", true, 0, 0},
      {"short, unseen", false, CJobNotice::kLongJobMs, 0},
  };
  for (const auto& c : cases) {
    m_fake.notices.clear();
    OneFileLibrary settings(folder.toStdString(), "main.tvx");
    CLogDialog log(nullptr, settings, [&app](const char* name) { return app.Msg(name).toStdString(); }, "/none");
    log.Notice().SetLongJobMs(c.longJobMs);
    log.show();
    QWidget* active = c.activeLog ? static_cast<QWidget*>(&log) : &other;
    active->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(active));
    QVERIFY(WaitFor([&] { return log.ThreadEnded() && log.IsStopped(); }));
    // The answer (or its absence) comes over the bus.
    WaitFor([&] { return m_fake.notices.size() > c.notices; }, 1000);
    QCOMPARE(m_fake.notices.size(), c.notices);
    if (c.notices == 0) continue;
    QCOMPARE(m_fake.notices[0].body, app.Msg("endDone"));
    QVERIFY(m_fake.notices[0].actions.contains(QStringLiteral("default")));
    // A click on it: the server says which notice and which action.
    QDBusMessage clicked = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    clicked << uint(1) << QStringLiteral("default");
    QVERIFY(m_server.send(clicked));
    QVERIFY(WaitFor([&] { return log.isActiveWindow(); }, 5000));
  }
  QVERIFY(m_server.unregisterService(kService));
}

void JobNoticeTest::noServiceNoNotice() {
  QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(kService));
  QWidget window;
  window.setWindowTitle(QStringLiteral("w"));
  CJobNotice notice(&window);
  notice.SetLongJobMs(0);
  notice.Started();
  notice.Ended(QStringLiteral("Done"));  // no service: the call fails quietly
  QTest::qWait(200);
  QVERIFY(m_fake.notices.isEmpty());
}

// A private session bus for this program, started before the application.
int main(int argc, char** argv) {
  QProcess bus;
  bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                            QStringLiteral("--print-address")});
  if (!bus.waitForStarted() || !bus.waitForReadyRead(10000)) {
    qWarning("dbus-daemon could not be started");
    return 1;
  }
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
  int status = 0;
  {
    QApplication app(argc, argv);
    JobNoticeTest test;
    status = QTest::qExec(&test, argc, argv);
  }
  bus.terminate();
  bus.waitForFinished();
  return status;
}

#include "job_notice_test.moc"
