#include "ui/package_window/package_job.h"

#include <QMetaObject>

namespace qorv::ui {

CPackageJob::~CPackageJob() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
}

bool CPackageJob::Start(std::function<void(CPackageJob&)> work) {
  if (Running()) return false;
  m_stop = false;
  done = 0;
  total = 0;
  m_thread = std::thread([this, work = std::move(work)] {
    work(*this);
    // Queued: Ended joins this thread, so it must run on the window's.
    QMetaObject::invokeMethod(this, &CPackageJob::Ended, Qt::QueuedConnection);
  });
  return true;
}

void CPackageJob::Ended() {
  if (m_thread.joinable()) m_thread.join();
  emit finished();
}

}  // namespace qorv::ui
