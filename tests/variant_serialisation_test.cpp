// The byte form of values, arrays and object graphs, and what the reader
// does with truncated and hostile streams.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "objects/streams/variant_serialisation.h"
#include "platform/com/thread_context.h"
#include "platform/com/variant_holder.h"
#include "support/com_counting_object.h"
#include "support/memory_stream.h"
#include "support/object_count_guard.h"
#include "support/persistent_node.h"

namespace qorv {
namespace {

using Bytes = std::vector<BYTE>;
using test::MemoryStream;
using test::PersistentNode;

// Concatenates the pieces in order, so a record can be built from its parts.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// GuidToBytes fills sixteen bytes; class and interface identifiers inside records are compared in
// this form.
Bytes GuidBytes(const GUID& id) {
  Bytes bytes(16);
  GuidToBytes(id, bytes.data());
  return bytes;
}

// Writes one value to a fresh memory stream, checks the code, and returns whatever reached the
// stream, including the partial record a failure leaves.
Bytes Written(const VARIANT& value, HRESULT expected = S_OK) {
  MemoryStream stream;
  EXPECT_EQ(WriteVariantData(value, &stream), expected);
  return stream.bytes;
}

// Reads one value from bytes; the whole input must be consumed on success.
// A failure must be the same from a stream that knows its size, which
// refuses impossible counts before reading them.
HRESULT ReadFrom(const Bytes& bytes, VARIANT* value) {
  MemoryStream stream;
  stream.bytes = bytes;
  const HRESULT hr = ReadVariantData(value, &stream);
  // On success the position must equal the input size, so a reader that stops early or ignores
  // trailing input fails the test.
  if (hr == S_OK) {
    EXPECT_EQ(stream.position, bytes.size());
    return hr;
  }
  // The failing input is read again from a stream that reports its size, into a separate target so
  // the caller's value is unaffected.
  MemoryStream sized;
  sized.bytes = bytes;
  sized.knowsSize = true;
  CVariant again;
  EXPECT_EQ(ReadVariantData(&again, &sized), hr) << "from a stream that knows its size";
  return hr;
}

// Sets the thread's flags for one test and puts back the previous ones.
class FlagsScope {
 public:
  // The current flags are saved before the new ones are set, so the destructor restores them even
  // when an assertion leaves the test early.
  explicit FlagsScope(WORD flags) : m_previous(SerialisationFlags()) { SetSerialisationFlags(flags); }
  ~FlagsScope() { SetSerialisationFlags(m_previous); }

 private:
  WORD m_previous;
};

// Collects what RaiseError reports while it lives.
class ErrorRecordScope {
 public:
  // Points the thread's error record at this object's record; the destructor restores the previous
  // pointer, so scopes can nest.
  ErrorRecordScope() : m_previous(CurrentThreadContext().pErrorRecord) { CurrentThreadContext().pErrorRecord = &record; }
  ~ErrorRecordScope() {
    CurrentThreadContext().pErrorRecord = m_previous;
    // The strings in the record are filled by the code under test and freed here.
    SysFreeString(record.bstrDescription);
    SysFreeString(record.bstrSource);
    SysFreeString(record.bstrHelpFile);
  }
  std::u16string Description() const { return std::u16string(BstrView(record.bstrDescription)); }
  EXCEPINFO record{};

