// VariantChangeType: conversions between the automation value types.
//
// Numbers pass through one intermediate form: exact (an integer mantissa
// over a power of ten, for integers, currency, DECIMAL and decimal text) or
// a double (R4, R8, DATE and text too long for the exact form). Integer
// results round half to even. Text forms ignore the locale:
//   integers      "3", "-12"
//   R8 / R4       up to 15 / 7 significant digits (%G without the locale):
//                 "0.1", "-1.5", "0.0001", "1E-05", "1E+15" (R8), "1E+20";
//                 "NaN", "Infinity", "-Infinity"
//   CY / DECIMAL  all digits, no trailing fraction zeros: "1.5", "12"
//   BOOL          "True"/"False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL,
//                 else "-1"/"0"
//   DATE          "YYYY-MM-DD HH:MM:SS"; "YYYY-MM-DD" when the time is 0;
//                 "HH:MM:SS" on day 0 (1899-12-30)
// Text read as a number: blanks, optional sign, digits with an optional '.'
// and exponent, blanks; or "&H" hex / "&O" octal digits (unsigned).
// docs/automation-values.md describes every form.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"
#include "platform/com/variant_internal.h"

namespace qorv {

namespace {

using Int128 = __int128;

constexpr int kMaxDecimalScale = 28;
constexpr int kMaxPower = 38;
// Dates from 0100-01-01 up to (not including) 10000-01-01.
constexpr double kMinDate = -657434.0;
constexpr double kDateLimit = 2958466.0;
// Days from 1970-01-01 back to day 0 of the DATE scale.
constexpr int64_t kDateEpochUnixDays = -25569;
constexpr int kSecondsPerDay = 86400;
// Default properties that return objects are followed this many times.
constexpr int kMaxValueDepth = 4;

Int128 Pow10(int n) {
  Int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

const Int128 kDecimalLimit = Int128(1) << 96;

// --- The intermediate number

struct Number {
  bool exact = true;
  Int128 mantissa = 0;  // value = mantissa / 10^scale when exact
  int scale = 0;
  double real = 0;  // always set
};

// Rescales mantissa from one scale to another, rounding half to even when
// digits are dropped. False when the result does not fit.
bool Rescale(Int128 mantissa, int from, int to, Int128* out) {
  if (to >= from) {
    if (to - from > kMaxPower) {
      if (mantissa == 0) return *out = 0, true;
      return false;
    }
    return !__builtin_mul_overflow(mantissa, Pow10(to - from), out);
  }
  if (from - to > kMaxPower) return *out = 0, true;
  const Int128 divisor = Pow10(from - to);
  Int128 quotient = mantissa / divisor;
  const Int128 remainder = mantissa % divisor;
  const Int128 twice = (remainder < 0 ? -remainder : remainder) * 2;
  if (twice > divisor || (twice == divisor && (quotient & 1))) quotient += mantissa < 0 ? -1 : 1;
  *out = quotient;
  return true;
}

std::string DigitsOf(Int128 value) {
  if (value == 0) return "0";
  std::string digits;
  const bool negative = value < 0;
  while (value != 0) {
    const int digit = int(value % 10);
    digits.insert(digits.begin(), char('0' + (digit < 0 ? -digit : digit)));
    value /= 10;
  }
  if (negative) digits.insert(digits.begin(), '-');
  return digits;
}

// "-12.5" for mantissa -125, scale 1; trailing fraction zeros dropped.
std::string ExactText(Int128 mantissa, int scale) {
  std::string digits = DigitsOf(mantissa < 0 ? -mantissa : mantissa);
  if (scale > 0) {
    if (int(digits.size()) <= scale) digits.insert(0, size_t(scale) + 1 - digits.size(), '0');
    digits.insert(digits.size() - size_t(scale), 1, '.');
    while (digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
  }
  if (mantissa < 0) digits.insert(0, 1, '-');
  return digits;
}

double ParseDouble(const std::string& text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

Number ExactNumber(Int128 mantissa, int scale) {
  Number n;
  n.mantissa = mantissa;
  n.scale = scale;
  n.real = scale == 0 ? double(mantissa) : ParseDouble(ExactText(mantissa, scale));
  return n;
}

Number RealNumber(double value) {
  Number n;
  n.exact = false;
  n.real = value;
  return n;
}

// --- Text

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text as ASCII with surrounding blanks removed; false when it holds
// anything beyond ASCII, which no number or date form contains.
bool TrimmedAscii(BSTR bstr, std::string* out) {
  const std::u16string_view text = BstrView(bstr);
  out->clear();
  out->reserve(text.size());
  for (char16_t unit : text) {
    if (unit > 0x7F) return false;
    out->push_back(char(unit));
  }
  size_t begin = 0;
  size_t end = out->size();
  while (begin < end && IsBlank((*out)[begin])) ++begin;
  while (end > begin && IsBlank((*out)[end - 1])) --end;
  *out = out->substr(begin, end - begin);
  return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// "&H1F" or "&O17": unsigned, at most 64 bits. S_FALSE when the text has
// another form.
HRESULT ParseRadix(std::string_view text, Number* out) {
  if (text.size() < 2 || text[0] != '&') return S_FALSE;
  const char kind = text[1];
  const int radix = (kind == 'H' || kind == 'h') ? 16 : (kind == 'O' || kind == 'o') ? 8 : 0;
  if (radix == 0) return S_FALSE;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data() + 2, text.data() + text.size(), value, radix);
  if (error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
  if (error != std::errc() || end != text.data() + text.size()) return DISP_E_TYPEMISMATCH;
  *out = ExactNumber(value, 0);
  return S_OK;
}

// [sign] digits [. digits] [e [sign] digits], at least one mantissa digit.
bool ParseDecimal(std::string_view text, Number* out) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;  // significant digits, leading zeros dropped
  long fractionDigits = 0;
  bool sawDigit = false;
  bool inFraction = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !inFraction) {
      inFraction = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    sawDigit = true;
    if (!digits.empty() || c != '0') digits.push_back(c);
    if (inFraction) ++fractionDigits;
  }
  if (!sawDigit) return false;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    const size_t start = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    if (i == start) return false;
    if (negativeExponent) exponent = -exponent;
  }
  if (i != text.size()) return false;

  if (digits.empty()) {
    *out = ExactNumber(0, 0);
    return true;
  }
  // The digits, read as an integer, over 10^scale.
  const long scale = fractionDigits - exponent;
  const std::string plain = std::string(negative ? "-" : "") + digits + "e" + std::to_string(-scale);
  double real = 0;
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), real);
  if (error == std::errc::result_out_of_range) {
    // The value lies in [10^(magnitude-1), 10^magnitude).
    const long magnitude = long(digits.size()) - scale;
    real = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    if (negative) real = -real;
  }
  Number n;
  n.real = real;
  if (scale < 0) {
    // An integer: exact when the digits and the zeros after them fit.
    if (long(digits.size()) - scale > kMaxPower) {
      *out = RealNumber(real);
      return true;
    }
    for (char c : digits) n.mantissa = n.mantissa * 10 + (c - '0');
    n.mantissa *= Pow10(int(-scale));
  } else {
    // Keep at most 37 digits and 37 decimals; what is dropped is folded
    // into one extra digit (1 if anything non-zero was dropped), so later
    // rounding to fewer digits sees whether the value lay above a tie.
    const long drop = std::max(0L, std::max(long(digits.size()) - (kMaxPower - 1), scale - (kMaxPower - 1)));
    if (drop > scale) {
      *out = RealNumber(real);
      return true;
    }
    const long keep = long(digits.size()) - drop;
    for (long k = 0; k < keep; ++k) n.mantissa = n.mantissa * 10 + (digits[size_t(k)] - '0');
    n.scale = int(scale);
    if (drop > 0) {
      bool droppedNonZero = false;
      for (size_t k = size_t(std::max(keep, 0L)); k < digits.size(); ++k) droppedNonZero |= digits[k] != '0';
      n.mantissa = n.mantissa * 10 + (droppedNonZero ? 1 : 0);
      n.scale = int(scale - drop + 1);
    }
  }
  if (negative) n.mantissa = -n.mantissa;
  *out = n;
  return true;
}

HRESULT ParseNumberText(BSTR bstr, Number* out) {
  std::string text;
  if (!TrimmedAscii(bstr, &text)) return DISP_E_TYPEMISMATCH;
  const HRESULT radix = ParseRadix(text, out);
  if (radix != S_FALSE) return radix;
  if (!ParseDecimal(text, out)) return DISP_E_TYPEMISMATCH;
  // Only a number beyond the double range reads as infinite.
  if (!out->exact && std::isinf(out->real)) return DISP_E_OVERFLOW;
  return S_OK;
}

// printf's %.<digits>G without the locale: "0.1", "1E+20", "1E-05".
std::string RealText(double value, int digits, bool isFloat) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";
  char buffer[64];
  const auto result = isFloat ? std::to_chars(buffer, buffer + sizeof buffer, float(value),
                                              std::chars_format::general, digits)
                              : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                              digits);
  std::string text(buffer, result.ptr);
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

