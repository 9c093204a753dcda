/*
 * Checks VariantChangeType in table form: each row names a source VARIANT, a target type, flags,
 * the expected result code and, on success, the expected value. RunTable runs every row twice,
 * into a fresh variant and in place, and SameValue compares only the union member the expected
 * type uses. The remaining tests cover arrays, references, how the destination is replaced,
 * ignored locales, and objects whose default property supplies the value to convert.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"
#include "platform/com/variant_holder.h"
#include "support/com_counting_object.h"

namespace qorv {
namespace {

using test::CountingObject;

// Builders for table rows; the rows own their values and clear them.
VARIANT Make(VARTYPE vt) {
  // Zeroing the whole VARIANT keeps the bytes a narrow type leaves unused at zero, so Describe's
  // reading of llVal prints the same bits on every run.
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  return v;
}
VARIANT Empty() { return Make(VT_EMPTY); }
VARIANT Null() { return Make(VT_NULL); }
VARIANT I1(int x) { VARIANT v = Make(VT_I1); v.cVal = char(x); return v; }
VARIANT UI1(int x) { VARIANT v = Make(VT_UI1); v.bVal = BYTE(x); return v; }
VARIANT I2(int x) { VARIANT v = Make(VT_I2); v.iVal = SHORT(x); return v; }
VARIANT UI2(int x) { VARIANT v = Make(VT_UI2); v.uiVal = USHORT(x); return v; }
VARIANT I4(LONG x) { VARIANT v = Make(VT_I4); v.lVal = x; return v; }
VARIANT UI4(ULONG x) { VARIANT v = Make(VT_UI4); v.ulVal = x; return v; }
VARIANT Int(INT x) { VARIANT v = Make(VT_INT); v.intVal = x; return v; }
VARIANT I8(LONGLONG x) { VARIANT v = Make(VT_I8); v.llVal = x; return v; }
VARIANT UI8(ULONGLONG x) { VARIANT v = Make(VT_UI8); v.ullVal = x; return v; }
VARIANT R4(float x) { VARIANT v = Make(VT_R4); v.fltVal = x; return v; }
VARIANT R8(double x) { VARIANT v = Make(VT_R8); v.dblVal = x; return v; }
VARIANT Date(double x) { VARIANT v = Make(VT_DATE); v.date = x; return v; }
VARIANT Cy(LONGLONG units) { VARIANT v = Make(VT_CY); v.cyVal.int64 = units; return v; }
VARIANT Bool(bool x) { VARIANT v = Make(VT_BOOL); v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return v; }
VARIANT Error(SCODE x) { VARIANT v = Make(VT_ERROR); v.scode = x; return v; }
VARIANT Str(std::u16string_view text) { VARIANT v = Make(VT_BSTR); v.bstrVal = SysAllocString(text); return v; }
// The magnitude splits into Hi32, its bits 64 to 95, and Lo64, its low 64 bits; vt is set after
// decVal because in the VARIANT layout the DECIMAL's leading reserved word shares storage with vt.
VARIANT Dec(unsigned __int128 magnitude, int scale, bool negative = false) {
  VARIANT v = Make(VT_EMPTY);
  v.decVal = DECIMAL{0, BYTE(scale), BYTE(negative ? 0x80 : 0), ULONG(magnitude >> 64), ULONGLONG(magnitude)};
  v.vt = VT_DECIMAL;
  return v;
}
VARIANT None() { return Make(VT_EMPTY); }
// Integers beyond 64 bits have no literal; read them from their digits.
unsigned __int128 Digits(std::string_view digits) {
  // Precondition: digits only, and a value that fits in 128 bits.
  unsigned __int128 value = 0;
  for (char c : digits) value = value * 10 + unsigned(c - '0');
  return value;
}  // expected value of a failed conversion

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Day 46368 plus 13:45 as a fraction of a day: 49500 / 86400 = 0.5729166..., the same fraction the
// time-only rows use.
const double k2026_12_12_1345 = 46368 + (13.0 * 3600 + 45 * 60) / 86400;

// Each UTF-16 unit is narrowed to one char, readable for ASCII text; types not named print their
// raw 64 bits.
std::string Describe(const VARIANT& v) {
  std::string text = "vt=" + std::to_string(v.vt);
  if (v.vt == VT_BSTR) {
    const std::u16string_view s = BstrView(v.bstrVal);
    text += " \"" + std::string(s.begin(), s.end()) + "\"";
  } else if (v.vt == VT_R8 || v.vt == VT_DATE) {
    text += " " + std::to_string(v.dblVal);
  } else if (v.vt == VT_DECIMAL) {
    text += " dec " + std::to_string(v.decVal.Lo64) + " hi " + std::to_string(v.decVal.Hi32) + " scale " +
            std::to_string(v.decVal.scale) + " sign " + std::to_string(v.decVal.sign);
  } else {
    text += " bits " + std::to_string(v.llVal);
  }
  return text;
}

testing::AssertionResult SameValue(const VARIANT& actual, const VARIANT& expected) {
  bool same = actual.vt == expected.vt;
  if (same) {
    switch (expected.vt) {
      case VT_EMPTY: case VT_NULL: break;
      // A null result never matches, so converting to empty text must return an allocated empty
      // string, as Str(u"") builds.
      case VT_BSTR: same = actual.bstrVal && BstrView(actual.bstrVal) == BstrView(expected.bstrVal); break;
      case VT_R8: case VT_DATE:
        // NaN never equals itself, so two NaNs count as the same value here.
        same = actual.dblVal == expected.dblVal || (std::isnan(actual.dblVal) && std::isnan(expected.dblVal));
        break;
      case VT_R4: same = actual.fltVal == expected.fltVal; break;
      case VT_DECIMAL:
        same = actual.decVal.scale == expected.decVal.scale && actual.decVal.sign == expected.decVal.sign &&
               actual.decVal.Hi32 == expected.decVal.Hi32 && actual.decVal.Lo64 == expected.decVal.Lo64;
        break;
      // Signed and unsigned types of one width share storage, so comparing one member covers both;
      // VT_BOOL compares as 16 bits.
      case VT_I1: case VT_UI1: same = actual.bVal == expected.bVal; break;
      case VT_I2: case VT_UI2: case VT_BOOL: same = actual.uiVal == expected.uiVal; break;
      case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: same = actual.ulVal == expected.ulVal; break;
      default: same = actual.llVal == expected.llVal; break;
    }
  }
  if (same) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "got " << Describe(actual) << ", expected " << Describe(expected);
}

// expected is read only when hr is S_OK; failing rows pass None().
struct Case {
  VARIANT from;
  VARTYPE to;
  WORD flags;
  HRESULT hr;
  VARIANT expected;
};

// Converts every row into a fresh VARIANT and in place, and checks both.
void RunTable(std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    Case& c = cases[i];
    SCOPED_TRACE("row " + std::to_string(i) + ": " + Describe(c.from) + " -> vt " + std::to_string(c.to));
    CVariant out;
    EXPECT_EQ(VariantChangeType(&out, &c.from, c.flags, c.to), c.hr);
    // On failure the fresh destination must still be VT_EMPTY.
    if (c.hr == S_OK) EXPECT_TRUE(SameValue(out, c.expected));
    else EXPECT_EQ(out.vt, VT_EMPTY);

    VARIANT inPlace;
    VariantInit(&inPlace);
    // The in-place half works on a copy, so the row's source stays intact for the
    // fresh-destination check and for cleanup.
    ASSERT_EQ(VariantCopy(&inPlace, &c.from), S_OK);
    EXPECT_EQ(VariantChangeType(&inPlace, &inPlace, c.flags, c.to), c.hr);
    // A failed conversion leaves the value as it was.
    EXPECT_TRUE(SameValue(inPlace, c.hr == S_OK ? c.expected : c.from));
    VariantClear(&inPlace);
  }
  // The rows own their strings, so each source and expected value is cleared once all rows have
  // run.
  for (Case& c : cases) {
    VariantClear(&c.from);
    VariantClear(&c.expected);
  }
}

TEST(ChangeType, EmptyAndNull) {
  // VT_EMPTY converts to the zero of each numeric type, to empty text, to false and to VT_NULL,
  // but not to VT_ERROR or VT_DISPATCH. Any value can become VT_EMPTY, while VT_NULL converts only
  // to itself, not even to VT_EMPTY, and no other value becomes VT_NULL.
  std::vector<Case> cases = {
      {Empty(), VT_I4, 0, S_OK, I4(0)},
      {Empty(), VT_UI1, 0, S_OK, UI1(0)},
      {Empty(), VT_R8, 0, S_OK, R8(0)},
      {Empty(), VT_CY, 0, S_OK, Cy(0)},
      {Empty(), VT_DECIMAL, 0, S_OK, Dec(0, 0)},
      {Empty(), VT_DATE, 0, S_OK, Date(0)},
      {Empty(), VT_BSTR, 0, S_OK, Str(u"")},
      {Empty(), VT_BOOL, 0, S_OK, Bool(false)},
      {Empty(), VT_NULL, 0, S_OK, Null()},
      {Empty(), VT_ERROR, 0, DISP_E_TYPEMISMATCH, None()},
      {Empty(), VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, None()},
      {I4(5), VT_EMPTY, 0, S_OK, Empty()},
      {Null(), VT_NULL, 0, S_OK, Null()},
      {Null(), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Null(), VT_BSTR, 0, DISP_E_TYPEMISMATCH, None()},
      {Null(), VT_BOOL, 0, DISP_E_TYPEMISMATCH, None()},
      {Null(), VT_EMPTY, 0, DISP_E_TYPEMISMATCH, None()},
      {I4(0), VT_NULL, 0, DISP_E_TYPEMISMATCH, None()},
  };
  RunTable(cases);
}

TEST(ChangeType, IntegerRangesOverflow) {
  // An out-of-range value fails with DISP_E_OVERFLOW instead of wrapping: 0x80000000 fits VT_I8
  // but not VT_I4, and VT_INT holds 32 bits. Currency counts ten-thousandths, so 3 becomes 30000
  // and INT64_MAX cannot scale; INT64_MIN becomes a decimal of magnitude 2^63 with the sign bit.
  // Any nonzero integer is true. Dates run up to 2958465, so 40000 fits and 3000000 does not.
  std::vector<Case> cases = {
      {I4(255), VT_UI1, 0, S_OK, UI1(255)},
      {I4(256), VT_UI1, 0, DISP_E_OVERFLOW, None()},
      {I4(-1), VT_UI1, 0, DISP_E_OVERFLOW, None()},
      {I4(-128), VT_I1, 0, S_OK, I1(-128)},
      {I4(-129), VT_I1, 0, DISP_E_OVERFLOW, None()},
      {I4(-32768), VT_I2, 0, S_OK, I2(-32768)},
      {I4(32768), VT_I2, 0, DISP_E_OVERFLOW, None()},
      {I4(65535), VT_UI2, 0, S_OK, UI2(65535)},
      {I4(-1), VT_UI4, 0, DISP_E_OVERFLOW, None()},
      {UI4(0x80000000u), VT_I4, 0, DISP_E_OVERFLOW, None()},
      {UI4(0x80000000u), VT_I8, 0, S_OK, I8(0x80000000LL)},
      {I8(2147483648LL), VT_INT, 0, DISP_E_OVERFLOW, None()},
      {I8(-1), VT_UI8, 0, DISP_E_OVERFLOW, None()},
      {UI8(UINT64_MAX), VT_I8, 0, DISP_E_OVERFLOW, None()},
      {Int(5), VT_I2, 0, S_OK, I2(5)},
      {I2(-5), VT_R8, 0, S_OK, R8(-5)},
      {I8(INT64_MAX), VT_R8, 0, S_OK, R8(9223372036854775807.0)},
      {I4(7), VT_BOOL, 0, S_OK, Bool(true)},
      {I4(0), VT_BOOL, 0, S_OK, Bool(false)},
      {I4(3), VT_CY, 0, S_OK, Cy(30000)},
      {I8(INT64_MAX), VT_CY, 0, DISP_E_OVERFLOW, None()},
      {I8(INT64_MIN), VT_DECIMAL, 0, S_OK, Dec((unsigned __int128)1 << 63, 0, true)},
      {I4(40000), VT_DATE, 0, S_OK, Date(40000)},
      {I4(3000000), VT_DATE, 0, DISP_E_OVERFLOW, None()},
  };
  RunTable(cases);
}

TEST(ChangeType, DoublesRoundHalfToEven) {
  // Rounding comes before the range check, and only an exact half goes to the even neighbour: 2.5
  // gives 2 but 2.5000001 gives 3, 254.5 fits VT_UI1 as 254 while 255.5 rounds to 256 and
  // overflows, and -0.4 reaches 0 for an unsigned target. NaN and 2^63 overflow. Currency takes
  // the value times 10000, so 1.5 is 15000. 0.1 becomes mantissa 1 at scale 1 rather than its
  // exact binary expansion, and 1e29 exceeds the decimal range.
  std::vector<Case> cases = {
      {R8(0.5), VT_I4, 0, S_OK, I4(0)},
      {R8(1.5), VT_I4, 0, S_OK, I4(2)},
      {R8(2.5), VT_I4, 0, S_OK, I4(2)},
      {R8(3.5), VT_I4, 0, S_OK, I4(4)},
      {R8(-2.5), VT_I4, 0, S_OK, I4(-2)},
      {R8(-1.5), VT_I4, 0, S_OK, I4(-2)},
      {R8(2.5000001), VT_I4, 0, S_OK, I4(3)},
      {R8(-0.4), VT_UI1, 0, S_OK, UI1(0)},
      {R8(254.5), VT_UI1, 0, S_OK, UI1(254)},
      {R8(255.5), VT_UI1, 0, DISP_E_OVERFLOW, None()},
      {R8(32767.5), VT_I2, 0, DISP_E_OVERFLOW, None()},
      {R8(-32768.4), VT_I2, 0, S_OK, I2(-32768)},
      {R4(3.5f), VT_I2, 0, S_OK, I2(4)},
      {R8(kNaN), VT_I4, 0, DISP_E_OVERFLOW, None()},
      {R8(9223372036854775808.0), VT_I8, 0, DISP_E_OVERFLOW, None()},
      {R8(1e300), VT_UI8, 0, DISP_E_OVERFLOW, None()},
      {R8(1e300), VT_R4, 0, DISP_E_OVERFLOW, None()},
      {R8(0.25), VT_R4, 0, S_OK, R4(0.25f)},
      {R8(1.5), VT_CY, 0, S_OK, Cy(15000)},
      {R8(0.00005), VT_CY, 0, S_OK, Cy(0)},
      {R8(1e20), VT_CY, 0, DISP_E_OVERFLOW, None()},
      {R8(0.1), VT_DECIMAL, 0, S_OK, Dec(1, 1)},
      {R8(-2.5), VT_DECIMAL, 0, S_OK, Dec(25, 1, true)},
      {R8(1e29), VT_DECIMAL, 0, DISP_E_OVERFLOW, None()},
      {R8(0), VT_BOOL, 0, S_OK, Bool(false)},
      {R8(0.1), VT_BOOL, 0, S_OK, Bool(true)},
  };
  RunTable(cases);
}

TEST(ChangeType, CurrencyAndDecimal) {
  // 2^96 - 1, the largest mantissa a DECIMAL holds, which prints as 79228162514264337593543950335.
  const unsigned __int128 maxDecimal = ((unsigned __int128)1 << 96) - 1;
  // Currency to integer rounds half to even too: 25000 (2.5) gives 2, 35000 (3.5) gives 4. Text
  // drops trailing zeros, so 15000 reads "1.5" and -500 reads "-0.05". Decimal 0.123456 rounds at
  // the fourth place to 1235 units. A scale above 28 is an invalid argument, not an overflow.
  std::vector<Case> cases = {
      {Cy(25000), VT_I4, 0, S_OK, I4(2)},
      {Cy(35000), VT_I4, 0, S_OK, I4(4)},
      {Cy(-15000), VT_I4, 0, S_OK, I4(-2)},
      {Cy(15000), VT_R8, 0, S_OK, R8(1.5)},
      {Cy(12345), VT_BSTR, 0, S_OK, Str(u"1.2345")},
      {Cy(15000), VT_BSTR, 0, S_OK, Str(u"1.5")},
      {Cy(-500), VT_BSTR, 0, S_OK, Str(u"-0.05")},
      {Cy(INT64_MAX), VT_I4, 0, DISP_E_OVERFLOW, None()},
      {Cy(15000), VT_DECIMAL, 0, S_OK, Dec(15000, 4)},
      {Dec(1250, 2), VT_BSTR, 0, S_OK, Str(u"12.5")},
      {Dec(250, 2, true), VT_I4, 0, S_OK, I4(-2)},
      {Dec(125, 1), VT_R8, 0, S_OK, R8(12.5)},
      {Dec(123456, 6), VT_CY, 0, S_OK, Cy(1235)},
      {Dec(maxDecimal, 0), VT_BSTR, 0, S_OK, Str(u"79228162514264337593543950335")},
      {Dec(maxDecimal, 0), VT_I8, 0, DISP_E_OVERFLOW, None()},
      {Dec(1, 29), VT_I4, 0, E_INVALIDARG, None()},
  };
  RunTable(cases);
}

TEST(ChangeType, NumbersToText) {
  // Doubles keep at most 15 significant digits, so 0.1 + 0.2 reads "0.3" and 1/3 stops after
  // fifteen 3s; floats keep 7, so 16777216 reads "1.677722E+07". Exponent form starts at 1E+15 and
  // below 0.0001, with a sign and at least two exponent digits. Negative zero reads "0". True
  // reads "-1" unless VARIANT_ALPHABOOL or VARIANT_LOCALBOOL asks for a word.
  std::vector<Case> cases = {
      {I4(3), VT_BSTR, 0, S_OK, Str(u"3")},
      {I2(-5), VT_BSTR, 0, S_OK, Str(u"-5")},
      {I1(-1), VT_BSTR, 0, S_OK, Str(u"-1")},
      {UI8(UINT64_MAX), VT_BSTR, 0, S_OK, Str(u"18446744073709551615")},
      {I8(INT64_MIN), VT_BSTR, 0, S_OK, Str(u"-9223372036854775808")},
      {R8(3), VT_BSTR, 0, S_OK, Str(u"3")},
      {R8(-1.5), VT_BSTR, 0, S_OK, Str(u"-1.5")},
      {R8(0.1), VT_BSTR, 0, S_OK, Str(u"0.1")},
      {R8(0.1 + 0.2), VT_BSTR, 0, S_OK, Str(u"0.3")},
      {R8(1.0 / 3), VT_BSTR, 0, S_OK, Str(u"0.333333333333333")},
      {R8(2.0 / 3), VT_BSTR, 0, S_OK, Str(u"0.666666666666667")},
      {R8(1e20), VT_BSTR, 0, S_OK, Str(u"1E+20")},
      {R8(1e15), VT_BSTR, 0, S_OK, Str(u"1E+15")},
      {R8(123456789012345), VT_BSTR, 0, S_OK, Str(u"123456789012345")},
      {R8(0.0001), VT_BSTR, 0, S_OK, Str(u"0.0001")},
      {R8(0.00001), VT_BSTR, 0, S_OK, Str(u"1E-05")},
      {R8(-1.5e-7), VT_BSTR, 0, S_OK, Str(u"-1.5E-07")},
      {R8(-0.0), VT_BSTR, 0, S_OK, Str(u"0")},
      {R8(kNaN), VT_BSTR, 0, S_OK, Str(u"NaN")},
      {R8(-std::numeric_limits<double>::infinity()), VT_BSTR, 0, S_OK, Str(u"-Infinity")},
      {R4(0.1f), VT_BSTR, 0, S_OK, Str(u"0.1")},
      {R4(16777216.0f), VT_BSTR, 0, S_OK, Str(u"1.677722E+07")},
      {Bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"True")},
      {Bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"False")},
      {Bool(true), VT_BSTR, VARIANT_LOCALBOOL, S_OK, Str(u"True")},
      {Bool(true), VT_BSTR, 0, S_OK, Str(u"-1")},
      {Bool(false), VT_BSTR, 0, S_OK, Str(u"0")},
  };
  RunTable(cases);
}

TEST(ChangeType, BooleansAsNumbers) {
  // True is -1 as a number, so it overflows VT_UI1, is -10000 as currency and is day -1 as a date.
  std::vector<Case> cases = {
      {Bool(true), VT_I4, 0, S_OK, I4(-1)},
      {Bool(true), VT_R8, 0, S_OK, R8(-1)},
      {Bool(true), VT_CY, 0, S_OK, Cy(-10000)},
      {Bool(false), VT_UI1, 0, S_OK, UI1(0)},
      {Bool(true), VT_UI1, 0, DISP_E_OVERFLOW, None()},
      {Bool(true), VT_DATE, 0, S_OK, Date(-1)},
  };
  RunTable(cases);
}

TEST(ChangeType, TextToNumbers) {
  // 1E-601 written with a large exponent: still too small, not too large.
  const std::u16string tiny = u"0." + std::u16string(1000, u'0') + u"1e400";
  // Text may carry surrounding whitespace and one sign, and every digit counts in rounding: an
  // exact half goes to even, but a later nonzero digit, as in 0.5000...0001, rounds up. &H and &O
  // read hex and octal in either case; &HFFFFFFFF is 4294967295, which fits VT_UI4 but overflows
  // VT_I4 rather than reading as -1. A missing or bad digit is a type mismatch, a number too large
  // for its target an overflow. 1e-400 underflows to 0, and separators, a fullwidth digit or a
  // word are refused.
  std::vector<Case> cases = {
      {Str(u" 42 "), VT_I4, 0, S_OK, I4(42)},
      {Str(u"\t+7"), VT_I4, 0, S_OK, I4(7)},
      {Str(u"-1.5"), VT_I4, 0, S_OK, I4(-2)},
      {Str(u"2.5"), VT_I4, 0, S_OK, I4(2)},
      {Str(u"0.5000000000000000000000000000001"), VT_I4, 0, S_OK, I4(1)},
      {Str(u"1e3"), VT_I4, 0, S_OK, I4(1000)},
      {Str(u"1.5E+2"), VT_I2, 0, S_OK, I2(150)},
      {Str(u"250E-2"), VT_UI1, 0, S_OK, UI1(2)},
      {Str(u".5"), VT_R8, 0, S_OK, R8(0.5)},
      {Str(u"1."), VT_R8, 0, S_OK, R8(1)},
      {Str(u"0.1"), VT_R8, 0, S_OK, R8(0.1)},
      {Str(u"0.1"), VT_R4, 0, S_OK, R4(0.1f)},
      {Str(u"-0.05"), VT_CY, 0, S_OK, Cy(-500)},
      {Str(u"&H1F"), VT_I4, 0, S_OK, I4(31)},
      {Str(u"&h1f"), VT_I4, 0, S_OK, I4(31)},
      {Str(u"&O17"), VT_I4, 0, S_OK, I4(15)},
      {Str(u" &HFF "), VT_UI1, 0, S_OK, UI1(255)},
      {Str(u"&HFFFFFFFF"), VT_UI4, 0, S_OK, UI4(0xFFFFFFFFu)},
      {Str(u"&HFFFFFFFF"), VT_I4, 0, DISP_E_OVERFLOW, None()},
      {Str(u"&H"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"&HG"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"&O8"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"&HFFFFFFFFFFFFFFFF"), VT_UI8, 0, S_OK, UI8(UINT64_MAX)},
      {Str(u"&H10000000000000000"), VT_UI8, 0, DISP_E_OVERFLOW, None()},
      {Str(u"&"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"&X1"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"40000"), VT_I2, 0, DISP_E_OVERFLOW, None()},
      {Str(u"12345678901234567890123"), VT_I8, 0, DISP_E_OVERFLOW, None()},
      {Str(u"12345678901234567890123"), VT_R8, 0, S_OK, R8(12345678901234567890123.0)},
      {Str(u"12345678901234567890123"), VT_DECIMAL, 0, S_OK, Dec(Digits("12345678901234567890123"), 0)},
      {Str(u"79228162514264337593543950336"), VT_DECIMAL, 0, DISP_E_OVERFLOW, None()},
      {Str(u"-0.0000000000000000000000000001"), VT_DECIMAL, 0, S_OK, Dec(1, 28, true)},
      // 29 decimals round once to 28, half to even, looking at every digit.
      {Str(u"0.12345678901234567890123456785"), VT_DECIMAL, 0, S_OK, Dec(Digits("1234567890123456789012345678"), 28)},
      {Str(u"0.123456789012345678901234567850000000001"), VT_DECIMAL, 0, S_OK,
       Dec(Digits("1234567890123456789012345679"), 28)},
      // At one decimal the rounded mantissa would need 97 bits, so none.
      {Str(u"7922816251426433759354395033.55"), VT_DECIMAL, 0, S_OK, Dec(Digits("7922816251426433759354395034"), 0)},
      {Str(u"1e400"), VT_R8, 0, DISP_E_OVERFLOW, None()},
      {Str(u"1e-400"), VT_R8, 0, S_OK, R8(0)},
      {Str(tiny), VT_R8, 0, S_OK, R8(0)},
      {Str(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"   "), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"1,000"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"1e"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"--1"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"."), VT_R8, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"1 2"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"\uff11"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"True"), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
  };
  RunTable(cases);
}

TEST(ChangeType, TextToBoolean) {
  // Case and surrounding spaces are ignored for "True" and "false", and numeric text is accepted
  // too, true when nonzero; other words and empty text are refused.
  std::vector<Case> cases = {
      {Str(u"True"), VT_BOOL, 0, S_OK, Bool(true)},
      {Str(u"false"), VT_BOOL, 0, S_OK, Bool(false)},
      {Str(u" TRUE "), VT_BOOL, 0, S_OK, Bool(true)},
      {Str(u"1"), VT_BOOL, 0, S_OK, Bool(true)},
      {Str(u"-1"), VT_BOOL, 0, S_OK, Bool(true)},
      {Str(u"0.0"), VT_BOOL, 0, S_OK, Bool(false)},
      {Str(u"yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u""), VT_BOOL, 0, DISP_E_TYPEMISMATCH, None()},
  };
  RunTable(cases);
}

TEST(ChangeType, DatesAndText) {
  // Day 0 is 1899-12-30, as Date(2) reading 1900-01-01 shows; a zero day prints only the time, a
  // zero time only the date, and 1900 has no 29 February. A negative date's fraction counts
  // forward from its day, so -1.25 is 06:00 on day -1. Times round to the nearest second, so
  // 45351.99999999 reaches midnight and prints as 2024-03-01. Parsing takes ISO dates with an
  // optional time after a space or T, and refuses impossible dates, years before 100, hour 24,
  // minute 60 and bare numbers. Days run from -657434 to 2958465.
  std::vector<Case> cases = {
      {Date(k2026_12_12_1345), VT_BSTR, 0, S_OK, Str(u"2026-12-12 13:45:00")},
      {Date(46368), VT_BSTR, 0, S_OK, Str(u"2026-12-12")},
      {Date(0.5729166666666666), VT_BSTR, 0, S_OK, Str(u"13:45:00")},
      {Date(0), VT_BSTR, 0, S_OK, Str(u"00:00:00")},
      {Date(-1.25), VT_BSTR, 0, S_OK, Str(u"1899-12-29 06:00:00")},
      {Date(2), VT_BSTR, 0, S_OK, Str(u"1900-01-01")},
      {Date(61), VT_BSTR, 0, S_OK, Str(u"1900-03-01")},
      {Date(45351.99999999), VT_BSTR, 0, S_OK, Str(u"2024-03-01")},
      {Date(2958465), VT_BSTR, 0, S_OK, Str(u"9999-12-31")},
      {Date(-657434), VT_BSTR, 0, S_OK, Str(u"0100-01-01")},
      {Date(0.5 + 0.4 / 86400), VT_BSTR, 0, S_OK, Str(u"12:00:00")},
      {Date(0.5 + 0.6 / 86400), VT_BSTR, 0, S_OK, Str(u"12:00:01")},
      {Date(3e6), VT_BSTR, 0, DISP_E_OVERFLOW, None()},
      {Str(u"2026-12-12 13:45:00"), VT_DATE, 0, S_OK, Date(k2026_12_12_1345)},
      {Str(u" 2026-12-12T13:45 "), VT_DATE, 0, S_OK, Date(k2026_12_12_1345)},
      {Str(u"2026-12-12"), VT_DATE, 0, S_OK, Date(46368)},
      {Str(u"13:45:00"), VT_DATE, 0, S_OK, Date(0.5729166666666666)},
      {Str(u"1899-12-29 06:00:00"), VT_DATE, 0, S_OK, Date(-1.25)},
      {Str(u"2024-02-29"), VT_DATE, 0, S_OK, Date(45351)},
      {Str(u"2023-02-29"), VT_DATE, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"2026-13-01"), VT_DATE, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"0099-12-31"), VT_DATE, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"24:00"), VT_DATE, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"12:60"), VT_DATE, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"2026-12-12 13:45:00 x"), VT_DATE, 0, DISP_E_TYPEMISMATCH, None()},
      {Str(u"46368"), VT_DATE, 0, DISP_E_TYPEMISMATCH, None()},
      {Date(1.5), VT_R8, 0, S_OK, R8(1.5)},
      {Date(1.5), VT_I4, 0, S_OK, I4(2)},
      {Date(2.5), VT_I4, 0, S_OK, I4(2)},
      {R8(3e6), VT_DATE, 0, DISP_E_OVERFLOW, None()},
      {R8(-657435), VT_DATE, 0, DISP_E_OVERFLOW, None()},
      {R8(kNaN), VT_DATE, 0, DISP_E_OVERFLOW, None()},
      {R8(k2026_12_12_1345), VT_DATE, 0, S_OK, Date(k2026_12_12_1345)},
  };
  RunTable(cases);
}

TEST(ChangeType, ErrorsAndBadTypes) {
  // VT_ERROR converts only to itself and nothing converts into it. Tag 15, VT_VARIANT, VT_RECORD
  // and 0x0FFF as targets are bad types, while a VT_BYREF target is a valid type that cannot be
  // produced, so it is a type mismatch.
  std::vector<Case> cases = {
      {Error(DISP_E_PARAMNOTFOUND), VT_ERROR, 0, S_OK, Error(DISP_E_PARAMNOTFOUND)},
      {Error(5), VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Error(5), VT_BSTR, 0, DISP_E_TYPEMISMATCH, None()},
      {I4(5), VT_ERROR, 0, DISP_E_TYPEMISMATCH, None()},
      {I4(5), 15, 0, DISP_E_BADVARTYPE, None()},
      {I4(5), VT_VARIANT, 0, DISP_E_BADVARTYPE, None()},
      {I4(5), VT_RECORD, 0, DISP_E_BADVARTYPE, None()},
      {I4(5), 0x0FFF, 0, DISP_E_BADVARTYPE, None()},
      {I4(5), VT_BYREF | VT_I4, 0, DISP_E_TYPEMISMATCH, None()},
      {Make(15), VT_I4, 0, DISP_E_BADVARTYPE, None()},
  };
  // The in-place half of RunTable copies the source, which a bad type
  // refuses; check that row on its own.
  Case bad = cases.back();
  cases.pop_back();
  CVariant out;
  EXPECT_EQ(VariantChangeType(&out, &bad.from, 0, VT_I4), DISP_E_BADVARTYPE);
  RunTable(cases);
}

TEST(ChangeType, ArraysConvertOnlyToTheirOwnType) {
  CVariant array;
  array.vt = VT_ARRAY | VT_I4;
  // An array converts only to its exact array type, which yields a new array; another element
  // type, VT_ARRAY | VT_VARIANT or a scalar type are refused, and so is turning a scalar into an
  // array.
  array.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  CVariant out;
  ASSERT_EQ(VariantChangeType(&out, &array, 0, VT_ARRAY | VT_I4), S_OK);
  EXPECT_EQ(out.vt, VT_ARRAY | VT_I4);
  EXPECT_NE(out.parray, array.parray);
  for (VARTYPE to : {VARTYPE(VT_ARRAY | VT_R8), VARTYPE(VT_BSTR), VARTYPE(VT_I4), VARTYPE(VT_ARRAY | VT_VARIANT)})
    EXPECT_EQ(VariantChangeType(&out, &array, 0, to), DISP_E_TYPEMISMATCH) << to;
  CVariant scalar;
  scalar.vt = VT_I4;
  EXPECT_EQ(VariantChangeType(&out, &scalar, 0, VT_ARRAY | VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(ChangeType, InPlaceReplacesAndFreesTheOldValue) {
  CVariant v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u" 12 ");
  // The old string must be released when the variant becomes VT_I4, and converting back gives "12"
  // without the spaces.
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(v.vt, VT_I4);
  EXPECT_EQ(v.lVal, 12);
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(v.bstrVal), u"12");
}

TEST(ChangeType, DestinationIsClearedOnlyOnSuccess) {
  CVariant source;
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(u"x");
  CVariant dest;
  dest.vt = VT_BSTR;
  dest.bstrVal = SysAllocString(u"kept");
  // A failed conversion leaves the destination's existing string in place; a successful one
  // replaces it with the new value.
  EXPECT_EQ(VariantChangeType(&dest, &source, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(BstrView(dest.bstrVal), u"kept");
  VARIANT nine = I4(9);
  source.Attach(&nine);
  ASSERT_EQ(VariantChangeType(&dest, &source, 0, VT_R8), S_OK);
  EXPECT_EQ(dest.vt, VT_R8);
  EXPECT_EQ(dest.dblVal, 9.0);
}

TEST(ChangeType, ReferencesAreReadThrough) {
  LONG number = 41;
  CVariant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &number;
  CVariant out;
  // A reference is read through, the flags apply to the referenced variant's value, and the
  // referenced variant itself is not changed.
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(out.bstrVal), u"41");

  CVariant inner;
  inner.vt = VT_BOOL;
  inner.boolVal = VARIANT_TRUE;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&out, &ref, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(out.bstrVal), u"True");
  // The reference target is untouched.
  EXPECT_EQ(inner.vt, VT_BOOL);
}

TEST(ChangeType, LocaleIsIgnored) {
  CVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"1.5");
  CVariant out;
  const LCID german = 0x0407;
  // 0x0407 names a locale that writes decimals with a comma, yet "1.5" still parses and prints
  // with a period.
  ASSERT_EQ(VariantChangeTypeEx(&out, &text, german, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 1.5);
  ASSERT_EQ(VariantChangeTypeEx(&out, &out, german, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(out.bstrVal), u"1.5");
}

class ObjectConversion : public testing::Test {
 protected:
  // Each test ends by clearing object.value and expecting the count back at 1, so every reference
  // a conversion or a test adds must be released. The variants AsDispatch and AsUnknown build
  // borrow the object without AddRef and are never cleared.
  void TearDown() override {
    VariantClear(&object.value);
    EXPECT_EQ(object.references, 1u) << "references unbalanced";
  }
  VARIANT AsDispatch() {
    VARIANT v = Make(VT_DISPATCH);
    v.pdispVal = &object;
    return v;
  }
  VARIANT AsUnknown() {
    VARIANT v = Make(VT_UNKNOWN);
    v.punkVal = &object;
    return v;
  }
  CountingObject object;
};

TEST_F(ObjectConversion, PlainTypesReadTheDefaultProperty) {
  object.value = I4(7);
  const VARIANT dispatch = AsDispatch();
  CVariant out;
  ASSERT_EQ(VariantChangeType(&out, &dispatch, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 7);
  ASSERT_EQ(VariantChangeType(&out, &dispatch, 0, VT_BSTR), S_OK);
  EXPECT_EQ(BstrView(out.bstrVal), u"7");
  const VARIANT unknown = AsUnknown();
  ASSERT_EQ(VariantChangeType(&out, &unknown, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 7.0);
  // Each conversion reads the default property once, the VT_UNKNOWN source included, giving 3
  // calls.
  EXPECT_EQ(object.defaultValueCalls, 3);
}

TEST_F(ObjectConversion, NoValuePropRefuses) {
  object.value = I4(7);
  const VARIANT dispatch = AsDispatch();
  CVariant out;
  // VARIANT_NOVALUEPROP refuses before the default property is read at all.
  EXPECT_EQ(VariantChangeType(&out, &dispatch, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object.defaultValueCalls, 0);
}

TEST_F(ObjectConversion, DefaultValueErrorsAndLoopsFail) {
  object.value = Str(u"not a number");
  const VARIANT dispatch = AsDispatch();
  CVariant out;
  EXPECT_EQ(VariantChangeType(&out, &dispatch, 0, VT_I4), DISP_E_TYPEMISMATCH);
  // A default property that returns the object itself ends, not recurses.
  VariantClear(&object.value);
  // The AddRef below is value's own reference to the object, which TearDown's clear releases.
  object.value = AsDispatch();
  object.AddRef();
  EXPECT_EQ(VariantChangeType(&out, &dispatch, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(out.vt, VT_EMPTY);
  // An object without IDispatch has no default property.
  object.answersDispatch = false;
  const VARIANT unknown = AsUnknown();
  EXPECT_EQ(VariantChangeType(&out, &unknown, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST_F(ObjectConversion, BetweenInterfacesByQueryInterface) {
  const VARIANT dispatch = AsDispatch();
  CVariant out;
  // Changing between interface types hands back the same object with one more reference, so out is
  // cleared before the next step to keep the count balanced.
  ASSERT_EQ(VariantChangeType(&out, &dispatch, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.vt, VT_UNKNOWN);
  EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&object));
  EXPECT_EQ(object.references, 2u);
  VariantClear(&out);
  object.answersDispatch = false;
  const VARIANT unknown = AsUnknown();
  // Without IDispatch the query fails with E_NOINTERFACE.
  EXPECT_EQ(VariantChangeType(&out, &unknown, 0, VT_DISPATCH), E_NOINTERFACE);
  VARIANT nullDispatch = Make(VT_DISPATCH);
  // A null interface converts to the other interface type as null, but has no value to give a
  // plain type.
  ASSERT_EQ(VariantChangeType(&out, &nullDispatch, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(out.punkVal, nullptr);
  EXPECT_EQ(VariantChangeType(&out, &nullDispatch, 0, VT_I4), DISP_E_TYPEMISMATCH);
  CVariant number;
  number.vt = VT_I4;
  // A number never becomes an object.
  EXPECT_EQ(VariantChangeType(&out, &number, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
}

}  // namespace
}  // namespace qorv
