/*
 * Times a job and, when it ran long while its window was inactive, sends a desktop notice over the
 * session bus. The server's id for that notice is kept, so that a click on it, reported by the
 * ActionInvoked signal, brings the window forward. Started must come before Ended for any notice
 * to be considered.
 */
#include "ui/common/job_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace qorv::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

CJobNotice::CJobNotice(QWidget* window) : QObject(window), m_window(window) {}

void CJobNotice::Started() { m_clock.start(); }

void CJobNotice::Ended(const QString& how) {
  // The clock is invalidated at each end, so an Ended without a Started, or a second Ended, sends
  // nothing.
  const bool timed = m_clock.isValid();
  const qint64 took = timed ? m_clock.elapsed() : 0;
  m_clock.invalidate();
  if (!timed || took < m_longJobMs || !m_window || m_window->isActiveWindow()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  if (!m_listening) {
    // The subscription is made once; if it fails, the next long job tries again.
    m_listening = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(OnActionInvoked(uint, QString)));
  }
  QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  // app name, replaces id, icon, summary, body, actions (key, label),
  // hints, expiry (-1: the server's default).
  notify << QStringLiteral("QORV") << uint(0) << QStringLiteral("qorv") << m_window->windowTitle() << how
         << QStringList{QStringLiteral("default"), how} << QVariantMap() << int(-1);
  // Asynchronous: a missing or slow service never holds the window up.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(notify), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    const QDBusPendingReply<uint> reply = *call;
    // Only the latest notice's id is kept, so a click on an earlier notice is ignored.
    if (reply.isValid()) m_sent = reply.value();
    call->deleteLater();
  });
}

void CJobNotice::OnActionInvoked(uint id, const QString& action) {
  if (id == 0 || id != m_sent || action != QStringLiteral("default") || !m_window) return;
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

}  // namespace qorv::ui