 private:
  EXCEPINFO* m_previous;
};

// VariantInit leaves the union alone, so llVal is zeroed to clear its first eight bytes; fields
// the fill does not set then write as zeros.
VARIANT Make(VARTYPE vt, std::function<void(VARIANT&)> fill = {}) {
  VARIANT v;
  VariantInit(&v);
  v.llVal = 0;
  v.vt = vt;
  if (fill) fill(v);
  return v;
}

// One value with its exact encoding; value is a factory, so each use gets a fresh VARIANT to own.
struct ExactCase {
  const char* name;
  std::function<VARIANT()> value;
  Bytes bytes;
};

const std::vector<ExactCase>& ExactCases() {
  static const std::vector<ExactCase> cases = {
      {"empty", [] { return Make(VT_EMPTY); }, {0x00, 0x00}},
      {"null", [] { return Make(VT_NULL); }, {0x01, 0x00}},
      {"I4 1", [] { return Make(VT_I4, [](VARIANT& v) { v.lVal = 1; }); }, {0x03, 0x00, 0x01, 0x00, 0x00, 0x00}},
      {"empty string", [] { return Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u""); }); },
       {0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"null string", [] { return Make(VT_BSTR); }, {0x08, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"string", [] { return Make(VT_BSTR, [](VARIANT& v) { v.bstrVal = SysAllocString(u"h\u00E9"); }); },
       {0x08, 0x00, 0x06, 0x00, 0x00, 0x00, 0x68, 0x00, 0xE9, 0x00, 0x00, 0x00}},
      {"BOOL true", [] { return Make(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }); }, {0x0B, 0x00, 0xFF, 0xFF}},
      {"ERROR", [] { return Make(VT_ERROR, [](VARIANT& v) { v.scode = E_FAIL; }); },
       {0x0A, 0x00, 0x05, 0x40, 0x00, 0x80}},
      {"UI1", [] { return Make(VT_UI1, [](VARIANT& v) { v.bVal = 0x7F; }); }, {0x11, 0x00, 0x7F}},
      {"I2", [] { return Make(VT_I2, [](VARIANT& v) { v.iVal = -2; }); }, {0x02, 0x00, 0xFE, 0xFF}},
      {"R8 1.5", [] { return Make(VT_R8, [](VARIANT& v) { v.dblVal = 1.5; }); },
       {0x05, 0x00, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"CY", [] { return Make(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 0x0102030405060708; }); },
       {0x06, 0x00, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"DECIMAL",
       [] {
         // The DECIMAL's reserved word shares storage with vt, so vt is set after the fields. The
         // record holds scale, sign, Hi32 and Lo64 but not that word.
         VARIANT v = Make(VT_EMPTY);
         v.decVal.scale = 2;
         v.decVal.sign = 0x80;
         v.decVal.Hi32 = 0x11223344;
         v.decVal.Lo64 = 0x0102030405060708;
         v.vt = VT_DECIMAL;
         return v;
       },
       {0x0E, 0x00, 0x02, 0x80, 0x44, 0x33, 0x22, 0x11, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"three bytes",
       [] {
         return Make(VT_ARRAY | VT_UI1, [](VARIANT& v) {
           v.parray = SafeArrayCreateVector(VT_UI1, 0, 3);
           std::memcpy(v.parray->pvData, "\x0A\x0B\x0C", 3);
         });
       },
       {0x11, 0x20, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C}},
      {"null unknown", [] { return Make(VT_UNKNOWN); }, Join({{0x0D, 0x00}, Bytes(16, 0)})},
      {"null dispatch", [] { return Make(VT_DISPATCH); }, Join({{0x09, 0x00}, Bytes(16, 0)})},
  };
  return cases;
}

class VariantSerialisation : public test::CountedTest {};

// Each case is written and compared with its table, read back consuming every byte, and written
// again. The second write must match, so a read loses nothing that the format keeps.
TEST_F(VariantSerialisation, ExactBytesBothWays) {
  for (const ExactCase& c : ExactCases()) {
    SCOPED_TRACE(c.name);
    CVariant value;
    VARIANT made = c.value();
    value.Attach(&made);
    EXPECT_EQ(Written(value), c.bytes);
    CVariant read;
    ASSERT_EQ(ReadFrom(c.bytes, &read), S_OK);
    EXPECT_EQ(read.vt, value.vt);
    EXPECT_EQ(Written(read), c.bytes);
  }
}

// A count of zero reads as a null BSTR, not an empty one. A null object needs no object flags,
// since nothing is created.
TEST_F(VariantSerialisation, NullStringAndNullObjectsReadBackAsNull) {
  CVariant text;
  ASSERT_EQ(ReadFrom({0x08, 0x00, 0x00, 0x00, 0x00, 0x00}, &text), S_OK);
  EXPECT_EQ(text.vt, VT_BSTR);
  EXPECT_EQ(text.bstrVal, nullptr);
  // Objects are off, yet a null object still reads.
  FlagsScope none(0);
  CVariant object;
  ASSERT_EQ(ReadFrom(Join({{0x09, 0x00}, Bytes(16, 0)}), &object), S_OK);
  EXPECT_EQ(object.vt, VT_DISPATCH);
  EXPECT_EQ(object.pdispVal, nullptr);
}

// The stored count of 4 covers 'A' and two non-zero bytes where the terminator belongs. The reader
// keeps one character and ends the string itself.
TEST_F(VariantSerialisation, TheStoredTerminatorIsNotTrusted) {
  CVariant text;
  ASSERT_EQ(ReadFrom({0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x41, 0x00, 0x42, 0x42}, &text), S_OK);
  EXPECT_EQ(SysStringLen(text.bstrVal), 1u);
  EXPECT_EQ(text.bstrVal[1], u'\0');
}

// The bounds are two elements from 1 and three from -1. After the dimension count 2, the header
// holds count 3 with lower bound -1, then count 2 with lower bound 1, followed by six shorts, 12
// bytes.
TEST_F(VariantSerialisation, TwoDimensionalArraysKeepBoundsAndOrder) {
  const SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, -1}};
  CVariant array;
  array.vt = VT_ARRAY | VT_I2;
  array.parray = SafeArrayCreate(VT_I2, 2, bounds);
  for (SHORT i = 0; i < 6; ++i) static_cast<SHORT*>(array.parray->pvData)[i] = SHORT(100 + i);
  const Bytes bytes = Written(array);
  const Bytes head = {0x02, 0x20, 0x02, 0x00,
                      0x03, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,   // the last dimension first
                      0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  ASSERT_EQ(bytes.size(), head.size() + 12);
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(head.size())), head);

  CVariant read;
  ASSERT_EQ(ReadFrom(bytes, &read), S_OK);
  ASSERT_EQ(read.vt, VT_ARRAY | VT_I2);
  ASSERT_EQ(SafeArrayGetDim(read.parray), 2u);
  // SafeArrayGetLBound and SafeArrayGetUBound number dimensions from 1, in the order given to
  // SafeArrayCreate, so dim matches bounds[dim - 1].
  for (UINT dim = 1; dim <= 2; ++dim) {
    LONG lower = 0, upper = 0;
    SafeArrayGetLBound(read.parray, dim, &lower);
    SafeArrayGetUBound(read.parray, dim, &upper);
    EXPECT_EQ(lower, bounds[dim - 1].lLbound) << dim;
    EXPECT_EQ(upper - lower + 1, LONG(bounds[dim - 1].cElements)) << dim;
  }
  EXPECT_EQ(std::memcmp(read.parray->pvData, array.parray->pvData, 12), 0);
}

