/*
 * Shows a Markdown document from disk in a resizable window, with the browser above a
 * right-aligned Close button. The constructor sets the texts through ApplyLanguage, which can be
 * called again after a language change. ShowDocument first probes the file by opening it for
 * reading. Only if that works does it give the browser the file's absolute URL; otherwise it
 * writes the failure into the browser as plain text.
 */
#include "ui/wizard/help_dlg.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/common/dialog_template.h"
#include "ui/wizard_app.h"

namespace qorv::ui {

CHelpDlg::CHelpDlg(CWizardApp& app, QWidget* parent) : QDialog(parent), m_app(app) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  const CDialogUnits du(font());
  resize(du.Size(340, 300));
  m_browser = new QTextBrowser(this);
  SetControlId(m_browser, kHelpText);
  // Web links go to the desktop's browser; links between the documents
  // stay in this window.
  m_browser->setOpenExternalLinks(true);
  m_close = new QPushButton(this);
  SetControlId(m_close, 1);
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::close);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_browser, 1);
  layout->addLayout(buttons);
  ApplyLanguage();
}

void CHelpDlg::ApplyLanguage() {
  setWindowTitle(m_app.MsgOr("helpTitle", "QORV help"));
  m_browser->setAccessibleName(windowTitle());
  m_close->setText(m_app.MsgOr("Close", "Close"));
}

void CHelpDlg::ShowDocument(const std::string& path) {
  const QString file = QString::fromStdString(path);
  QFile probe(file);
  // An empty path is shown as "-", followed by QFile's error text on its own line.
  if (file.isEmpty() || !probe.open(QIODevice::ReadOnly)) {
    m_browser->clear();
    m_browser->setPlainText(m_app.MsgOr("errNoHelp", "The help file cannot be read:") + QStringLiteral("\n") +
                            (file.isEmpty() ? QStringLiteral("-") : file) + QStringLiteral("\n") + probe.errorString());
    return;
  }
  probe.close();
  m_browser->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()), QTextDocument::MarkdownResource);
}

}  // namespace qorv::ui
