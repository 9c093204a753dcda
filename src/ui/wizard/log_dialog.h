// The build log window: runs one build on the worker thread, shows each text
// in a green-on-black console, and has one button that reads Cancel while the
// build runs and Close afterwards. It closes only after the worker thread has
// ended; destroyed while the build runs, it stops the build and waits for
// the worker without ever blocking it.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRect>
#include <atomic>
#include <functional>
#include <string>

#include "package/build/build_thread.h"
#include "ui/common/job_notice.h"
#include "ui/wizard/build_end_state.h"

namespace qorv::ui {

inline constexpr int kLogControl = 1013;

class CLogDialog : public QDialog, public IBuildLog {
  Q_OBJECT
 public:
  // messages: the current language's lookup (also handed to the worker);
  // stubPath: the runtime stub of an Application. settings must outlive
  // the dialog.
  CLogDialog(QWidget* parent, IBuildSettings& settings, MessageLookup messages, std::string stubPath);
  ~CLogDialog() override;

  // Worker side: a blocking call onto the dialog's thread.
  bool Log(const std::string& text) override;
  // Worker side, last call: posts the end of the build.
  void BuildFinished() override;

  CBuildThread& Thread() { return m_thread; }
  // Runs on the worker thread once the build has ended, before the log's
  // Close; a text it returns goes into the log after the done line.
  using AfterBuild = std::function<std::string(const CBuildThread&)>;
  void SetAfterBuild(AfterBuild afterBuild) { m_afterBuild = std::move(afterBuild); }
  bool IsStopped() const { return m_bStopped; }
  bool ThreadEnded() const { return m_bThreadDone; }
  QString LogText() const { return m_edtLog->toPlainText(); }

  // How the build ended; hidden while it runs.
  const CBuildEndState& EndState() const { return *m_endState; }
  CJobNotice& Notice() { return *m_notice; }

  // The handlers, public so the posted end of the build can reach OnOK.
  bool OnBuildLog(const std::string& text);
  void OnClickCancel();
  void OnOK();

 public slots:
  void reject() override;  // Escape
  void accept() override;  // Enter on the default button goes through its click

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void MeasureLayout();
  void PlaceEndState();
  void ShowEnd();
  QString Msg(const char* name) const;
  QString MsgOr(const char* name, const char* english) const;

  QPlainTextEdit* m_edtLog;
  QPushButton* m_btnCancel;
  CBuildEndState* m_endState;
  CJobNotice* m_notice;
  QRect m_rcEdit;
  QRect m_rcButton;  // relative to the client area's bottom-right corner
  int m_nRightMargin = 0;
  int m_nBottomMargin = 0;
  bool m_bLayoutReady = false;
  bool m_bStopped = false;
  bool m_bStarted = false;
  std::atomic<bool> m_bThreadDone{false};
  std::atomic<bool> m_bClosing{false};
  IBuildSettings& m_settings;
  MessageLookup m_messages;
  CBuildThread m_thread;
  AfterBuild m_afterBuild;
};

}  // namespace qorv::ui