// Each element of a VT_VARIANT array is a full record with its own type word: "x" is a count of 4
// then 78 00 00 00, and the I4 is 03 00 then 05 00 00 00.
TEST_F(VariantSerialisation, ArraysOfVariantsHoldWholeRecords) {
  CVariant array;
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  auto* items = static_cast<VARIANT*>(array.parray->pvData);
  items[0].vt = VT_BSTR;
  items[0].bstrVal = SysAllocString(u"x");
  items[1].vt = VT_I4;
  items[1].lVal = 5;
  const Bytes expected = {0x0C, 0x20, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00,
                          0x03, 0x00, 0x05, 0x00, 0x00, 0x00};
  EXPECT_EQ(Written(array), expected);
  CVariant read;
  ASSERT_EQ(ReadFrom(expected, &read), S_OK);
  ASSERT_EQ(read.vt, VT_ARRAY | VT_VARIANT);
  const auto* readItems = static_cast<const VARIANT*>(read.parray->pvData);
  EXPECT_EQ(readItems[0].vt, VT_BSTR);
  EXPECT_EQ(BstrView(readItems[0].bstrVal), u"x");
  EXPECT_EQ(readItems[1].vt, VT_I4);
  EXPECT_EQ(readItems[1].lVal, 5);

  // By reference: the same record, without the by-reference bit.
  VARIANT byRef;
  byRef.vt = VT_ARRAY | VT_VARIANT | VT_BYREF;
  byRef.pparray = &array.parray;
  EXPECT_EQ(Written(byRef), expected);
}

// The writer emits the type word before refusing, so only those two bytes reach the stream.
// By-reference scalars, BSTR and DECIMAL arrays, a null array and VT_RECORD all end in
// DISP_E_BADVARTYPE.
TEST_F(VariantSerialisation, TypesTheFormatDoesNotCarryAreRefused) {
  CVariant strings;
  strings.vt = VT_ARRAY | VT_BSTR;
  strings.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  EXPECT_EQ(Written(strings, DISP_E_BADVARTYPE), (Bytes{0x08, 0x20}));
  CVariant decimals;
  decimals.vt = VT_ARRAY | VT_DECIMAL;
  decimals.parray = SafeArrayCreateVector(VT_DECIMAL, 0, 1);
  EXPECT_EQ(Written(decimals, DISP_E_BADVARTYPE), (Bytes{0x0E, 0x20}));
  LONG number = 3;
  VARIANT byRef;
  byRef.vt = VT_I4 | VT_BYREF;
  byRef.plVal = &number;
  EXPECT_EQ(Written(byRef, DISP_E_BADVARTYPE), (Bytes{0x03, 0x40}));
  VARIANT noArray;
  noArray.vt = VT_ARRAY | VT_I4;
  noArray.parray = nullptr;
  EXPECT_EQ(Written(noArray, DISP_E_BADVARTYPE), (Bytes{0x03, 0x20}));
  VARIANT record = Make(VT_RECORD);
  EXPECT_EQ(Written(record, DISP_E_BADVARTYPE), (Bytes{0x24, 0x00}));

  // The same words are refused on reading. Zero padding makes sure the refusal is not a lack of
  // input, and the target stays VT_EMPTY.
  for (VARTYPE word : {VARTYPE(VT_VARIANT), VARTYPE(VT_RECORD), VARTYPE(VT_ARRAY | VT_BSTR),
                       VARTYPE(VT_ARRAY | VT_DECIMAL), VARTYPE(VT_ARRAY), VARTYPE(VT_BYREF | VT_I4), VARTYPE(0x7FFF)}) {
    CVariant read;
    EXPECT_EQ(ReadFrom({BYTE(word), BYTE(word >> 8), 0, 0, 0, 0, 0, 0, 0, 0}, &read), DISP_E_BADVARTYPE) << word;
    EXPECT_EQ(read.vt, VT_EMPTY);
  }
}

