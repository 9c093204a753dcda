// The byte form of a VARIANT and the read-only stream over it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "objects/streams/stream_storage.h"
#include "platform/com/com_ptr.h"
#include "platform/com/variant_holder.h"
#include "support/com_counting_object.h"
#include "support/object_count_guard.h"

namespace qorv {
namespace {

// Copies the viewed bytes into a vector so that a whole byte sequence can be checked with one
// EXPECT_EQ; the view itself is only read.
std::vector<BYTE> Bytes(const VariantByteView& view) { return {view.data, view.data + view.size}; }

TEST(VariantBytes, StringsAreTheirUtf16Bytes) {
  CVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"h\u00E9");
  CVariant holder;
  VariantByteView view;
  ASSERT_EQ(VariantBytes(text, holder, view), S_OK);
  EXPECT_EQ(Bytes(view), (std::vector<BYTE>{0x68, 0x00, 0xE9, 0x00}));
  // The view borrows the string's storage, so it is valid only while text lives unchanged.
  EXPECT_EQ(view.data, reinterpret_cast<const BYTE*>(text.bstrVal));

  CVariant nullText;
  nullText.vt = VT_BSTR;
  nullText.bstrVal = nullptr;
  // The view is preset to a non-empty value so the check below shows that VariantBytes overwrote
  // it rather than leaving it alone.
  view = {reinterpret_cast<const BYTE*>(&view), 9};
  ASSERT_EQ(VariantBytes(nullText, holder, view), S_OK);
  EXPECT_EQ(view.size, 0u);

  // A default-constructed value is empty, and like a null BSTR it succeeds with zero bytes.
  CVariant empty;
  view = {reinterpret_cast<const BYTE*>(&view), 9};
  ASSERT_EQ(VariantBytes(empty, holder, view), S_OK);
  EXPECT_EQ(view.size, 0u);
}

// Each fixed-size element type is paired with its width in bytes. The view must cover count times
// width and start at the array's own data.
TEST(VariantBytes, ArraysOfFixedSizeElementsGiveTheirData) {
  struct Case {
    VARTYPE element;
    ULONG size;
  } const cases[] = {
      {VT_I1, 1}, {VT_UI1, 1}, {VT_I2, 2},   {VT_BOOL, 2}, {VT_UI2, 2}, {VT_I4, 4}, {VT_R4, 4},
      {VT_ERROR, 4}, {VT_UI4, 4}, {VT_INT, 4}, {VT_UINT, 4}, {VT_R8, 8}, {VT_CY, 8}, {VT_DATE, 8},
      {VT_I8, 8}, {VT_UI8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    CVariant array;
    array.vt = VT_ARRAY | c.element;
    // The lower bound is 5 and there are three elements; only the count matters, so VT_I4 gives 3
    // × 4 = 12 bytes.
    array.parray = SafeArrayCreateVector(c.element, 5, 3);
    ASSERT_NE(array.parray, nullptr);
    CVariant holder;
    VariantByteView view;
    ASSERT_EQ(VariantBytes(array, holder, view), S_OK);
    EXPECT_EQ(view.size, 3 * c.size);
    EXPECT_EQ(view.data, array.parray->pvData);
  }
}

TEST(VariantBytes, TwoDimensionsCountEveryElement) {
  // Two and three elements with different lower bounds; every element across both dimensions
  // counts, so 2 × 3 × 4 bytes = 24.
  const SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};
  CVariant array;
  array.vt = VT_ARRAY | VT_I4;
  array.parray = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array.parray, nullptr);
  CVariant holder;
  VariantByteView view;
  ASSERT_EQ(VariantBytes(array, holder, view), S_OK);
  EXPECT_EQ(view.size, 24u);

  // The same array by reference.
  VARIANT byRef;
  // The by-reference form is followed through pparray to the same SAFEARRAY, so the size and data
  // match the direct case.
  byRef.vt = VT_ARRAY | VT_I4 | VT_BYREF;
  byRef.pparray = &array.parray;
  // Cleared so that the checks below cannot pass on what the previous call left.
  view = {};
  ASSERT_EQ(VariantBytes(byRef, holder, view), S_OK);
  EXPECT_EQ(view.size, 24u);
  EXPECT_EQ(view.data, array.parray->pvData);
}

