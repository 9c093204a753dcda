// Qt's own texts (file chooser, Save As, message-box buttons, the text box
// menu) in the wizard's language, from the translations Qt installs
// (Debian: qt6-translations-l10n). A language Qt has no catalogue for, or
// English, leaves them in English.
#pragma once

#include <QString>
#include <QTranslator>
#include <memory>
#include <string>

namespace qorv::ui {

// The Qt locale of a language of qorv.lng ("Deutsch" -> "de"); empty for
// English and for names Qt has no catalogue under.
QString QtLocaleOfLanguage(const std::u16string& languageName);

class CQtTranslation {
 public:
  CQtTranslation() = default;
  ~CQtTranslation();
  CQtTranslation(const CQtTranslation&) = delete;
  CQtTranslation& operator=(const CQtTranslation&) = delete;

  // Installs Qt's catalogue of the language, replacing the one before.
  // False when there is none to load (English included).
  bool Apply(const std::u16string& languageName);

 private:
  std::unique_ptr<QTranslator> m_translator;
};

}  // namespace qorv::ui
