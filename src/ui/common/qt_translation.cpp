/*
 * Maps the language names of qorv.lng to Qt locales and keeps at most one Qt translator installed,
 * removing it at each Apply and on destruction.
 */
#include "ui/common/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace qorv::ui {

QString QtLocaleOfLanguage(const std::u16string& languageName) {
  // The languages of qorv.lng by the names their sections carry.
  static const std::pair<std::u16string_view, const char*> kLocales[] = {
      {u"Deutsch", "de"}, {u"Français", "fr"}, {u"Español", "es"}, {u"简体中文", "zh_CN"},
  };
  for (const auto& [name, locale] : kLocales)
    if (languageName == name) return QString::fromLatin1(locale);
  return {};
}

CQtTranslation::~CQtTranslation() {
  if (m_translator) QCoreApplication::removeTranslator(m_translator.get());
}

bool CQtTranslation::Apply(const std::u16string& languageName) {
  // The old catalogue goes first, so a language without a catalogue, or a failed load, leaves Qt's
  // texts in English rather than in the previous language.
  if (m_translator) {
    QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
  }
  const QString locale = QtLocaleOfLanguage(languageName);
  if (locale.isEmpty()) return false;
  auto translator = std::make_unique<QTranslator>();
  // "qt_<locale>" gathers qtbase and the other modules' catalogues.
  if (!translator->load(QLocale(locale), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  QCoreApplication::installTranslator(translator.get());
  // Kept here so that the destructor and the next Apply can remove it.
  m_translator = std::move(translator);
  return true;
}

}  // namespace qorv::ui