// Arrays of strings or variants, a plain I4 and VT_NULL all give TYPE_E_TYPEMISMATCH rather than
// an empty view.
TEST(VariantBytes, ValuesWithoutAByteFormAreRefused) {
  CVariant strings;
  strings.vt = VT_ARRAY | VT_BSTR;
  strings.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  CVariant variants;
  variants.vt = VT_ARRAY | VT_VARIANT;
  variants.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  CVariant number;
  number.vt = VT_I4;
  number.lVal = 7;
  CVariant null;
  null.vt = VT_NULL;
  // The casts give the list one element type, VARIANT*, so the loop can walk four separately
  // declared holders.
  for (const VARIANT* value : {static_cast<VARIANT*>(&strings), static_cast<VARIANT*>(&variants),
                               static_cast<VARIANT*>(&number), static_cast<VARIANT*>(&null)}) {
    SCOPED_TRACE(value->vt);
    CVariant holder;
    VariantByteView view;
    EXPECT_EQ(VariantBytes(*value, holder, view), TYPE_E_TYPEMISMATCH);
  }
}

// The object is asked for its default value once. The result lands in holder and the view points
// into holder, so holder must outlive the view.
TEST(VariantBytes, AnObjectGivesTheBytesOfItsDefaultValue) {
  test::CountingObject object;
  object.value.vt = VT_BSTR;
  object.value.bstrVal = SysAllocString(u"ab");
  {
    CVariant value;
    value.vt = VT_DISPATCH;
    value.pdispVal = &object;
    // The reference taken here belongs to value; a count of one after the block shows that neither
    // VariantBytes nor holder kept another.
    object.AddRef();
    CVariant holder;
    VariantByteView view;
    ASSERT_EQ(VariantBytes(value, holder, view), S_OK);
    EXPECT_EQ(object.defaultValueCalls, 1);
    EXPECT_EQ(holder.vt, VT_BSTR);
    EXPECT_EQ(view.data, reinterpret_cast<const BYTE*>(holder.bstrVal));
    EXPECT_EQ(Bytes(view), (std::vector<BYTE>{'a', 0, 'b', 0}));
  }
  EXPECT_EQ(object.references, 1u);

  // A default value without a byte form, and an object without IDispatch.
  VariantClear(&object.value);
  // An I4 default value has no byte form, so the object path ends in the same type mismatch as a
  // plain number.
  object.value.vt = VT_I4;
  CVariant value;
  value.vt = VT_UNKNOWN;
  value.punkVal = &object;
  object.AddRef();
  CVariant holder;
  VariantByteView view;
  EXPECT_EQ(VariantBytes(value, holder, view), TYPE_E_TYPEMISMATCH);
  // With IDispatch no longer answered, the VT_UNKNOWN object cannot be asked for its default value
  // and the call fails with E_NOINTERFACE.
  object.answersDispatch = false;
  EXPECT_EQ(VariantBytes(value, holder, view), E_NOINTERFACE);
  // Releases the reference taken above, so that the final count is the test's own one.
  VariantClear(&value);
  EXPECT_EQ(object.references, 1u);
}

// A null pointer of either object type is DISP_E_UNKNOWNINTERFACE, not an empty value or a type
// mismatch.
TEST(VariantBytes, ANullObjectIsAnUnknownInterface) {
  for (VARTYPE vt : {VT_DISPATCH, VT_UNKNOWN}) {
    VARIANT value;
    value.vt = vt;
    value.punkVal = nullptr;
    CVariant holder;
    VariantByteView view;
    EXPECT_EQ(VariantBytes(value, holder, view), DISP_E_UNKNOWNINTERFACE) << vt;
  }
}

class VariantReadStreamTest : public test::CountedTest {};

// "abcd" is eight bytes. A read of five returns S_OK with all five. The next read of five finds
// three left and returns S_FALSE with 3. At the end, a read gives S_FALSE with 0, while a
// zero-byte read is still S_OK.
TEST_F(VariantReadStreamTest, ReadsForwardAndReportsShortReads) {
  CVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abcd");
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateVariantReadStream(text, stream.Put()), S_OK);
  // The stream reads its own copy.
  VariantClear(&text);

  // Eight bytes hold the whole string, so both reads together can be compared with its UTF-16
  // form.
  BYTE buffer[8] = {};
  ULONG read = 0;
  EXPECT_EQ(stream->Read(buffer, 5, &read), S_OK);
  EXPECT_EQ(read, 5u);
  EXPECT_EQ(stream->Read(buffer + 5, 5, &read), S_FALSE);
  EXPECT_EQ(read, 3u);
  EXPECT_EQ(std::memcmp(buffer, "a\0b\0c\0d\0", 8), 0);
  EXPECT_EQ(stream->Read(buffer, 1, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->Read(buffer, 0, &read), S_OK);
}

