// The password of the signing key, asked in a dialog of our own so that the
// text field's copy can be wiped: the field types into one buffer reserved up
// front, and that buffer is overwritten and the field emptied the moment the
// password is taken out into locked memory.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "package/signing/secret_buffer.h"

class QLineEdit;

namespace qorv::ui {

class CPasswordDialog : public QDialog {
  Q_OBJECT
 public:
  // The longest password the field takes, in UTF-16 units.
  static constexpr int kMaxLength = 1024;

  CPasswordDialog(QWidget* parent, const QString& label);

  QLineEdit* Field() const { return m_field; }

  // The typed password as UTF-8 in locked memory; the field's text is
  // overwritten and the field left empty, whatever the outcome. nullopt when
  // nothing was typed or the memory could not be had.
  std::optional<SecretBuffer> TakePassword();

 private:
  QLineEdit* m_field;
};

// Shows the dialog and takes what was typed; nullopt when cancelled or empty.
std::optional<SecretBuffer> AskPassword(QWidget* parent, const QString& label);

}  // namespace qorv::ui