// --- Dates

int64_t UnixDaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromUnixDays(int64_t z, int64_t* year, int* month, int* day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *day = int(doy - (153 * mp + 2) / 5 + 1);
  *month = int(mp < 10 ? mp + 3 : mp - 9);
  *year = yoe + era * 400 + (*month <= 2);
}

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool IsDateInRange(double date) { return date >= kMinDate && date < kDateLimit; }

// The integer part counts days from day 0; the fraction is the time of day
// in either direction, so -1.25 is 06:00 on the day before day 0.
HRESULT DateText(double date, std::string* out) {
  if (!IsDateInRange(date)) return DISP_E_OVERFLOW;
  int64_t day = int64_t(std::trunc(date));
  int64_t seconds = std::llround(std::fabs(date - double(day)) * kSecondsPerDay);
  if (seconds == kSecondsPerDay) {
    seconds = 0;
    ++day;
  }
  char buffer[40];
  const int hh = int(seconds / 3600);
  const int mm = int(seconds / 60 % 60);
  const int ss = int(seconds % 60);
  if (day == 0) {
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hh, mm, ss);
  } else {
    int64_t year;
    int month;
    int dayOfMonth;
    CivilFromUnixDays(day + kDateEpochUnixDays, &year, &month, &dayOfMonth);
    if (seconds == 0)
      std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(year), month, dayOfMonth);
    else
      std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(year), month,
                    dayOfMonth, hh, mm, ss);
  }
  *out = buffer;
  return S_OK;
}