// Only Read does anything; each other IStream member checked returns E_NOTIMPL. Write also zeroes
// its count and Clone nulls its output. An empty value makes a stream of zero bytes, so the first
// Read is already S_FALSE with 0.
TEST_F(VariantReadStreamTest, EveryMemberButReadIsNotImplemented) {
  CVariant empty;
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateVariantReadStream(empty, stream.Put()), S_OK);
  ULARGE_INTEGER size{};
  LARGE_INTEGER offset{};
  STATSTG stat{};
  ULONG written = 5;
  EXPECT_EQ(stream->Write("x", 1, &written), E_NOTIMPL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(stream->Seek(offset, STREAM_SEEK_SET, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->SetSize(size), E_NOTIMPL);
  EXPECT_EQ(stream->CopyTo(stream.Get(), size, nullptr, nullptr), E_NOTIMPL);
  EXPECT_EQ(stream->Commit(0), E_NOTIMPL);
  EXPECT_EQ(stream->Revert(), E_NOTIMPL);
  EXPECT_EQ(stream->LockRegion(size, size, 0), E_NOTIMPL);
  EXPECT_EQ(stream->UnlockRegion(size, size, 0), E_NOTIMPL);
  EXPECT_EQ(stream->Stat(&stat, 0), E_NOTIMPL);
  // copy starts non-null so the check shows that Clone set it to null.
  IStream* copy = stream.Get();
  EXPECT_EQ(stream->Clone(&copy), E_NOTIMPL);
  EXPECT_EQ(copy, nullptr);
  BYTE byte = 0;
  ULONG read = 7;
  EXPECT_EQ(stream->Read(&byte, 1, &read), S_FALSE);
  EXPECT_EQ(read, 0u);
}

// Creating the stream takes a reference to the object and copies its default value, so bytes
// changed in the object's array afterwards are not seen. Both extra references go when the stream
// and value are destroyed.
TEST_F(VariantReadStreamTest, HoldsTheObjectAndItsDefaultValue) {
  test::CountingObject object;
  object.value.vt = VT_ARRAY | VT_UI1;
  object.value.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  std::memcpy(object.value.parray->pvData, "xyz", 3);
  {
    CVariant value;
    value.vt = VT_DISPATCH;
    value.pdispVal = &object;
    object.AddRef();
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateVariantReadStream(value, stream.Put()), S_OK);
    EXPECT_EQ(object.references, 3u);  // the test, value and the stream's copy
    // A changed default value does not change what the stream reads.
    std::memcpy(object.value.parray->pvData, "XYZ", 3);
    char buffer[4] = {};
    ULONG read = 0;
    // Four bytes asked, three there, so S_FALSE; the zeroed fourth byte ends the text for
    // EXPECT_STREQ.
    EXPECT_EQ(stream->Read(buffer, 4, &read), S_FALSE);
    EXPECT_STREQ(buffer, "xyz");
  }
  EXPECT_EQ(object.references, 1u);
}

// Creation fails with the code VariantBytes would give and nulls the out pointer, preset to 1 here
// so that the reset is visible.
TEST_F(VariantReadStreamTest, FailsWithTheErrorOfTheBytes) {
  CVariant number;
  number.vt = VT_I4;
  IStream* stream = reinterpret_cast<IStream*>(1);
  EXPECT_EQ(CreateVariantReadStream(number, &stream), TYPE_E_TYPEMISMATCH);
  EXPECT_EQ(stream, nullptr);
  VARIANT nothing;
  nothing.vt = VT_DISPATCH;
  nothing.pdispVal = nullptr;
  // A null object is refused here the same way as in VariantBytes.
  EXPECT_EQ(CreateVariantReadStream(nothing, &stream), DISP_E_UNKNOWNINTERFACE);
}

}  // namespace
}  // namespace qorv
