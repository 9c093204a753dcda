#include "ui/wizard/password_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QStringEncoder>
#include <QVBoxLayout>
#include <algorithm>

namespace qorv::ui {

CPasswordDialog::CPasswordDialog(QWidget* parent, const QString& label) : QDialog(parent) {
  setWindowTitle(QStringLiteral("QORV"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(label, this));
  m_field = new QLineEdit(this);
  m_field->setEchoMode(QLineEdit::Password);
  m_field->setMaxLength(kMaxLength);
  // An empty text with room for the longest password: the field shares
  // this buffer and types into it in place, so growing the text leaves no
  // shorter copies behind in freed memory.
  QString room;
  room.reserve(kMaxLength);
  m_field->setText(room);
  layout->addWidget(m_field);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

std::optional<SecretBuffer> CPasswordDialog::TakePassword() {
  // text() shares the field's own buffer rather than copying it.
  const QString typed = m_field->text();
  std::optional<SecretBuffer> password;
  if (!typed.isEmpty()) {
    QStringEncoder utf8(QStringEncoder::Utf8);
    SecretBuffer buffer(size_t(utf8.requiredSpace(typed.size())));
    if (buffer.Valid()) {
      char* const start = reinterpret_cast<char*>(buffer.Data());
      buffer.SetSize(size_t(utf8.appendToBuffer(start, typed) - start));
      password.emplace(std::move(buffer));
    }
    // Overwrites the field's buffer itself: detaching (QString::fill) would
    // wipe a fresh copy and leave the original to the allocator.
    QChar* const shared = const_cast<QChar*>(typed.constData());
    std::fill(shared, shared + typed.size(), QChar(0));
  }
  // Empties the field and drops its undo history of the typed keys.
  m_field->setText(QString());
  return password;
}

std::optional<SecretBuffer> AskPassword(QWidget* parent, const QString& label) {
  CPasswordDialog dialog(parent, label);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  std::optional<SecretBuffer> password = dialog.TakePassword();
  if (!accepted) return std::nullopt;
  return password;
}

}  // namespace qorv::ui
