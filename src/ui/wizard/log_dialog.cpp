#include "ui/wizard/log_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QScrollBar>
#include <QThread>
#include <algorithm>

#include "ui/common/dialog_template.h"

namespace qorv::ui {

CLogDialog::CLogDialog(QWidget* parent, IBuildSettings& settings, MessageLookup messages, std::string stubPath)
    : QDialog(parent), m_settings(settings), m_messages(messages), m_thread(std::move(messages), std::move(stubPath)) {
  // A title bar without a system menu: no close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QStringLiteral("Building..."));
  setSizeGripEnabled(true);
  const CDialogUnits du(font());
  resize(du.Size(312, 185));

  m_edtLog = AddControl<QPlainTextEdit>(this, du, kLogControl, 7, 7, 298, 151);
  m_edtLog->setReadOnly(true);
  m_edtLog->setUndoRedoEnabled(false);
  m_edtLog->setMaximumBlockCount(0);  // no limit
  m_edtLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_edtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_edtLog->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_edtLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QPalette pal = m_edtLog->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Base, Qt::black);
    pal.setColor(group, QPalette::Text, QColor(0, 255, 0));
  }
  m_edtLog->setPalette(pal);

  m_btnCancel = AddControl<QPushButton>(this, du, 2, 247, 164, 58, 14);
  m_btnCancel->setText(QStringLiteral("Cancel"));
  m_btnCancel->setDefault(true);
  m_btnCancel->setAutoDefault(true);
  connect(m_btnCancel, &QPushButton::clicked, this, &CLogDialog::OnClickCancel);

  m_endState = new CBuildEndState(this);
  m_notice = new CJobNotice(this);
  MeasureLayout();
  PlaceEndState();
  m_btnCancel->setText(Msg("Cancel"));
  m_edtLog->setAccessibleName(MsgOr("accLog", "Build log"));
}

CLogDialog::~CLogDialog() {
  // From now on every call of the worker answers "stop" without waiting for
  // this thread. A call already waiting here is answered by delivering it,
  // so the worker can end (and remove its temporary file) before the join.
  m_bClosing = true;
  while (m_bStarted && !m_bThreadDone) {
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QThread::msleep(1);
  }
  m_thread.Join();
}

QString CLogDialog::Msg(const char* name) const {
  return m_messages ? QString::fromStdString(m_messages(name)) : QString();
}

QString CLogDialog::MsgOr(const char* name, const char* english) const {
  const QString text = Msg(name);
  return text.isEmpty() ? QString::fromUtf8(english) : text;
}

void CLogDialog::MeasureLayout() {
  const QSize client = size();
  m_rcEdit = m_edtLog->geometry();
  m_nRightMargin = client.width() - (m_rcEdit.x() + m_rcEdit.width());
  m_nBottomMargin = client.height() - (m_rcEdit.y() + m_rcEdit.height());
  m_rcButton = m_btnCancel->geometry().translated(-client.width(), -client.height());
  m_bLayoutReady = true;
}

void CLogDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_bStarted) return;
  m_bStarted = true;
  m_notice->Started();
  if (!m_thread.Start(m_settings, *this)) {
    // No worker: nothing will end the build, so end it here.
    OnBuildLog("The build thread could not be started.\r\n");
    m_bThreadDone = true;
    OnOK();
  }
}

bool CLogDialog::Log(const std::string& text) {
  if (m_bClosing) return false;
  if (QThread::currentThread() == thread()) return OnBuildLog(text);
  bool goOn = false;
  QMetaObject::invokeMethod(
      this, [this, &text, &goOn] { goOn = !m_bClosing && OnBuildLog(text); }, Qt::BlockingQueuedConnection);
  return goOn;
}

void CLogDialog::BuildFinished() {
  if (m_afterBuild && !m_bClosing) {
    const std::string text = m_afterBuild(m_thread);
    if (!text.empty()) Log(text);
  }
  m_bThreadDone = true;
  QMetaObject::invokeMethod(this, [this] { OnOK(); }, Qt::QueuedConnection);
}

bool CLogDialog::OnBuildLog(const std::string& text) {
  if (!text.empty()) {
    QString shown = QString::fromUtf8(text.data(), qsizetype(text.size()));
    shown.remove(QLatin1Char('\r'));
    QTextCursor cursor = m_edtLog->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    m_edtLog->setTextCursor(cursor);
    m_edtLog->ensureCursorVisible();
  }
  return !m_bStopped;
}

void CLogDialog::OnClickCancel() {
  if (!m_bStopped) {
    m_bStopped = true;
    m_btnCancel->setText(Msg("Close"));
    m_btnCancel->setFocus();
    return;
  }
  // The worker's last act is BuildFinished; after it the join returns at once.
  if (m_bThreadDone) {
    m_thread.Join();
    QDialog::accept();
  }
}

// Under the log, from its left edge to the button, as tall as the button:
// where the progress bars are while the build runs.
void CLogDialog::PlaceEndState() {
  const QRect button = m_btnCancel->geometry();
  const int left = m_edtLog->geometry().left();
  m_endState->setGeometry(left, button.top(), std::max(1, button.left() - 2 * left), button.height());
}

// Called once, when the build is over. A build stopped by the user has seen
// Cancel before its end; one that succeeded regardless counts as done.
void CLogDialog::ShowEnd() {
  m_thread.Join();  // the worker has ended; its results are read after the join
  if (m_thread.Succeeded()) {
    m_endState->Show(BuildEnd::Done, MsgOr("endDone", "Done"));
  } else if (m_bStopped) {
    m_endState->Show(BuildEnd::Stopped, MsgOr("endStopped", "Stopped"));
  } else {
    const std::string& path = m_thread.ErrorPath();
    const std::string& why = m_thread.ErrorText();
    QString detail = QString::fromStdString(path);
    if (!why.empty()) detail += (detail.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(why);
    m_endState->Show(BuildEnd::Failed, MsgOr("endFailed", "Failed"), detail.trimmed());
  }
  m_notice->Ended(m_endState->Text());
}

void CLogDialog::OnOK() {
  ShowEnd();
  if (!m_bStopped) {
    OnClickCancel();
    return;
  }
  m_thread.Join();
}

void CLogDialog::reject() { OnClickCancel(); }

void CLogDialog::accept() { OnClickCancel(); }

void CLogDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  OnClickCancel();
}

void CLogDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (!m_bLayoutReady) return;
  const int cx = width(), cy = height();
  m_rcEdit.setRight(cx - m_nRightMargin - 1);
  m_rcEdit.setBottom(cy - m_nBottomMargin - 1);
  m_edtLog->setGeometry(m_rcEdit);
  m_btnCancel->setGeometry(m_rcButton.translated(cx, cy));
  PlaceEndState();
}

}  // namespace qorv::ui