// Reads up to maxDigits (at least minDigits) decimal digits at text[*at].
bool ReadField(std::string_view text, size_t* at, size_t minDigits, size_t maxDigits, int* value) {
  size_t n = 0;
  *value = 0;
  while (*at + n < text.size() && n < maxDigits && text[*at + n] >= '0' && text[*at + n] <= '9')
    *value = *value * 10 + (text[*at + n++] - '0');
  *at += n;
  return n >= minDigits;
}

bool Expect(std::string_view text, size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

// "HH:MM" or "HH:MM:SS" at text[*at]; the fraction of a day.
bool ReadTime(std::string_view text, size_t* at, double* fraction) {
  int h, m, s = 0;
  if (!ReadField(text, at, 1, 2, &h) || !Expect(text, at, ':') || !ReadField(text, at, 2, 2, &m)) return false;
  if (*at < text.size() && text[*at] == ':' && !(++*at, ReadField(text, at, 2, 2, &s))) return false;
  if (h > 23 || m > 59 || s > 59) return false;
  *fraction = double(h * 3600 + m * 60 + s) / kSecondsPerDay;
  return true;
}

HRESULT ParseDateText(BSTR bstr, double* date) {
  std::string text;
  if (!TrimmedAscii(bstr, &text)) return DISP_E_TYPEMISMATCH;
  size_t at = 0;
  double fraction = 0;
  if (text.size() <= 8 && text.find('-') == std::string::npos) {
    if (!ReadTime(text, &at, &fraction) || at != text.size()) return DISP_E_TYPEMISMATCH;
    *date = fraction;
    return S_OK;
  }
  int year, month, day;
  if (!ReadField(text, &at, 4, 4, &year) || !Expect(text, &at, '-') || !ReadField(text, &at, 1, 2, &month) ||
      !Expect(text, &at, '-') || !ReadField(text, &at, 1, 2, &day))
    return DISP_E_TYPEMISMATCH;
  if (year < 100 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return DISP_E_TYPEMISMATCH;
  if (at < text.size()) {
    if (text[at] != ' ' && text[at] != 'T') return DISP_E_TYPEMISMATCH;
    ++at;
    if (!ReadTime(text, &at, &fraction) || at != text.size()) return DISP_E_TYPEMISMATCH;
  }
  const double days = double(UnixDaysFromCivil(year, month, day) - kDateEpochUnixDays);
  *date = days < 0 ? days - fraction : days + fraction;
  return S_OK;
}

// --- Reading a source value as a number

HRESULT ReadNumber(const VARIANT& in, Number* out) {
  switch (in.vt) {
    case VT_EMPTY: *out = ExactNumber(0, 0); return S_OK;
    case VT_I1: *out = ExactNumber(static_cast<signed char>(in.cVal), 0); return S_OK;
    case VT_UI1: *out = ExactNumber(in.bVal, 0); return S_OK;
    case VT_I2: *out = ExactNumber(in.iVal, 0); return S_OK;
    case VT_UI2: *out = ExactNumber(in.uiVal, 0); return S_OK;
    case VT_I4: *out = ExactNumber(in.lVal, 0); return S_OK;
    case VT_INT: *out = ExactNumber(in.intVal, 0); return S_OK;
    case VT_UI4: *out = ExactNumber(in.ulVal, 0); return S_OK;
    case VT_UINT: *out = ExactNumber(in.uintVal, 0); return S_OK;
    case VT_I8: *out = ExactNumber(in.llVal, 0); return S_OK;
    case VT_UI8: *out = ExactNumber(in.ullVal, 0); return S_OK;
    case VT_BOOL: *out = ExactNumber(in.boolVal, 0); return S_OK;
    case VT_CY: *out = ExactNumber(in.cyVal.int64, 4); return S_OK;
    case VT_R4: *out = RealNumber(in.fltVal); return S_OK;
    case VT_R8: *out = RealNumber(in.dblVal); return S_OK;
    case VT_DATE: *out = RealNumber(in.date); return S_OK;
    case VT_DECIMAL: {
      const DECIMAL& d = in.decVal;
      if (d.scale > kMaxDecimalScale || (d.sign != 0 && d.sign != 0x80)) return E_INVALIDARG;
      const Int128 magnitude = (Int128(d.Hi32) << 64) | Int128(d.Lo64);
      *out = ExactNumber(d.sign ? -magnitude : magnitude, d.scale);
      return S_OK;
    }
    case VT_BSTR: return ParseNumberText(in.bstrVal, out);
    default: return DISP_E_TYPEMISMATCH;
  }
}

// --- Writing a number to a target type

// The number rounded half to even to an integer in [low, high].
HRESULT ToInteger(const Number& n, Int128 low, Int128 high, Int128* out) {
  Int128 value;
  if (n.exact) {
    Rescale(n.mantissa, n.scale, 0, &value);
  } else {
    if (!std::isfinite(n.real)) return DISP_E_OVERFLOW;
    const double rounded = std::nearbyint(n.real);
    if (std::fabs(rounded) > 1e30) return DISP_E_OVERFLOW;
    value = Int128(rounded);
  }
  if (value < low || value > high) return DISP_E_OVERFLOW;
  *out = value;
  return S_OK;
}

HRESULT ToCurrency(const Number& n, LONGLONG* out) {
  Int128 units;
  if (n.exact) {
    if (!Rescale(n.mantissa, n.scale, 4, &units)) return DISP_E_OVERFLOW;
  } else {
    const double scaled = std::nearbyint(n.real * 10000);
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1e30) return DISP_E_OVERFLOW;
    units = Int128(scaled);
  }
  if (units < std::numeric_limits<int64_t>::min() || units > std::numeric_limits<int64_t>::max())
    return DISP_E_OVERFLOW;
  *out = int64_t(units);
  return S_OK;
}

HRESULT ToDecimal(const Number& source, DECIMAL* out) {
  Number n = source;
  if (!n.exact) {
    // A double carries about 15 significant digits; reading them as text
    // gives the decimal a reader expects (0.1, not 0.1000000000000000055).
    if (!std::isfinite(n.real) || std::fabs(n.real) >= double(kDecimalLimit)) return DISP_E_OVERFLOW;
    char buffer[40];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, n.real, std::chars_format::general, 15);
    if (!ParseDecimal(std::string_view(buffer, size_t(result.ptr - buffer)), &n) || !n.exact)
      return DISP_E_OVERFLOW;
  }
  // Each attempt rounds from the original digits: rounding one digit at a
  // time would round twice.
  auto fits = [](Int128 m) { return m < kDecimalLimit && m > -kDecimalLimit; };
  int scale = std::min(n.scale, kMaxDecimalScale);
  Int128 mantissa;
  Rescale(n.mantissa, n.scale, scale, &mantissa);
  while (!fits(mantissa) && scale > 0) Rescale(n.mantissa, n.scale, --scale, &mantissa);
  if (mantissa >= kDecimalLimit || mantissa <= -kDecimalLimit) return DISP_E_OVERFLOW;
  const Int128 magnitude = mantissa < 0 ? -mantissa : mantissa;
  out->wReserved = 0;
  out->scale = BYTE(scale);
  out->sign = mantissa < 0 ? 0x80 : 0;
  out->Hi32 = ULONG(magnitude >> 64);
  out->Lo64 = ULONGLONG(magnitude);
  return S_OK;
}

