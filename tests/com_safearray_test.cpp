/*
 * Tests the SafeArray functions of the COM layer: creation by element type, bounds and dimension
 * queries, element put, get and pointer access, locking, copying and destruction. Each test builds
 * arrays through the C-style calls and checks both the return codes and the raw SAFEARRAY fields,
 * including the type word stored just before the header. ArrayPtr ties destruction to scope and
 * checks that SafeArrayDestroy succeeds, so an array left locked or accessed fails its own test.
 * CountingObject reference counts show when interface and VARIANT elements are AddRef'd and
 * Released on put, get, copy and destroy.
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

// Deleter for unique_ptr that destroys through SafeArrayDestroy and records a failure on any
// result but S_OK, for example when the array is still locked at scope end.
struct ArrayDeleter {
  void operator()(SAFEARRAY* a) const { EXPECT_EQ(SafeArrayDestroy(a), S_OK); }
};
using ArrayPtr = std::unique_ptr<SAFEARRAY, ArrayDeleter>;

// Each case pairs an element type with its expected element size and the FADF flag for its element
// kind; the numeric types carry no extra flag.
TEST(SafeArray, CreateRemembersTypeSizeAndFeatures) {
  struct Case {
    VARTYPE vt;
    ULONG size;
    USHORT features;
  };
  const Case cases[] = {
      {VT_UI1, 1, 0},
      {VT_I2, 2, 0},
      {VT_BOOL, 2, 0},
      {VT_I4, 4, 0},
      {VT_R4, 4, 0},
      {VT_R8, 8, 0},
      {VT_CY, 8, 0},
      {VT_DATE, 8, 0},
      {VT_DECIMAL, 16, 0},
      {VT_BSTR, sizeof(BSTR), FADF_BSTR},
      {VT_UNKNOWN, sizeof(void*), FADF_UNKNOWN},
      {VT_DISPATCH, sizeof(void*), FADF_DISPATCH},
      {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vt);
    ArrayPtr a(SafeArrayCreateVector(c.vt, 0, 3));
    ASSERT_TRUE(a);
    EXPECT_EQ(SafeArrayGetElemsize(a.get()), c.size);
    // Every array made from a VARTYPE carries FADF_HAVEVARTYPE plus the kind flag from the table,
    // so VT_BSTR gives FADF_HAVEVARTYPE | FADF_BSTR.
    EXPECT_EQ(a->fFeatures, FADF_HAVEVARTYPE | c.features);
    uint32_t stored;
    // The element type is kept in the four bytes just before the SAFEARRAY header; reading them
    // directly pins that layout, which SafeArrayGetVartype must then agree with.
    std::memcpy(&stored, reinterpret_cast<char*>(a.get()) - 4, 4);
    EXPECT_EQ(stored, c.vt);
    VARTYPE vt = VT_EMPTY;
    ASSERT_EQ(SafeArrayGetVartype(a.get(), &vt), S_OK);
    EXPECT_EQ(vt, c.vt);
  }
  // VT_EMPTY, VT_NULL, VARTYPE 15 and VT_RECORD are refused, and creation returns null instead of
  // an array.
  for (VARTYPE bad : {VARTYPE(VT_EMPTY), VARTYPE(VT_NULL), VARTYPE(15), VARTYPE(VT_RECORD)})
    EXPECT_EQ(SafeArrayCreateVector(bad, 0, 1), nullptr) << bad;
}

// Bounds are passed first dimension first, but rgsabound holds them reversed: index 0 is dimension
// 3 ({4, 10}) and index 2 is dimension 1 ({2, 1}).
TEST(SafeArray, BoundsAreStoredLastDimensionFirst) {
  const SAFEARRAYBOUND bounds[] = {{2, 1}, {3, -1}, {4, 10}};
  ArrayPtr a(SafeArrayCreate(VT_I4, 3, bounds));
  ASSERT_TRUE(a);
  EXPECT_EQ(SafeArrayGetDim(a.get()), 3u);
  EXPECT_EQ(a->rgsabound[0].cElements, 4u);
  EXPECT_EQ(a->rgsabound[0].lLbound, 10);
  EXPECT_EQ(a->rgsabound[2].cElements, 2u);
  EXPECT_EQ(a->rgsabound[2].lLbound, 1);
  // The upper bound is lLbound + cElements - 1: dimension 2 has 3 elements from -1, giving -1..1,
  // and dimension 3 has 4 from 10, giving 10..13.
  const LONG lower[] = {1, -1, 10};
  const LONG upper[] = {2, 1, 13};
  for (UINT dim = 1; dim <= 3; ++dim) {
    LONG bound = 0;
    ASSERT_EQ(SafeArrayGetLBound(a.get(), dim, &bound), S_OK);
    EXPECT_EQ(bound, lower[dim - 1]);
    ASSERT_EQ(SafeArrayGetUBound(a.get(), dim, &bound), S_OK);
    EXPECT_EQ(bound, upper[dim - 1]);
  }
  LONG bound;
  // Dimensions are numbered from 1, so both 0 and 4 (one past the count of 3) are out of range.
  EXPECT_EQ(SafeArrayGetLBound(a.get(), 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(a.get(), 4, &bound), DISP_E_BADINDEX);
}

// The index array lists the first dimension first; with bounds {2 from 0} and {3 from 5}, element
// (i, j) sits at offset i + 2 * (j - 5), so i changes fastest in memory.
TEST(SafeArray, FirstDimensionVariesFastestInStorage) {
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {3, 5}};
  ArrayPtr a(SafeArrayCreate(VT_I4, 2, bounds));
  for (LONG j = 5; j < 8; ++j)
    for (LONG i = 0; i < 2; ++i) {
      const LONG indices[] = {i, j};
      // The value encodes both indices: element (1, 6) holds 106 and lands at offset 1 + 2 * 1 =
      // 3.
      LONG value = i * 100 + j;
      ASSERT_EQ(SafeArrayPutElement(a.get(), indices, &value), S_OK);
    }
  LONG* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&data)), S_OK);
  const LONG expected[] = {5, 105, 6, 106, 7, 107};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data[k], expected[k]) << k;
  ASSERT_EQ(SafeArrayUnaccessData(a.get()), S_OK);
}

// The vector covers -2, -1 and 0, so -3 and 1 are the neighbours just outside; the extreme INT32
// values must be refused by put, get and pointer lookup alike.
TEST(SafeArray, IndicesOutsideTheBoundsAreRefused) {
  ArrayPtr a(SafeArrayCreateVector(VT_I2, -2, 3));
  SHORT value = 1;
  for (LONG index : {-3L, 1L, long(INT32_MIN), long(INT32_MAX)}) {
    const LONG i = static_cast<LONG>(index);
    void* element;
    EXPECT_EQ(SafeArrayPutElement(a.get(), &i, &value), DISP_E_BADINDEX) << i;
    EXPECT_EQ(SafeArrayGetElement(a.get(), &i, &value), DISP_E_BADINDEX) << i;
    EXPECT_EQ(SafeArrayPtrOfIndex(a.get(), &i, &element), DISP_E_BADINDEX) << i;
  }
  // Both ends of the range are accepted.
  for (LONG i : {-2, 0}) EXPECT_EQ(SafeArrayPutElement(a.get(), &i, &value), S_OK) << i;
}

// An empty vector from 0 reports upper bound -1 (0 + 0 - 1), still allows access and unaccess,
// refuses every index, and can be copied.
TEST(SafeArray, ZeroElementsIsAValidArray) {
  ArrayPtr a(SafeArrayCreateVector(VT_BSTR, 0, 0));
  ASSERT_TRUE(a);
  LONG upper = 0;
  ASSERT_EQ(SafeArrayGetUBound(a.get(), 1, &upper), S_OK);
  EXPECT_EQ(upper, -1);
  void* data;
  EXPECT_EQ(SafeArrayAccessData(a.get(), &data), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a.get()), S_OK);
  const LONG index = 0;
  BSTR out;
  EXPECT_EQ(SafeArrayGetElement(a.get(), &index, &out), DISP_E_BADINDEX);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a.get(), &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
}

// Three dimensions of 0xFFFFFFFF elements each give an element count too large to hold, so
// creation returns null; zero dimensions and a null bounds pointer are refused the same way.
TEST(SafeArray, ElementCountOverflowFailsCleanly) {
  const SAFEARRAYBOUND huge[] = {{0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_VARIANT, 3, huge), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, huge), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
}

// AccessData and Lock each add one lock, and destroy is refused while any remains; a raw pointer
// is used because destruction fails partway through.
TEST(SafeArray, LockedArrayIsNotDestroyed) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 2);
  void* data;
  ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);
  ASSERT_EQ(SafeArrayLock(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnlock(a), S_OK);
  // The lock taken by AccessData is still held.
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  // With no locks left, a further unlock returns E_UNEXPECTED.
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

// PutElement stores its own copy of the string, not the caller's pointer, and a slot never written
// stays null.
TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
  ArrayPtr a(SafeArrayCreateVector(VT_BSTR, 0, 2));
  CBstr text(u"value");
  const LONG index = 1;
  ASSERT_EQ(SafeArrayPutElement(a.get(), &index, text.get()), S_OK);
  BSTR* data;
  ASSERT_EQ(SafeArrayAccessData(a.get(), reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_NE(data[1], text.get());
  EXPECT_EQ(data[0], nullptr);
  ASSERT_EQ(SafeArrayUnaccessData(a.get()), S_OK);
  // A second put replaces (and frees) the first copy.
  CBstr other(u"other");
  ASSERT_EQ(SafeArrayPutElement(a.get(), &index, other.get()), S_OK);
  CBstr out;
  // GetElement hands back another fresh copy, which out then owns.
  ASSERT_EQ(SafeArrayGetElement(a.get(), &index, out.out()), S_OK);
  EXPECT_EQ(out.view(), u"other");
  EXPECT_NE(out.get(), other.get());
}

// Each CountingObject starts at 1 reference; storing it in a slot adds one, and replacing it
// releases the old occupant.
TEST(SafeArray, InterfaceElementsBalanceReferences) {
  CountingObject first;
  CountingObject second;
  {
    ArrayPtr a(SafeArrayCreateVector(VT_UNKNOWN, 0, 2));
    const LONG index = 0;
    ASSERT_EQ(SafeArrayPutElement(a.get(), &index, static_cast<IUnknown*>(&first)), S_OK);
    EXPECT_EQ(first.references, 2u);
    ASSERT_EQ(SafeArrayPutElement(a.get(), &index, static_cast<IUnknown*>(&second)), S_OK);
    EXPECT_EQ(first.references, 1u);
    EXPECT_EQ(second.references, 2u);
    IUnknown* out = nullptr;
    ASSERT_EQ(SafeArrayGetElement(a.get(), &index, &out), S_OK);
    EXPECT_EQ(out, &second);
    // GetElement AddRefs the pointer it returns, so the caller releases it next.
    EXPECT_EQ(second.references, 3u);
    out->Release();
    SAFEARRAY* copy;
    // The copy AddRefs its interface, bringing second back to 3 after the released get; destroying
    // the copy drops it to 2.
    ASSERT_EQ(SafeArrayCopy(a.get(), &copy), S_OK);
    EXPECT_EQ(second.references, 3u);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(second.references, 2u);
  }
  // Leaving the scope destroys the array and releases second; first was released when it was
  // replaced.
  EXPECT_EQ(first.references, 1u);
  EXPECT_EQ(second.references, 1u);
}

TEST(SafeArray, VariantElementsAreDeepCopies) {
  CountingObject object;
  {
    ArrayPtr a(SafeArrayCreateVector(VT_VARIANT, 1, 2));
    CVariant value;
    value.vt = VT_DISPATCH;
    value.pdispVal = &object;
    // value holds its own reference, so the count is 2 before the put, and the put adds a third
    // for the array's copy.
    object.AddRef();
    const LONG one = 1;
    const LONG two = 2;
    ASSERT_EQ(SafeArrayPutElement(a.get(), &one, &value), S_OK);
    EXPECT_EQ(object.references, 3u);
    CVariant text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"t");
    ASSERT_EQ(SafeArrayPutElement(a.get(), &two, &text), S_OK);

    SAFEARRAY* copy;
    ASSERT_EQ(SafeArrayCopy(a.get(), &copy), S_OK);
    // Copying the array copies both variants, adding a fourth reference.
    EXPECT_EQ(object.references, 4u);
    // The copy's string is its own: changing the original leaves it.
    VARIANT* original;
    ASSERT_EQ(SafeArrayPtrOfIndex(a.get(), &two, reinterpret_cast<void**>(&original)), S_OK);
    // Writing into the original string through its element pointer shows the copy has separate
    // storage.
    original->bstrVal[0] = u'x';
    VARIANT out;  // uninitialised on purpose: GetElement fills it
    // The pattern shows that GetElement must overwrite out rather than treat its old contents as a
    // value to free.
    std::memset(&out, 0xCD, sizeof out);
    ASSERT_EQ(SafeArrayGetElement(copy, &two, &out), S_OK);
    EXPECT_EQ(BstrView(out.bstrVal), u"t");
    VariantClear(&out);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    // Destroying the copy releases its reference; leaving the scope then releases value's and the
    // array's, back to 1.
    EXPECT_EQ(object.references, 3u);
  }
  EXPECT_EQ(object.references, 1u);
}

TEST(SafeArray, CopyOfMultiDimensionalArrayKeepsShapeAndData) {
  const SAFEARRAYBOUND bounds[] = {{2, 0}, {2, 1}};
  ArrayPtr a(SafeArrayCreate(VT_R8, 2, bounds));
  const LONG at[] = {1, 2};
  double value = 3.25;
  ASSERT_EQ(SafeArrayPutElement(a.get(), at, &value), S_OK);
  SAFEARRAY* raw = nullptr;
  ASSERT_EQ(SafeArrayCopy(a.get(), &raw), S_OK);
  ArrayPtr copy(raw);
  EXPECT_EQ(SafeArrayGetDim(copy.get()), 2u);
  // The copy's bounds match the source byte for byte, still in reversed order.
  EXPECT_EQ(std::memcmp(copy->rgsabound, a->rgsabound, 2 * sizeof(SAFEARRAYBOUND)), 0);
  double read = 0;
  ASSERT_EQ(SafeArrayGetElement(copy.get(), at, &read), S_OK);
  EXPECT_EQ(read, 3.25);
  VARTYPE vt;
  ASSERT_EQ(SafeArrayGetVartype(copy.get(), &vt), S_OK);
  EXPECT_EQ(vt, VT_R8);
  // A non-null start value shows that copying a null array succeeds and writes null to the output.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  ASSERT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace qorv
