/*
 * Builds the language-choice dialog. The list is filled from the application's language names in
 * order, so a row number is the language index passed to SelectLanguage. Selecting a row switches
 * the application's language at once and re-reads the title, the list's accessible name and the OK
 * text in that language. A double click selects and then accepts. accept, reject and closing are
 * all refused while CurrentLanguage is -1, so the dialog cannot be dismissed until a language has
 * been chosen.
 */
#include "ui/wizard/dlg_lang.h"

#include <QCloseEvent>

#include "ui/common/dialog_template.h"
#include "ui/wizard_app.h"

namespace qorv::ui {

CDlgLang::CDlgLang(CWizardApp& app, QWidget* parent) : QDialog(parent), m_app(app) {
  setWindowTitle(QStringLiteral("Select Language:"));
  const CDialogUnits du(font());
  setFixedSize(du.Size(138, 102));
  m_lstLanguages = AddControl<QListWidget>(this, du, kLanguageList, 7, 7, 124, 67);
  m_lstLanguages->setSortingEnabled(false);
  m_lstLanguages->setSelectionMode(QAbstractItemView::SingleSelection);
  m_lstLanguages->setAccessibleName(m_app.MsgOr("SelLang", "Select language"));
  m_btnOK = AddControl<QPushButton>(this, du, 1, 44, 81, 50, 14);
  m_btnOK->setText(QStringLiteral("OK"));
  m_btnOK->setDefault(true);
  // OK stays disabled until OnSelectLanguage has set a language, so it can never accept with none
  // chosen.
  m_btnOK->setEnabled(false);

  // Row i is language i of the application.
  for (const std::u16string& name : m_app.LanguageNames()) m_lstLanguages->addItem(QString::fromStdU16String(name));

  // A selection, not the mere current row (which focus alone sets).
  connect(m_lstLanguages, &QListWidget::itemSelectionChanged, this, &CDlgLang::OnSelectLanguage);
  connect(m_lstLanguages, &QListWidget::itemDoubleClicked, this, [this] {
    OnSelectLanguage();
    accept();
  });
  connect(m_btnOK, &QPushButton::clicked, this, &CDlgLang::accept);
}

void CDlgLang::OnSelectLanguage() {
  const QList<QListWidgetItem*> selected = m_lstLanguages->selectedItems();
  // With nothing selected, the application's language and the dialog's texts are left as they are.
  if (selected.isEmpty()) return;
  const int row = m_lstLanguages->row(selected.first());
  m_app.SelectLanguage(row);
  setWindowTitle(m_app.Msg("SelLang"));
  m_lstLanguages->setAccessibleName(m_app.Msg("SelLang"));
  m_btnOK->setText(m_app.Msg("OK"));
  m_btnOK->setEnabled(true);
}

void CDlgLang::accept() {
  if (m_app.CurrentLanguage() != -1) QDialog::accept();
}

void CDlgLang::reject() {
  if (m_app.CurrentLanguage() != -1) QDialog::reject();
}

void CDlgLang::closeEvent(QCloseEvent* event) {
  if (m_app.CurrentLanguage() == -1)
    event->ignore();
  else
    QDialog::closeEvent(event);
}

}  // namespace qorv::ui
