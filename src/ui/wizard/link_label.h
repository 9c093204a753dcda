// The help link picture: a label that takes the keyboard focus in Tab order,
// shows it with a focus frame, and is activated by a click, Enter or Space.
#pragma once

#include <QLabel>

namespace qorv::ui {

class CLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit CLinkLabel(QWidget* parent = nullptr);

 signals:
  void activated();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace qorv::ui