template <typename T>
HRESULT WriteInteger(const Number& n, T* field) {
  Int128 value;
  const HRESULT hr = ToInteger(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &value);
  if (SUCCEEDED(hr)) *field = T(value);
  return hr;
}

HRESULT WriteNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  HRESULT hr = S_OK;
  switch (vt) {
    case VT_I1: {
      int8_t value = 0;
      hr = WriteInteger(n, &value);
      out->cVal = char(value);
      break;
    }
    case VT_UI1: hr = WriteInteger(n, &out->bVal); break;
    case VT_I2: hr = WriteInteger(n, &out->iVal); break;
    case VT_UI2: hr = WriteInteger(n, &out->uiVal); break;
    case VT_I4: hr = WriteInteger(n, &out->lVal); break;
    case VT_INT: hr = WriteInteger(n, &out->intVal); break;
    case VT_UI4: hr = WriteInteger(n, &out->ulVal); break;
    case VT_UINT: hr = WriteInteger(n, &out->uintVal); break;
    case VT_I8: hr = WriteInteger(n, &out->llVal); break;
    case VT_UI8: hr = WriteInteger(n, &out->ullVal); break;
    case VT_BOOL:
      out->boolVal = (n.exact ? n.mantissa != 0 : n.real != 0) ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_R4: {
      const float value = float(n.real);
      if (std::isinf(value) && std::isfinite(n.real)) return DISP_E_OVERFLOW;
      out->fltVal = value;
      break;
    }
    case VT_R8: out->dblVal = n.real; break;
    case VT_DATE:
      if (!IsDateInRange(n.real)) return DISP_E_OVERFLOW;
      out->date = n.real;
      break;
    case VT_CY: hr = ToCurrency(n, &out->cyVal.int64); break;
    case VT_DECIMAL: hr = ToDecimal(n, &out->decVal); break;
    default: return DISP_E_TYPEMISMATCH;
  }
  if (SUCCEEDED(hr)) out->vt = vt;
  return hr;
}

