// A desktop notification when a long job (a build, a verify, an extraction)
// ends while its window is not the active one: through the freedesktop
// notification service on the session bus, saying how it ended; clicking
// it raises the window. Nothing is sent for a short job, for an active
// window, or when the service is absent.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace qorv::ui {

class CJobNotice : public QObject {
  Q_OBJECT
 public:
  // Jobs shorter than this end without a notice.
  static constexpr int kLongJobMs = 10000;

  explicit CJobNotice(QWidget* window);
  void Started();
  // The job ended; how it ended, in the window's language.
  void Ended(const QString& how);
  // Tests: a shorter threshold than kLongJobMs.
  void SetLongJobMs(int ms) { m_longJobMs = ms; }

 private slots:
  void OnActionInvoked(uint id, const QString& action);

 private:
  QPointer<QWidget> m_window;
  QElapsedTimer m_clock;
  int m_longJobMs = kLongJobMs;
  uint m_sent = 0;  // the id of the last notice, to know its click
  bool m_listening = false;
};

}  // namespace qorv::ui
