/*
 * Looks up a POSIX locale name in a fixed table of locales carrying Windows language ids and
 * English names. The name is first cut to language and territory. A key with a territory needs an
 * exact row, and a bare language takes the first row of that language, so row order within a
 * language decides its main country.
 */
#include "objects/sysinfo/locale_languages.h"


namespace qorv::sysinfo {
namespace {

struct LocaleRow {
  const char* locale;  // "ll_TT"; the first row of a language is its main country
  LanguageInfo info;
};

// Ids can repeat: nb_NO and no_NO both give 0x0414, so either name reports Norwegian Bokmal. For a
// bare "es", es_ES comes first and gives 0x0C0A (3082).
constexpr LocaleRow kLocales[] = {
    {"ar_SA", {0x0401, "Arabic (Saudi Arabia)"}},
    {"ar_EG", {0x0C01, "Arabic (Egypt)"}},
    {"bg_BG", {0x0402, "Bulgarian (Bulgaria)"}},
    {"ca_ES", {0x0403, "Catalan (Catalan)"}},
    {"cs_CZ", {0x0405, "Czech (Czech Republic)"}},
    {"da_DK", {0x0406, "Danish (Denmark)"}},
    {"de_DE", {0x0407, "German (Germany)"}},
    {"de_CH", {0x0807, "German (Switzerland)"}},
    {"de_AT", {0x0C07, "German (Austria)"}},
    {"de_LU", {0x1007, "German (Luxembourg)"}},
    {"de_LI", {0x1407, "German (Liechtenstein)"}},
    {"el_GR", {0x0408, "Greek (Greece)"}},
    {"en_US", {0x0409, "English (United States)"}},
    {"en_GB", {0x0809, "English (United Kingdom)"}},
    {"en_AU", {0x0C09, "English (Australia)"}},
    {"en_CA", {0x1009, "English (Canada)"}},
    {"en_NZ", {0x1409, "English (New Zealand)"}},
    {"en_IE", {0x1809, "English (Ireland)"}},
    {"en_ZA", {0x1C09, "English (South Africa)"}},
    {"en_IN", {0x4009, "English (India)"}},
    {"en_SG", {0x4809, "English (Singapore)"}},
    {"es_ES", {0x0C0A, "Spanish (Spain)"}},
    {"es_MX", {0x080A, "Spanish (Mexico)"}},
    {"es_CO", {0x240A, "Spanish (Colombia)"}},
    {"es_AR", {0x2C0A, "Spanish (Argentina)"}},
    {"es_CL", {0x340A, "Spanish (Chile)"}},
    {"es_US", {0x540A, "Spanish (United States)"}},
    {"et_EE", {0x0425, "Estonian (Estonia)"}},
    {"eu_ES", {0x042D, "Basque (Basque)"}},
    {"fa_IR", {0x0429, "Persian (Iran)"}},
    {"fi_FI", {0x040B, "Finnish (Finland)"}},
    {"fr_FR", {0x040C, "French (France)"}},
    {"fr_BE", {0x080C, "French (Belgium)"}},
    {"fr_CA", {0x0C0C, "French (Canada)"}},
    {"fr_CH", {0x100C, "French (Switzerland)"}},
    {"fr_LU", {0x140C, "French (Luxembourg)"}},
    {"gl_ES", {0x0456, "Galician (Galician)"}},
    {"he_IL", {0x040D, "Hebrew (Israel)"}},
    {"hi_IN", {0x0439, "Hindi (India)"}},
    {"hr_HR", {0x041A, "Croatian (Croatia)"}},
    {"hu_HU", {0x040E, "Hungarian (Hungary)"}},
    {"id_ID", {0x0421, "Indonesian (Indonesia)"}},
    {"is_IS", {0x040F, "Icelandic (Iceland)"}},
    {"it_IT", {0x0410, "Italian (Italy)"}},
    {"it_CH", {0x0810, "Italian (Switzerland)"}},
    {"ja_JP", {0x0411, "Japanese (Japan)"}},
    {"ko_KR", {0x0412, "Korean (Korea)"}},
    {"lt_LT", {0x0427, "Lithuanian (Lithuania)"}},
    {"lv_LV", {0x0426, "Latvian (Latvia)"}},
    {"ms_MY", {0x043E, "Malay (Malaysia)"}},
    {"nb_NO", {0x0414, "Norwegian, Bokmal (Norway)"}},
    {"no_NO", {0x0414, "Norwegian, Bokmal (Norway)"}},
    {"nn_NO", {0x0814, "Norwegian, Nynorsk (Norway)"}},
    {"nl_NL", {0x0413, "Dutch (Netherlands)"}},
    {"nl_BE", {0x0813, "Dutch (Belgium)"}},
    {"pl_PL", {0x0415, "Polish (Poland)"}},
    {"pt_BR", {0x0416, "Portuguese (Brazil)"}},
    {"pt_PT", {0x0816, "Portuguese (Portugal)"}},
    {"ro_RO", {0x0418, "Romanian (Romania)"}},
    {"ru_RU", {0x0419, "Russian (Russia)"}},
    {"sk_SK", {0x041B, "Slovak (Slovakia)"}},
    {"sl_SI", {0x0424, "Slovenian (Slovenia)"}},
    {"sv_SE", {0x041D, "Swedish (Sweden)"}},
    {"sv_FI", {0x081D, "Swedish (Finland)"}},
    {"th_TH", {0x041E, "Thai (Thailand)"}},
    {"tr_TR", {0x041F, "Turkish (Turkey)"}},
    {"uk_UA", {0x0422, "Ukrainian (Ukraine)"}},
    {"vi_VN", {0x042A, "Vietnamese (Vietnam)"}},
    {"zh_CN", {0x0804, "Chinese (Simplified, China)"}},
    {"zh_TW", {0x0404, "Chinese (Traditional, Taiwan)"}},
    {"zh_HK", {0x0C04, "Chinese (Traditional, Hong Kong SAR)"}},
    {"zh_SG", {0x1004, "Chinese (Simplified, Singapore)"}},
};

// "ll_TT" of a locale name, without codeset and modifier.
std::string_view LanguageAndTerritory(std::string_view locale) {
  // Whichever of '.' or '@' comes first cuts the name: "de_DE.UTF-8@euro" gives "de_DE", and
  // "sr_RS@latin" gives "sr_RS".
  const size_t cut = locale.find_first_of(".@");
  return cut == std::string_view::npos ? locale : locale.substr(0, cut);
}

}  // namespace

std::optional<LanguageInfo> LanguageForLocale(std::string_view locale) {
  const std::string_view key = LanguageAndTerritory(locale);
  // An empty name, or one starting with '.' or '@', has nothing to look up.
  if (key.empty()) return std::nullopt;
  // With '_' only an exact row matches, so "de_BE" finds nothing even though German rows exist.
  const bool languageOnly = key.find('_') == std::string_view::npos;
  for (const LocaleRow& row : kLocales) {
    const std::string_view rowLocale = row.locale;
    // Only a key with '_' can match here, because every row holds '_' and a bare language never
    // equals one.
    if (rowLocale == key) return row.info;
    // The row's language is its text before '_': for "en" the first hit is "en_US", giving 0x0409
    // (1033). "C" and "POSIX" equal no row's language.
    if (languageOnly && rowLocale.substr(0, rowLocale.find('_')) == key) return row.info;
  }
  // Territories and languages outside the table end here, as do "C" and "POSIX".
  return std::nullopt;
}

}  // namespace qorv::sysinfo
