#include "platform/system_text.h"

#include <locale.h>
#include <string.h>

#include <system_error>

namespace qorv {

std::string SystemText(int err) { return std::generic_category().message(err); }

std::string SystemTextIn(int err, const std::string& localeName) {
  // Only the messages' language; English when the locale cannot be made.
  locale_t locale = localeName.empty() ? locale_t(0) : ::newlocale(LC_MESSAGES_MASK, localeName.c_str(), locale_t(0));
  if (locale == locale_t(0)) return SystemText(err);
  std::string text = ::strerror_l(err, locale);
  ::freelocale(locale);
  return text;
}

}  // namespace qorv
