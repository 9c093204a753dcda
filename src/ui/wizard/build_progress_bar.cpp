/*
 * Polls a shared CBuildProgress every 100 ms and turns its byte counts into two bars of kRange
 * steps, stacked next to the log window's button. Event filters on the log control and the button
 * move the bars whenever either of them moves or resizes, so no layout manages them.
 */
#include "ui/wizard/build_progress_bar.h"

#include <QEvent>
#include <algorithm>

#include "ui/common/dialog_template.h"
#include "ui/wizard_app.h"

namespace qorv::ui {
namespace {

constexpr int kLogEdit = 1013;
constexpr int kLogButton = 2;

QProgressBar* MakeBar(QWidget* parent, const QString& name) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, CBuildProgressBar::kRange);
  bar->setValue(0);
  bar->setTextVisible(false);
  bar->setAccessibleName(name);
  return bar;
}

}  // namespace

CBuildProgressBar::CBuildProgressBar(QWidget* log, const CBuildProgress& progress, const CWizardApp& app)
    : QWidget(log), m_progress(progress), m_button(FindControl(log, kLogButton)), m_edit(FindControl(log, kLogEdit)) {
  m_file = MakeBar(this, app.Msg("accFileProgress"));
  m_build = MakeBar(this, app.Msg("accBuildProgress"));
  for (QWidget* w : {m_button, m_edit})
    if (w) w->installEventFilter(this);
  Place();
  connect(&m_timer, &QTimer::timeout, this, &CBuildProgressBar::Refresh);
  m_timer.start(100);
}

int CBuildProgressBar::Steps(uint64_t done, uint64_t total) {
  // A total of zero gives an empty bar instead of a division by zero.
  if (total == 0) return 0;
  // Sizes reach 4 GiB, so the product fits 64 bits comfortably.
  return int(std::min(done, total) * uint64_t(kRange) / total);
}

void CBuildProgressBar::Refresh() {
  const CBuildProgress::Snapshot s = m_progress.Read();
  m_file->setValue(Steps(s.fileDone, s.fileSize));
  m_build->setValue(Steps(s.buildDone, s.buildTotal));
}

bool CBuildProgressBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) Place();
  // The event is passed on, so the watched widgets still handle it.
  return QWidget::eventFilter(watched, event);
}

void CBuildProgressBar::Place() {
  // Without both the button and the log control there is nothing to follow, and the bars keep
  // their first geometry.
  if (!m_button || !m_edit) return;
  // Under the log, from its left edge to the button, as tall as the button.
  const QRect b = m_button->geometry();
  const int left = m_edit->geometry().left();
  const int right = b.left() - left;
  setGeometry(left, b.top(), std::max(1, right - left), b.height());
  // Two pixels are left between the bars. A 24-pixel button gives halves of 11: the file bar fills
  // rows 0 to 10, and the build bar starts at row 13.
  const int half = std::max(1, (b.height() - 2) / 2);
  m_file->setGeometry(0, 0, width(), half);
  m_build->setGeometry(0, height() - half, width(), half);
}

}  // namespace qorv::ui
