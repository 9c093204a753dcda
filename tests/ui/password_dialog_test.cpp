// The signing key's password dialog: what was typed comes out as UTF-8, and
// the text field keeps no readable copy once it has been taken.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>

#include "ui/wizard/password_dialog.h"

using namespace qorv;
using namespace qorv::ui;

class PasswordDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void theFieldKeepsNoCopyOnceTaken();
  void cancelAndEmptyGiveNothing();
};

namespace {

// Key by key, as a keyboard types them; QTest::keyClicks takes ASCII only.
void Type(QWidget* field, const QString& text) {
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

bool AllZero(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() == 0; });
}

}  // namespace

// Typed key by key, with a mistake taken back: the password comes out whole,
// the one buffer the field typed into is overwritten, and the field is empty
// with nothing to undo.
void PasswordDialogTest::theFieldKeepsNoCopyOnceTaken() {
  CPasswordDialog dialog(nullptr, QStringLiteral("Password"));
  dialog.show();
  QLineEdit* field = dialog.Field();
  QCOMPARE(field->echoMode(), QLineEdit::Password);
  const QChar* typedInto = field->text().constData();
  Type(field, QStringLiteral("pässwörd-x"));
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClick(field, Qt::Key_Backspace);
  Type(field, QStringLiteral("!1"));
  // A copy that shares the field's buffer, as what was typed lay there.
  const QString held = field->text();
  QCOMPARE(held, QStringLiteral("pässwörd!1"));
  // Typing grew the text in place: no shorter copy was left to the allocator.
  QCOMPARE(held.constData(), typedInto);

  const std::optional<SecretBuffer> password = dialog.TakePassword();
  QVERIFY(password.has_value());
  QCOMPARE(std::string(password->View()), std::string("p\xC3\xA4ssw\xC3\xB6rd!1"));
  QVERIFY2(AllZero(held), qPrintable(held));
  QCOMPARE(field->text(), QString());
  QVERIFY(!field->isUndoAvailable());
}

// Cancel gives no password, and the field is wiped all the same; an empty
// field gives none either.
void PasswordDialogTest::cancelAndEmptyGiveNothing() {
  QString held;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<CPasswordDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    Type(dialog->Field(), QStringLiteral("secret"));
    held = dialog->Field()->text();
    dialog->reject();
  });
  QVERIFY(!AskPassword(nullptr, QStringLiteral("Password")).has_value());
  QCOMPARE(held.size(), qsizetype(6));
  QVERIFY(AllZero(held));

  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<CPasswordDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    dialog->accept();
  });
  QVERIFY(!AskPassword(nullptr, QStringLiteral("Password")).has_value());
}

QTEST_MAIN(PasswordDialogTest)
#include "password_dialog_test.moc"
