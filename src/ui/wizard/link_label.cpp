/*
 * Makes a label act as a link. Enter, Return, Space, or a left-button release inside the label
 * emits activated, and a focus frame is painted over the label while it has focus. An
 * accessibility factory gives screen readers a Link object whose press action emits the same
 * signal.
 */
#include "ui/wizard/link_label.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace qorv::ui {
namespace {

// A screen reader meets a link that it can follow, not a picture.
class CAccessibleLink : public QAccessibleWidget {
 public:
  explicit CAccessibleLink(CLinkLabel* label) : QAccessibleWidget(label, QAccessible::Link) {}
  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& action) override {
    if (action == pressAction()) {
      emit static_cast<CLinkLabel*>(widget())->activated();
      return;
    }
    QAccessibleWidget::doAction(action);
  }
};

QAccessibleInterface* LinkFactory(const QString&, QObject* object) {
  if (auto* label = qobject_cast<CLinkLabel*>(object)) return new CAccessibleLink(label);
  return nullptr;
}

}  // namespace

CLinkLabel::CLinkLabel(QWidget* parent) : QLabel(parent) {
  // The static initializer installs the factory only once per process, however many labels are
  // created.
  static const bool installed = (QAccessible::installFactory(LinkFactory), true);
  (void)installed;
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void CLinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void CLinkLabel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      emit activated();
      return;
    default:
      QLabel::keyPressEvent(event);
  }
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the label, such as after dragging off it, does not activate it; the base
  // class still receives the event.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit activated();
  QLabel::mouseReleaseEvent(event);
}

}  // namespace qorv::ui
