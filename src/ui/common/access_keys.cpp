/*
 * Gives access keys to a list of texts in order. One set of used lowercase letters is shared
 * across the list, so no two texts get the same key: for "Open" then "Other", the results are
 * "&Open" and "O&ther".
 */
#include "ui/common/access_keys.h"

namespace qorv::ui {

void AddMnemonics(std::vector<std::pair<QWidget*, QString>>& texts) {
  QString used;
  for (auto& [widget, text] : texts) {
    QString plain = text;
    // Doubles existing ampersands so they show literally; the scan below never picks one as a key
    // position.
    plain.replace(QLatin1Char('&'), QLatin1String("&&"));
    int at = -1;
    for (int i = 0; i < plain.size() && at < 0; ++i) {
      const QChar c = plain[i].toLower();
      // Only ASCII letters qualify, so CJK text falls through to the bracketed form.
      if (c.isLetter() && c.unicode() < 128 && !used.contains(c) && plain[i] != QLatin1Char('&')) at = i;
    }
    if (at >= 0) {
      used += plain[at].toLower();
      plain.insert(at, QLatin1Char('&'));
    } else {
      // Before a closing ":" or "...", as in "文件类型(&B):".
      qsizetype end = plain.size();
      for (const QLatin1String tail : {QLatin1String(":"), QLatin1String(" ..."), QLatin1String("...")})
        if (plain.endsWith(tail)) {
          end = plain.size() - tail.size();
          break;
        }
      // When all 26 letters are taken, the text is left without a key.
      for (char c = 'a'; c <= 'z'; ++c) {
        if (used.contains(QLatin1Char(c))) continue;
        used += QLatin1Char(c);
        plain.insert(end, QStringLiteral("(&%1)").arg(QChar(c).toUpper()));
        break;
      }
    }
    text = plain;
  }
}

}  // namespace qorv::ui
