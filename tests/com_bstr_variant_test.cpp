/*
 * Checks the program's BSTR and VARIANT functions against the layout and ownership rules of the
 * Windows API they follow. A BSTR points just past a 4-byte length in bytes and ends in a two-byte
 * zero. VariantClear frees only what a variant owns, VariantCopy makes deep copies and balances
 * object references, and VariantCopyInd also reads through one level of reference. The CBstr
 * holder and the ASCII-only case folding of LHashValOfNameSys come last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"
#include "platform/com/variant_holder.h"
#include "support/com_counting_object.h"

namespace qorv {
namespace {

using test::CountingObject;

// The length prefix sits in the 4 bytes before the text pointer; memcpy reads it without assuming
// any alignment.
uint32_t PrefixOf(BSTR b) {
  uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, 4);
  return prefix;
}

TEST(Bstr, LayoutIsByteLengthPrefixTextAndTerminator) {
  // Three UTF-16 units give a 6-byte prefix; the bytes are laid out low byte first, with the
  // accented letter as E9 00, and two zero bytes end the text.
  BSTR b = SysAllocString(u"ab\u00e9");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(PrefixOf(b), 6u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(b);
  const unsigned char expected[] = {'a', 0, 'b', 0, 0xE9, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(BstrView(b), u"ab\u00e9");
  SysFreeString(b);
}

TEST(Bstr, EmbeddedNulsCountInTheLength) {
  BSTR b = SysAllocString(std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(BstrView(b), std::u16string_view(u"a\0b", 3));
  SysFreeString(b);
}

TEST(Bstr, NullAndUninitialisedForms) {
  // A null text pointer gives a null BSTR, and a null BSTR reads as empty with zero length.
  EXPECT_EQ(SysAllocString(static_cast<const OLECHAR*>(nullptr)), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(BstrView(nullptr), u"");
  SysFreeString(nullptr);

  // With no source text the 4 units and the terminator are all zero, so the loop checks indexes 0
  // to 4.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(zeroed[i], 0) << i;
  SysFreeString(zeroed);

  // Unlike null, empty text still allocates: a real pointer whose only unit is the terminator.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(Bstr, OddByteLengthIsKeptAndTerminated) {
  // A byte length of 3 holds 1 whole UTF-16 unit, and the odd byte is kept; two zero bytes follow
  // it as the terminator.
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(PrefixOf(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "abc\0\0", 5), 0);
  SysFreeString(b);
}

TEST(Bstr, HugeLengthFailsWithNull) {
  // 0x80000000 units would need 2^32 bytes, beyond the 32-bit prefix, and 0xFFFFFFFF bytes leave
  // no room for the terminator, so both fail with null instead of wrapping.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
  EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReAllocReplacesEvenFromItsOwnText) {
  BSTR b = SysAllocString(u"hello world");
  // The new text starts inside the old one (b + 6 is "world"), so it must be read before the old
  // string is freed; a return of 1 means success.
  ASSERT_EQ(SysReAllocStringLen(&b, b + 6, 5), 1);
  EXPECT_EQ(BstrView(b), u"world");
  ASSERT_EQ(SysReAllocString(&b, u"x"), 1);
  EXPECT_EQ(BstrView(b), u"x");
  SysFreeString(b);
}

TEST(Variant, InitSetsEmptyAndZeroReservedWords) {
  VARIANT v;
  // Filling with 0xAB shows that VariantInit writes the reserved words itself rather than finding
  // zeros there.
  std::memset(&v, 0xAB, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(v.wReserved1, 0);
  EXPECT_EQ(v.wReserved2, 0);
  EXPECT_EQ(v.wReserved3, 0);
}

TEST(Variant, ClearReleasesWhatItOwns) {
  CountingObject object;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = &object;
  // This AddRef is the variant's own reference; clearing releases it, leaving the count of 1 the
  // object started with.
  object.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(object.references, 1u);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"freed by VariantClear");  // ASan reports a leak otherwise
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG index = 1;
  CBstr text(u"element");
  ASSERT_EQ(SafeArrayPutElement(v.parray, &index, text.get()), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearLeavesReferencedValuesAlone) {
  CountingObject object;
  IUnknown* pointer = &object;
  BSTR text = SysAllocString(u"owned by the caller");
  VARIANT v;
  VariantInit(&v);
  // A VT_BYREF variant only points at storage the caller owns, so clearing it releases neither the
  // object nor the string.
  v.vt = VT_BYREF | VT_UNKNOWN;
  v.ppunkVal = &pointer;
  EXPECT_EQ(VariantClear(&v), S_OK);
  v.vt = VT_BYREF | VT_BSTR;
  v.pbstrVal = &text;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.references, 1u);
  EXPECT_EQ(BstrView(text), u"owned by the caller");
  SysFreeString(text);
}

TEST(Variant, ClearOfALockedArrayFailsAndKeepsIt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_I4;
  v.parray = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
  // A locked array cannot be destroyed, so the clear fails and leaves the variant as it was; once
  // unlocked, the same clear succeeds.
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
  ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(Variant, BadTypesAreRefused) {
  // All three functions refuse each of these tags, among them a bare VT_VARIANT, VT_BYREF with
  // VT_EMPTY, VT_ARRAY with VT_NULL, VT_VECTOR and a set high bit, and the destination stays
  // VT_EMPTY.
  for (VARTYPE bad : {VARTYPE(15), VARTYPE(VT_VARIANT), VARTYPE(VT_BYREF | VT_EMPTY), VARTYPE(VT_ARRAY | VT_NULL),
                      VARTYPE(VT_VECTOR | VT_I4), VARTYPE(VT_RECORD), VARTYPE(VT_PTR), VARTYPE(0x8000 | VT_I4)}) {
    SCOPED_TRACE(bad);
    VARIANT v;
    VariantInit(&v);
    v.vt = bad;
    VARIANT out;
    VariantInit(&out);
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&out, &v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopyInd(&out, &v), DISP_E_BADVARTYPE);
    EXPECT_EQ(out.vt, VT_EMPTY);
  }
}

TEST(Variant, CopyIsDeep) {
  CVariant source;
  source.vt = VT_BSTR;
  // The odd byte length must survive the copy, which gets its own string rather than sharing the
  // source's pointer.
  source.bstrVal = SysAllocStringByteLen("odd", 3);
  CVariant copy;
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(SysStringByteLen(copy.bstrVal), 3u);
  EXPECT_EQ(std::memcmp(copy.bstrVal, "odd", 3), 0);

  CVariant array;
  array.vt = VT_ARRAY | VT_I4;
  array.parray = SafeArrayCreateVector(VT_I4, 1, 3);
  LONG index = 2;
  LONG value = 42;
  ASSERT_EQ(SafeArrayPutElement(array.parray, &index, &value), S_OK);
  ASSERT_EQ(VariantCopy(&copy, &array), S_OK);  // clears the BSTR first
  ASSERT_NE(copy.parray, array.parray);
  LONG read = 0;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &read), S_OK);
  EXPECT_EQ(read, 42);
}

TEST(Variant, CopyOfDecimalKeepsTheWholeRecord) {
  CVariant source;
  // Fields in order are the reserved word, scale, sign, Hi32 and Lo64; every one must reach the
  // copy.
  source.decVal = DECIMAL{0, 2, 0x80, 7, 12345};
  source.vt = VT_DECIMAL;
  CVariant copy;
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  EXPECT_EQ(copy.vt, VT_DECIMAL);
  EXPECT_EQ(copy.decVal.scale, 2);
  EXPECT_EQ(copy.decVal.sign, 0x80);
  EXPECT_EQ(copy.decVal.Hi32, 7u);
  EXPECT_EQ(copy.decVal.Lo64, 12345u);
}

TEST(Variant, CopyAddsAndClearDropsReferences) {
  CountingObject object;
  {
    CVariant a;
    a.vt = VT_UNKNOWN;
    a.punkVal = &object;
    // Count trace: 1 to start, 2 after this AddRef, 3 after the copy into b. Copying b onto itself
    // must stay at 3, overwriting b with an I4 releases its reference, and leaving the scope drops
    // a's, back to 1.
    object.AddRef();
    CVariant b;
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    EXPECT_EQ(object.references, 3u);
    ASSERT_EQ(VariantCopy(&b, &b), S_OK);
    EXPECT_EQ(object.references, 3u);
    CVariant c;
    c.vt = VT_I4;
    c.lVal = 5;
    ASSERT_EQ(VariantCopy(&b, &c), S_OK);
    EXPECT_EQ(object.references, 2u);
  }
  EXPECT_EQ(object.references, 1u);
}

TEST(Variant, CopyOfAReferenceCopiesThePointer) {
  LONG target = 7;
  CVariant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &target;
  CVariant copy;
  // A copy of a reference copies the pointer, so both variants point at target.
  ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
  EXPECT_EQ(copy.vt, VT_BYREF | VT_I4);
  EXPECT_EQ(copy.plVal, &target);
}

TEST(Variant, CopyIndDereferences) {
  CountingObject object;
  IDispatch* dispatch = &object;
  BSTR text = SysAllocString(u"text");
  DECIMAL dec{0, 1, 0, 0, 15};
  LONGLONG big = -5'000'000'000;
  SHORT small = -3;
  CVariant inner;
  inner.vt = VT_R8;
  inner.dblVal = 2.5;

  CVariant out;
  CVariant ref;
  ref.vt = VT_BYREF | VT_DISPATCH;
  ref.ppdispVal = &dispatch;
  // Dereferencing an object pointer adds a reference (count 2); the next copy into out clears it
  // and releases that reference again.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_DISPATCH);
  EXPECT_EQ(out.pdispVal, &object);
  EXPECT_EQ(object.references, 2u);

  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &text;
  // The referenced string is copied into a new BSTR, so the caller's text stays its own.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(object.references, 1u);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_NE(out.bstrVal, text);
  EXPECT_EQ(BstrView(out.bstrVal), u"text");

  ref.vt = VT_BYREF | VT_DECIMAL;
  ref.pdecVal = &dec;
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_DECIMAL);
  EXPECT_EQ(out.decVal.Lo64, 15u);
  EXPECT_EQ(out.decVal.scale, 1);

  ref.vt = VT_BYREF | VT_I8;
  ref.pllVal = &big;
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_I8);
  EXPECT_EQ(out.llVal, big);

  ref.vt = VT_BYREF | VT_I2;
  ref.piVal = &small;
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, -3);

  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &inner;
  // A reference to a variant yields that variant's own value, here a plain double.
  ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
  EXPECT_EQ(out.vt, VT_R8);
  EXPECT_EQ(out.dblVal, 2.5);

  // In place: the reference itself becomes the value.
  ref.vt = VT_BYREF | VT_I2;
  ref.piVal = &small;
  ASSERT_EQ(VariantCopyInd(&ref, &ref), S_OK);
  EXPECT_EQ(ref.vt, VT_I2);
  EXPECT_EQ(ref.iVal, -3);
  SysFreeString(text);
}

TEST(Variant, CopyIndRefusesNullAndNestedReferences) {
  CVariant ref;
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = nullptr;
  CVariant out;
  // A reference holding a null pointer is refused rather than read.
  EXPECT_EQ(VariantCopyInd(&out, &ref), E_INVALIDARG);

  LONG value = 1;
  CVariant middle;
  middle.vt = VT_BYREF | VT_I4;
  middle.plVal = &value;
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &middle;
  // Only one level of reference is followed: a referenced variant that is itself a reference is
  // refused, and out stays VT_EMPTY.
  EXPECT_EQ(VariantCopyInd(&out, &ref), E_INVALIDARG);
  EXPECT_EQ(out.vt, VT_EMPTY);
}

TEST(VariantHolder, BstrHolderOwnsAndHandsOver) {
  CBstr a(u"one");
  // Moving hands the string to b and leaves a null, so only b frees it.
  CBstr b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(b.view(), u"one");
  *b.out() = SysAllocString(u"two");
  EXPECT_EQ(b.view(), u"two");
  BSTR raw = b.Detach();
  EXPECT_EQ(b.get(), nullptr);
  SysFreeString(raw);
}

TEST(NameHash, IgnoresAsciiCaseOnly) {
  // Names that differ only in ASCII letter case hash alike, while a longer or different name
  // hashes differently here.
  const ULONG base = LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"GetMessage");
  EXPECT_EQ(LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"getmessage"), base);
  EXPECT_EQ(LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"GETMESSAGE"), base);
  EXPECT_NE(LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"GetMessages"), base);
  EXPECT_NE(LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"Count"), base);
  // Non-ASCII letters are not folded.
  EXPECT_NE(LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"\u00c9"),
            LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"\u00e9"));
  // Only the letters fold: '@' and '`' sit just outside A-Z and a-z.
  EXPECT_NE(LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"@"),
            LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, u"`"));
  // A null name hashes to 0.
  EXPECT_EQ(LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, nullptr), 0u);
}

}  // namespace
}  // namespace qorv
