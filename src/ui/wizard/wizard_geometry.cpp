#include "ui/wizard/wizard_geometry.h"

#include <QLabel>
#include <QScreen>
#include <algorithm>

#include "ui/common/screen_fit.h"

namespace qorv::ui {
namespace {

// The template's size in dialog units.
constexpr int kTemplateWidth = 325;
constexpr int kTemplateHeight = 272;

}  // namespace

void CWizardGeometry::Start() {
  m_units.emplace(m_dialog.font());
  m_sizeInitial = m_units->Size(kTemplateWidth, kTemplateHeight);
  m_dialog.resize(m_sizeInitial);
}

QFrame* CWizardGeometry::PlaceLine(int id, int x, int y, int cx) {
  auto* line = Place<QFrame>(id, x, y, cx, 1);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  QRect r = line->geometry();
  r.setHeight(2);
  line->setGeometry(r);
  return line;
}

void CWizardGeometry::CaptureTemplate() {
  m_baseRects.clear();
  for (QWidget* w : m_dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (ControlId(w)) m_baseRects[ControlId(w)] = w->geometry();
  ConvertLayout(m_baseRects);
}

void CWizardGeometry::ConvertLayout(const ControlRects& rects) {
  const int w0 = m_sizeInitial.width(), h0 = m_sizeInitial.height();
  m_layout.clear();
  for (const LayoutRow& row : kWizardLayout) {
    const auto it = rects.find(row.id);
    if (it == rects.end()) continue;
    const QRect g = it->second;
    const LayoutRect rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    m_layout.push_back(ConvertLayoutRow(row, rect, w0, h0));
  }
  m_bLayoutReady = true;
}

void CWizardGeometry::ApplyLayout(int cx, int cy) {
  for (const LayoutEntry& e : m_layout) {
    QWidget* control = FindControl(&m_dialog, e.id);
    if (!control) continue;
    const LayoutChange c = ApplyLayoutEntry(e, cx, cy);
    if (c.move) control->move(c.x, c.y);
    if (c.resize) control->resize(c.w, c.h);
  }
}

void CWizardGeometry::FitTexts() {
  if (!m_bLayoutReady) return;
  TextWidths needs;
  for (int id : kWizardTextControls)
    if (const QWidget* w = FindControl(&m_dialog, id)) needs[id] = w->sizeHint().width();
  const ControlRects rects = FitWizardTexts(m_baseRects, needs);
  // Place every control for the initial size, then let the resize table
  // carry them to the current size.
  for (const auto& [id, rect] : rects) {
    QWidget* control = FindControl(&m_dialog, id);
    if (!control) continue;
    const auto* label = qobject_cast<QLabel*>(control);
    if (label && !label->pixmap().isNull())
      control->move(rect.topLeft());  // pictures keep their own size
    else
      control->setGeometry(rect);
  }
  ConvertLayout(rects);
  ApplyLayout(m_dialog.width(), m_dialog.height());
}

void CWizardGeometry::RestoreSize(int width, int height) {
  m_dialog.setMinimumSize(m_sizeInitial);
  m_sizeWindow = m_sizeInitial;
  m_dialog.resize(width, height);
  ClampToScreen();
  m_sizeWindow = m_dialog.size();
}

void CWizardGeometry::ClampToScreen() {
  // A size saved on a larger screen (or typed into the profile) must still
  // show Build and Close: no larger than the screen's free area.
  const QScreen* s = m_dialog.screen();
  if (!s) return;
  const QSize avail = s->availableGeometry().size();
  m_dialog.setMinimumSize(m_sizeInitial.boundedTo(avail));
  const QSize bounded = m_dialog.size().boundedTo(avail);
  if (bounded != m_dialog.size()) m_dialog.resize(bounded);
}

void CWizardGeometry::KeepOnScreen() {
  // The whole window fits, title bar included, also once a window manager
  // puts its frame on after the showing.
  FitFrameToScreenOnceFramed(m_dialog);
}

bool CWizardGeometry::Resized() {
  if (m_dialog.isMinimized() || !m_bLayoutReady) return false;
  ApplyLayout(m_dialog.width(), m_dialog.height());
  if (!m_dialog.isMaximized() && !m_dialog.isFullScreen()) m_sizeWindow = m_dialog.size();
  return true;
}

}  // namespace qorv::ui