// The marker is the type word FF FF. Reading it clears the previous string and returns
// S_END_OF_VALUES, which still counts as success, so SUCCEEDED alone does not tell it from a
// value.
TEST_F(VariantSerialisation, TheEndMarkerGivesAnEmptyValueAndItsOwnSuccessCode) {
  MemoryStream stream;
  ASSERT_EQ(WriteEndOfValues(&stream), S_OK);
  EXPECT_EQ(stream.bytes, (Bytes{0xFF, 0xFF}));
  CVariant value;
  value.vt = VT_BSTR;
  value.bstrVal = SysAllocString(u"cleared first");
  EXPECT_EQ(ReadFrom(stream.bytes, &value), S_END_OF_VALUES);
  EXPECT_TRUE(SUCCEEDED(S_END_OF_VALUES));
  EXPECT_EQ(value.vt, VT_EMPTY);
}

// Delivers at most one byte per Read.
class TrickleStream : public MemoryStream {
 public:
  // Any non-zero request becomes a request for one byte, so every read of more than one byte comes
  // back short, while a zero request stays zero.
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    return MemoryStream::Read(data, size ? 1 : 0, read);
  }
};

// Each case must still read whole one byte at a time, so a short read is repeated rather than
// taken as the end.
TEST_F(VariantSerialisation, ShortReadsAreRepeatedUntilTheValueIsComplete) {
  for (const ExactCase& c : ExactCases()) {
    SCOPED_TRACE(c.name);
    TrickleStream stream;
    stream.bytes = c.bytes;
    CVariant read;
    ASSERT_EQ(ReadVariantData(&read, &stream), S_OK);
    EXPECT_EQ(Written(read), c.bytes);
  }
}

// Every proper prefix of a record ends inside the value.
void ExpectEveryTruncationFails(const Bytes& record) {
  {
    // The full record must read first, so the failures below come from the cuts and not from a bad
    // record.
    CVariant whole;
    EXPECT_EQ(ReadFrom(record, &whole), S_OK);
  }
  // Cuts run from the empty input to dropping only the last byte. Each cut must give
  // kStreamEndedError and leave the target empty.
  for (size_t cut = 0; cut < record.size(); ++cut) {
    CVariant read;
    EXPECT_EQ(ReadFrom(Bytes(record.begin(), record.begin() + ptrdiff_t(cut)), &read), kStreamEndedError)
        << "cut at " << cut;
    EXPECT_EQ(read.vt, VT_EMPTY) << "cut at " << cut;
  }
}