// --- Text results

HRESULT ValueText(const VARIANT& in, WORD flags, std::string* text) {
  switch (in.vt) {
    case VT_EMPTY: text->clear(); return S_OK;
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) *text = in.boolVal ? "True" : "False";
      else *text = in.boolVal ? "-1" : "0";
      return S_OK;
    case VT_R4: *text = RealText(in.fltVal, 7, true); return S_OK;
    case VT_R8: *text = RealText(in.dblVal, 15, false); return S_OK;
    case VT_DATE: return DateText(in.date, text);
    default: {
      Number n;
      const HRESULT hr = ReadNumber(in, &n);
      if (FAILED(hr)) return hr;
      *text = ExactText(n.mantissa, n.scale);
      return S_OK;
    }
  }
}

HRESULT WriteText(const VARIANT& in, WORD flags, VARIANT* out) {
  std::string text;
  const HRESULT hr = ValueText(in, flags, &text);
  if (FAILED(hr)) return hr;
  const std::u16string wide(text.begin(), text.end());
  out->bstrVal = SysAllocString(std::u16string_view(wide));
  if (!out->bstrVal) return E_OUTOFMEMORY;
  out->vt = VT_BSTR;
  return S_OK;
}

HRESULT TextToBool(BSTR bstr, VARIANT* out) {
  std::string text;
  if (TrimmedAscii(bstr, &text)) {
    const bool isTrue = EqualsIgnoringCase(text, "true");
    if (isTrue || EqualsIgnoringCase(text, "false")) {
      out->boolVal = isTrue ? VARIANT_TRUE : VARIANT_FALSE;
      out->vt = VT_BOOL;
      return S_OK;
    }
  }
  Number n;
  const HRESULT hr = ParseNumberText(bstr, &n);
  if (FAILED(hr)) return hr;
  return WriteNumber(n, VT_BOOL, out);
}

// --- Objects

bool IsObject(VARTYPE vt) { return vt == VT_DISPATCH || vt == VT_UNKNOWN; }

