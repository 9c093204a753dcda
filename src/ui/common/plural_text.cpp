/*
 * Chooses the singular form when the count's decimal text is listed in pluralOne, otherwise the
 * second form if there is one, and puts the locale-formatted count in place of %1.
 */
#include "ui/common/plural_text.h"

#include <QLocale>
#include <QStringList>

#include "ui/wizard_app.h"

namespace qorv::ui {

QString PluralMsg(const CWizardApp& app, const char* name, uint64_t count) {
  const QStringList forms = app.Msg(name).split(QLatin1Char('|'));
  const QStringList singular = app.Msg("pluralOne").split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const bool one = singular.contains(QString::number(count));
  const QString& form = forms.size() > 1 && !one ? forms[1] : forms[0];
  return form.arg(QLocale().toString(qulonglong(count)));
}

}  // namespace qorv::ui