TEST_F(VariantSerialisation, TruncatedRecordsEndWithTheEndOfFileError) {
  for (const ExactCase& c : ExactCases()) {
    SCOPED_TRACE(c.name);
    ExpectEveryTruncationFails(c.bytes);
  }
  // A two-element array holding a string and a one-element array with an empty string, so cuts
  // fall inside records at two depths.
  const Bytes nested = {0x0C, 0x20, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00,
                        0x0C, 0x20, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
  ExpectEveryTruncationFails(nested);
}

// Each announced size is far beyond the input, and the target must stay VT_EMPTY whichever code
// comes back. A string count of 1, half a character, and zero dimensions give E_OUTOFMEMORY. So do
// two dimensions of 65536 each, since 65536 × 65536 = 2^32 overflows 32 bits. Several others end
// with kStreamEndedError.
TEST_F(VariantSerialisation, HostileSizesFailWithoutAllocatingThem) {
  struct Case {
    const char* name;
    Bytes bytes;
    HRESULT result;
  } const cases[] = {
      {"string of 4 GiB", {0x08, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x41, 0x00}, kStreamEndedError},
      {"string length 1", {0x08, 0x00, 0x01, 0x00, 0x00, 0x00, 0x41}, E_OUTOFMEMORY},
      {"256 MiB of bytes announced", {0x11, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0, 0x01}, kStreamEndedError},
      {"4 GiB of doubles", {0x05, 0x20, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, E_OUTOFMEMORY},
      {"2^32 bytes in two dimensions",
       {0x11, 0x20, 0x02, 0x00, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},
       E_OUTOFMEMORY},
      {"16 GiB of variants", {0x0C, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x40, 0, 0, 0, 0, 0x02, 0x00}, E_OUTOFMEMORY},
      {"2 GiB of variants announced", {0x0C, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x08, 0, 0, 0, 0, 0x00, 0x00},
       kStreamEndedError},
      {"65535 dimensions announced", {0x03, 0x20, 0xFF, 0xFF, 1, 0, 0, 0}, kStreamEndedError},
      {"no dimensions", {0x03, 0x20, 0x00, 0x00}, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVariant read;
    EXPECT_EQ(ReadFrom(c.bytes, &read), c.result);
    EXPECT_EQ(read.vt, VT_EMPTY);
  }
}

// A stream that knows its size lets the count be checked against the bytes left. For six VARIANTs
// the reader needs at least twelve bytes, two per type word, but only ten remain, so it stops at
// position 12, right after the header. The string stops at 6, after its type word and count.
TEST_F(VariantSerialisation, ACountTheStreamCannotHoldIsRefusedBeforeAnyElementIsRead) {
  // 150 million VARIANTs (3.6 GB in memory) announced, five empty ones there.
  const Bytes header = {0x0C, 0x20, 0x01, 0x00, 0x80, 0xD1, 0xF0, 0x08, 0x00, 0x00, 0x00, 0x00};
  struct Case {
    const char* name;
    Bytes bytes;
    size_t readUpTo;  // where a stream that knows its size stops
  } const cases[] = {
      {"VARIANTs", Join({header, Bytes(10, 0x00)}), header.size()},
      {"doubles", Join({{0x05, 0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0, 0, 0, 0}, Bytes(64, 0x00)}), 12},
      {"a string", {0x08, 0x00, 0x00, 0x00, 0x00, 0x40, 0x41, 0x00, 0x42, 0x00}, 6},
      {"a VARIANT array one element short", Join({{0x0C, 0x20, 0x01, 0x00, 0x06, 0, 0, 0, 0, 0, 0, 0}, Bytes(10, 0)}),
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream sized;
    sized.bytes = c.bytes;
    sized.knowsSize = true;
    CVariant read;
    EXPECT_EQ(ReadVariantData(&read, &sized), kStreamEndedError);
    EXPECT_EQ(sized.position, c.readUpTo);
    EXPECT_EQ(read.vt, VT_EMPTY);
  }
}

// The VARIANT array holds 999 I4 records and one string at index 500. After both reads the
// position is at the end. Writing the VARIANT array back must give the input minus the short
// array, which is 12 header bytes plus 2000 data bytes, 2012 in all.
TEST_F(VariantSerialisation, ArraysReadStraightIntoTheirStorageHoldEveryElement) {
  // A VARIANT array of 1000 integers, a string in the middle, and a fixed
  // array of 1000 shorts, from a stream that knows its size.
  Bytes bytes = {0x0C, 0x20, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  for (int i = 0; i < 1000; ++i) {
    if (i == 500) {
      bytes.insert(bytes.end(), {0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00});
      continue;
    }
    bytes.insert(bytes.end(), {0x03, 0x00, BYTE(i), BYTE(i >> 8), 0x00, 0x00});
  }
  bytes.insert(bytes.end(), {0x02, 0x20, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
  for (int i = 0; i < 1000; ++i) bytes.insert(bytes.end(), {BYTE(i), BYTE(i >> 8)});
  MemoryStream sized;
  sized.bytes = bytes;
  sized.knowsSize = true;
  CVariant variants, shorts;
  ASSERT_EQ(ReadVariantData(&variants, &sized), S_OK);
  ASSERT_EQ(ReadVariantData(&shorts, &sized), S_OK);
  EXPECT_EQ(sized.position, bytes.size());
  ASSERT_EQ(variants.vt, VT_ARRAY | VT_VARIANT);
  const auto* items = static_cast<const VARIANT*>(variants.parray->pvData);
  EXPECT_EQ(items[0].vt, VT_I4);
  EXPECT_EQ(items[999].lVal, 999);
  ASSERT_EQ(items[500].vt, VT_BSTR);
  EXPECT_EQ(std::u16string(BstrView(items[500].bstrVal)), u"x");
  ASSERT_EQ(shorts.vt, VT_ARRAY | VT_I2);
  EXPECT_EQ(static_cast<const SHORT*>(shorts.parray->pvData)[777], 777);
  EXPECT_EQ(Written(variants), Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() - 2012)));

  // A bad element part way frees the elements read before it.
  Bytes bad = {0x0C, 0x20, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
               0x08, 0x00, 0x04, 0x00, 0x00, 0x00, 0x78, 0x00, 0x00, 0x00, 0x47, 0x00, 0x00, 0x00};
  // The third element's type word is not one the reader accepts, so the whole read fails with
  // DISP_E_BADVARTYPE after two elements were built.
  MemoryStream badStream;
  badStream.bytes = bad;
  badStream.knowsSize = true;
  CVariant none;
  EXPECT_EQ(ReadVariantData(&none, &badStream), DISP_E_BADVARTYPE);
  EXPECT_EQ(none.vt, VT_EMPTY);
}

// Each level is a one-element VARIANT array of 12 bytes, and the innermost value is I4 7.
// kMaxValueNesting - 1 levels read and write back unchanged. kMaxValueNesting levels give
// kNestingTooDeepError, as do 100000, leaving the target empty.
TEST_F(VariantSerialisation, DeepNestingIsRefusedBeforeTheStackRunsOut) {
  // Arrays of one VARIANT, each holding the next array.
  const Bytes level = {0x0C, 0x20, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  auto nested = [&](int depth) {
    Bytes bytes;
    for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), level.begin(), level.end());
    bytes.insert(bytes.end(), {0x03, 0x00, 0x07, 0x00, 0x00, 0x00});
    return bytes;
  };
  CVariant deepest;
  EXPECT_EQ(ReadFrom(nested(kMaxValueNesting - 1), &deepest), S_OK);
  EXPECT_EQ(Written(deepest), nested(kMaxValueNesting - 1));
  CVariant tooDeep;
  EXPECT_EQ(ReadFrom(nested(kMaxValueNesting), &tooDeep), kNestingTooDeepError);
  EXPECT_EQ(ReadFrom(nested(100000), &tooDeep), kNestingTooDeepError);
  EXPECT_EQ(tooDeep.vt, VT_EMPTY);
}

// The stream takes one write and then fails. Its error is returned unchanged and only the type
// word arrives, so the count and data go in a later write.
TEST_F(VariantSerialisation, ReadAndWriteErrorsOfTheStreamPassThrough) {
  MemoryStream failing;
  failing.writesBeforeFailure = 1;
  failing.failWith = STG_E_INVALIDFUNCTION;
  CVariant text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"abc");
  EXPECT_EQ(WriteVariantData(text, &failing), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(failing.bytes, (Bytes{0x08, 0x00}));
}

// --- Objects

class ObjectSerialisation : public test::CountedTest {
 protected:
  // The node class is registered for each test, so that records naming it can be created, and is
  // removed afterwards.
  void SetUp() override { PersistentNode::Register(); }
  void TearDown() override { PersistentNode::Unregister(); }

  // Children are kept as the node's identity pointer, so a repeated child is the same IUnknown
  // each time the writer meets it.
  static ComPtr<PersistentNode> Node(LONG value, std::initializer_list<ComPtr<PersistentNode>> children = {}) {
    auto node = MakeObject<PersistentNode>(value);
    for (const auto& child : children) node->children.push_back(ComPtr<IUnknown>(child->Identity()));
    return node;
  }
  static VARIANT AsUnknown(PersistentNode* node) {
    VARIANT v;
    v.vt = VT_UNKNOWN;
    v.punkVal = node->Identity();
    return v;
  }
  static PersistentNode* AsNode(IUnknown* object) {
    // The casts go from IUnknown through IObjectSafety and CAutoObject to the node, so object must
    // be a node's identity pointer.
    return static_cast<PersistentNode*>(static_cast<CAutoObject*>(static_cast<IObjectSafety*>(object)));
  }
  // A node record is VT_UNKNOWN, the node's class id, then its value and child count as I4
  // records, 30 bytes in all; the children's records follow.
  static Bytes NodeHeader(LONG value, LONG children) {
    return Join({{0x0D, 0x00}, GuidBytes(test::kPersistentNodeClass), {0x03, 0x00}, LE(value), {0x03, 0x00},
                 LE(children)});
  }
  static Bytes LE(ULONG value) {
    return {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  }
  // A back reference is a VT_UNKNOWN record with IID_IPersistStream in place of a class id, then
  // the index of an earlier object of the graph, counting from 0.
  static Bytes BackReference(ULONG index) {
    return Join({{0x0D, 0x00}, GuidBytes(IID_IPersistStream), LE(index)});
  }
};

// Objects are numbered in write order: the root is 0, shared is 1 and node 3 is 2, so the second
// shared child becomes BackReference(1). shared is saved once, and reading builds one object for
// both of its slots.
TEST_F(ObjectSerialisation, ARepeatedChildIsWrittenOnceThenReferredTo) {
  FlagsScope flags(kDefaultSerialisationFlags);
  auto shared = Node(2);
  auto root = Node(1, {shared, Node(3), shared});
  MemoryStream stream;
  ASSERT_EQ(WriteVariantData(AsUnknown(root.Get()), &stream), S_OK);
  const Bytes expected = Join({NodeHeader(1, 3), NodeHeader(2, 0), NodeHeader(3, 0), BackReference(1)});
  EXPECT_EQ(stream.bytes, expected);
  EXPECT_EQ(shared->calls, "S");

  CVariant read;
  ASSERT_EQ(ReadFrom(expected, &read), S_OK);
  ASSERT_EQ(read.vt, VT_UNKNOWN);
  PersistentNode* copy = AsNode(read.punkVal);
  EXPECT_EQ(copy->value, 1);
  ASSERT_EQ(copy->children.size(), 3u);
  EXPECT_EQ(copy->children[0], copy->children[2]);
  EXPECT_NE(copy->children[0], copy->children[1]);
  EXPECT_EQ(AsNode(copy->children[0].Get())->value, 2);
  EXPECT_EQ(AsNode(copy->children[1].Get())->value, 3);
  // Created, made new, then loaded.
  EXPECT_EQ(copy->calls, "IL");
  // The serialisation state set on the thread during the read is gone once it returns.
  EXPECT_EQ(CurrentThreadContext().pSerialisation, nullptr);
}

// Index 0 names the root while it is still loading, so the copy's only child is the copy itself.
TEST_F(ObjectSerialisation, AnObjectMayReferToItselfAsTheFirstObject) {
  FlagsScope flags(kDefaultSerialisationFlags);
  auto root = Node(9);
  root->children.push_back(ComPtr<IUnknown>(root->Identity()));
  MemoryStream stream;
  ASSERT_EQ(WriteVariantData(AsUnknown(root.Get()), &stream), S_OK);
  // The self-reference is dropped so the node can be released; the copy's is dropped the same way
  // below.
  root->children.clear();
  const Bytes expected = Join({NodeHeader(9, 1), BackReference(0)});
  EXPECT_EQ(stream.bytes, expected);
  CVariant read;
  ASSERT_EQ(ReadFrom(expected, &read), S_OK);
  PersistentNode* copy = AsNode(read.punkVal);
  ASSERT_EQ(copy->children.size(), 1u);
  EXPECT_EQ(AsNode(copy->children[0].Get()), copy);
  copy->children.clear();
}

// Without kSerialiseBackReferences, writing a repeated object and reading a back reference both
// give DISP_E_EXCEPTION, with "Duplicate object." in the thread's error record.
TEST_F(ObjectSerialisation, WithoutBackReferencesARepeatedObjectIsADuplicate) {
  auto shared = Node(2);
  auto root = Node(1, {shared, shared});
  const Bytes written = Join({NodeHeader(1, 2), NodeHeader(2, 0), BackReference(1)});
  FlagsScope flags(kSerialiseObjects | kSerialiseAnyClass);
  {
    ErrorRecordScope error;
    MemoryStream stream;
    EXPECT_EQ(WriteVariantData(AsUnknown(root.Get()), &stream), DISP_E_EXCEPTION);
    EXPECT_EQ(error.Description(), u"Duplicate object.");
    EXPECT_EQ(error.record.wCode, 0x4005);
  }
  {
    ErrorRecordScope error;
    CVariant read;
    EXPECT_EQ(ReadFrom(written, &read), DISP_E_EXCEPTION);
    EXPECT_EQ(error.Description(), u"Duplicate object.");
    EXPECT_EQ(read.vt, VT_EMPTY);
  }
  // Without a call in progress only the code comes back.
  MemoryStream stream;
  EXPECT_EQ(WriteVariantData(AsUnknown(root.Get()), &stream), DISP_E_EXCEPTION);
}

// Writing needs kSerialiseObjects and permission for the class. A refused write leaves just the
// type word. With objects alone, reading reaches class creation and gets CO_E_CLASSSTRING.
TEST_F(ObjectSerialisation, FlagsDecideWhetherObjectsMayBeWrittenAndRead) {
  auto node = Node(4);
  const Bytes record = NodeHeader(4, 0);
  struct Case {
    WORD flags;
    HRESULT write;
    HRESULT read;
  } const cases[] = {
      {0, E_ACCESSDENIED, E_ACCESSDENIED},
      {kSerialiseBackReferences, E_ACCESSDENIED, E_ACCESSDENIED},
      // The program's own class table is empty: no class is allowed, and
      // creating through it alone fails.
      {kSerialiseObjects, E_ACCESSDENIED, CO_E_CLASSSTRING},
      {kSerialiseObjects | kSerialiseAnyClass, S_OK, S_OK},
      {kDefaultSerialisationFlags, S_OK, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    FlagsScope flags(c.flags);
    MemoryStream stream;
    EXPECT_EQ(WriteVariantData(AsUnknown(node.Get()), &stream), c.write);
    EXPECT_EQ(stream.bytes, c.write == S_OK ? record : (Bytes{0x0D, 0x00}));
    CVariant read;
    EXPECT_EQ(ReadFrom(record, &read), c.read);
  }
}

// A back reference with no object in progress, or to index 1 when only the root (0) exists, gives
// DISP_E_UNKNOWNINTERFACE. The thread state is cleared after the failure too.
TEST_F(ObjectSerialisation, BackReferencesMustPointToAnEarlierObject) {
  FlagsScope flags(kDefaultSerialisationFlags);
  CVariant read;
  // Outside any object.
  EXPECT_EQ(ReadFrom(BackReference(0), &read), DISP_E_UNKNOWNINTERFACE);
  // Beyond the objects read so far.
  EXPECT_EQ(ReadFrom(Join({NodeHeader(1, 1), BackReference(1)}), &read), DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(read.vt, VT_EMPTY);
  EXPECT_EQ(CurrentThreadContext().pSerialisation, nullptr);
}

// An object without persistence gives E_NOINTERFACE and keeps no extra reference. A class id that
// is not registered gives REGDB_E_CLASSNOTREG.
TEST_F(ObjectSerialisation, ObjectsThatCannotPersistOrBeCreatedFail) {
  FlagsScope flags(kDefaultSerialisationFlags);
  test::CountingObject plain;
  VARIANT value;
  value.vt = VT_DISPATCH;
  value.pdispVal = &plain;
  MemoryStream stream;
  EXPECT_EQ(WriteVariantData(value, &stream), E_NOINTERFACE);
  EXPECT_EQ(plain.references, 1u);

  const CLSID unknownClass = {0x51A7E0DE, 0x0002, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  CVariant read;
  EXPECT_EQ(ReadFrom(Join({{0x0D, 0x00}, GuidBytes(unknownClass)}), &read), REGDB_E_CLASSNOTREG);
  // The node has no IDispatch, so it cannot be read as VT_DISPATCH.
  Bytes asDispatch = NodeHeader(1, 0);
  // Changing the type word to VT_DISPATCH asks the node for IDispatch, which it lacks; the result
  // is E_NOTIMPL.
  asDispatch[0] = 0x09;
  EXPECT_EQ(ReadFrom(asDispatch, &read), E_NOTIMPL);
  // Load's own error passes through.
  Bytes badChild = Join({NodeHeader(1, 1), {0x03, 0x00, 0x01, 0x00, 0x00, 0x00}});
  EXPECT_EQ(ReadFrom(badChild, &read), E_UNEXPECTED);
}

// After every cut no node is left alive, so graphs that are only partly read release what they
// built.
TEST_F(ObjectSerialisation, TruncatedGraphsEndWithTheEndOfFileErrorAndLeakNothing) {
  FlagsScope flags(kDefaultSerialisationFlags);
  // root 0 holds node 1, node 2 (which refers to node 1) and node 2 again.
  ExpectEveryTruncationFails(
      Join({NodeHeader(1, 3), NodeHeader(2, 0), NodeHeader(3, 1), BackReference(1), BackReference(2)}));
  EXPECT_TRUE(PersistentNode::Live().empty());
}

// The thread's flags are 0 here, yet ObjectToBytes writes a back reference and leaves the flags at
// the default afterwards. The result is a zero-based byte array of the root's Save output.
TEST_F(ObjectSerialisation, ObjectToBytesHoldsWhatSaveWritesWithoutTheClass) {
  FlagsScope flags(0);
  auto child = Node(2);
  auto root = Node(1, {child, child});
  CVariant bytes;
  ASSERT_EQ(ObjectToBytes(root->Identity(), &bytes), S_OK);
  EXPECT_EQ(SerialisationFlags(), kDefaultSerialisationFlags);
  ASSERT_EQ(bytes.vt, VT_ARRAY | VT_UI1);
  LONG lower = -1;
  SafeArrayGetLBound(bytes.parray, 1, &lower);
  EXPECT_EQ(lower, 0);
  const Bytes header = NodeHeader(1, 2);
  // Skipping 18 bytes drops the root's type word and class id, leaving its value and child count;
  // the child and BackReference(1) follow.
  const Bytes expected = Join({Bytes(header.begin() + 18, header.end()), NodeHeader(2, 0), BackReference(1)});
  ASSERT_EQ(bytes.parray->rgsabound[0].cElements, expected.size());
  const auto* data = static_cast<const BYTE*>(bytes.parray->pvData);
  EXPECT_EQ(Bytes(data, data + expected.size()), expected);

  // A failing Save is the result.
  test::CountingObject plain;
  CVariant none;
  EXPECT_EQ(ObjectToBytes(&plain, &none), E_NOINTERFACE);
  EXPECT_EQ(none.vt, VT_EMPTY);
}

// A null object written with false is just sixteen zero bytes, with no type word. Reading them
// gives S_OK and a null pointer in place of the preset 1.
TEST_F(ObjectSerialisation, ReadObjectDataWithoutAClassRecordReadsTheNullObject) {
  FlagsScope flags(kDefaultSerialisationFlags);
  MemoryStream stream;
  ASSERT_EQ(WriteObjectData(nullptr, &stream, false), S_OK);
  EXPECT_EQ(stream.bytes, Bytes(16, 0));
  stream.position = 0;
  IUnknown* object = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(ReadObjectData(&stream, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
}  // namespace qorv