// Between IDispatch and IUnknown by QueryInterface; a null object stays null.
HRESULT ObjectToObject(const VARIANT& in, VARTYPE vt, VARIANT* out) {
  IUnknown* object = in.vt == VT_DISPATCH ? in.pdispVal : in.punkVal;
  void* result = nullptr;
  if (object) {
    const HRESULT hr = object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &result);
    if (FAILED(hr)) return hr;
  }
  out->byref = result;
  out->vt = vt;
  return S_OK;
}

HRESULT Convert(const VARIANT& in, WORD flags, VARTYPE vt, LCID lcid, int depth, VARIANT* out);

// An object converts to a plain value through its default property.
HRESULT DefaultValueTo(const VARIANT& in, WORD flags, VARTYPE vt, LCID lcid, int depth, VARIANT* out) {
  if ((flags & VARIANT_NOVALUEPROP) || depth >= kMaxValueDepth) return DISP_E_TYPEMISMATCH;
  IUnknown* object = in.vt == VT_DISPATCH ? in.pdispVal : in.punkVal;
  if (!object) return DISP_E_TYPEMISMATCH;
  IDispatch* dispatch = nullptr;
  if (in.vt == VT_DISPATCH) {
    dispatch = in.pdispVal;
    dispatch->AddRef();
  } else if (FAILED(object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch) {
    return DISP_E_TYPEMISMATCH;
  }
  DISPPARAMS noArguments{nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = dispatch->Invoke(DISPID_VALUE, GUID_NULL, lcid, DISPATCH_PROPERTYGET, &noArguments, &value, nullptr,
                                nullptr);
  dispatch->Release();
  if (SUCCEEDED(hr)) {
    if (value.vt & VT_BYREF) hr = VariantCopyInd(&value, &value);
    if (SUCCEEDED(hr)) hr = Convert(value, flags, vt, lcid, depth + 1, out);
  }
  VariantClear(&value);
  return hr;
}

// Converts a value (no VT_BYREF) into out, which starts empty and is left
// empty on failure.
HRESULT Convert(const VARIANT& in, WORD flags, VARTYPE vt, LCID lcid, int depth, VARIANT* out) {
  const VARTYPE from = in.vt;
  if (from == vt) return VariantCopy(out, &in);
  if ((from | vt) & VT_ARRAY) return DISP_E_TYPEMISMATCH;
  if (vt == VT_EMPTY) return from == VT_NULL ? DISP_E_TYPEMISMATCH : S_OK;
  if (vt == VT_NULL) {
    if (from != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    out->vt = VT_NULL;
    return S_OK;
  }
  if (from == VT_NULL || from == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (IsObject(vt)) return IsObject(from) ? ObjectToObject(in, vt, out) : DISP_E_TYPEMISMATCH;
  if (IsObject(from)) return DefaultValueTo(in, flags, vt, lcid, depth, out);
  if (vt == VT_BSTR) return WriteText(in, flags, out);
  if (from == VT_BSTR && vt == VT_DATE) {
    const HRESULT hr = ParseDateText(in.bstrVal, &out->date);
    if (SUCCEEDED(hr)) out->vt = VT_DATE;
    return hr;
  }
  if (from == VT_BSTR && vt == VT_BOOL) return TextToBool(in.bstrVal, out);
  Number n;
  const HRESULT hr = ReadNumber(in, &n);
  if (FAILED(hr)) return hr;
  return WriteNumber(n, vt, out);
}

bool IsValidTarget(VARTYPE vt) { return !(vt & VT_BYREF) && com_detail::IsValidVariantType(vt); }

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, WORD flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  if (!com_detail::IsValidVariantType(src->vt)) return DISP_E_BADVARTYPE;
  if (!IsValidTarget(vt)) return (vt & VT_BYREF) && com_detail::IsValidVariantType(vt) ? DISP_E_TYPEMISMATCH
                                                                                      : DISP_E_BADVARTYPE;
  VARIANT value;
  VariantInit(&value);
  const VARIANT* source = src;
  if (src->vt & VT_BYREF) {
    const HRESULT hr = VariantCopyInd(&value, src);
    if (FAILED(hr)) return hr;
    source = &value;
  }
  VARIANT result = com_detail::ZeroVariant();
  const HRESULT hr = Convert(*source, flags, vt, lcid, 0, &result);
  VariantClear(&value);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  return com_detail::ReplaceVariant(dest, &result);
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt) {
  return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}

}  // namespace qorv
