/*
 * Variant owns one VARIANT from VariantInit to VariantClear: each constructor sets the tag and its
 * field, copies go through VariantCopy and record a test failure if it fails, moves take the value
 * and reset the source, and assignment copies or moves into a parameter and swaps. DispatchClient
 * resolves names with GetIDsOfNames, then Invoke builds a DISPPARAMS over copies of the arguments
 * that live for the whole call and adopts the result into a CallResult. ErrorInfo frees the
 * EXCEPINFO strings the callee filled in. Elements, Texts and Bytes read SAFEARRAY results back,
 * failing the test on an unexpected type.
 */
#include "support/dispatch_client.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qorv::test {

Variant::Variant(int value) : Variant() {
  m_v.vt = VT_I4;
  m_v.lVal = value;
}

Variant::Variant(short value) : Variant() {
  m_v.vt = VT_I2;
  m_v.iVal = value;
}

Variant::Variant(double value) : Variant() {
  m_v.vt = VT_R8;
  m_v.dblVal = value;
}

Variant::Variant(bool value) : Variant() {
  m_v.vt = VT_BOOL;
  // VARIANT_TRUE is -1, all bits set, not 1.
  m_v.boolVal = value ? VARIANT_BOOL(-1) : VARIANT_BOOL(0);
}

Variant::Variant(const char16_t* text) : Variant(std::u16string_view(text)) {}

Variant::Variant(std::u16string_view text) : Variant() {
  m_v.vt = VT_BSTR;
  m_v.bstrVal = SysAllocString(text);
}

Variant::Variant(IDispatch* object) : Variant() {
  m_v.vt = VT_DISPATCH;
  m_v.pdispVal = object;
  // The Variant holds its own reference, which VariantClear releases in the destructor.
  if (object) object->AddRef();
}

// Delegating first leaves m_v initialized, as VariantCopy needs for its destination.
Variant::Variant(const Variant& other) : Variant() {
  const HRESULT hr = VariantCopy(&m_v, &other.m_v);
  EXPECT_EQ(hr, S_OK) << "copying an argument";
}

// Resetting the source means its destructor clears nothing and the value has one owner.
Variant::Variant(Variant&& other) noexcept : m_v(other.m_v) { VariantInit(&other.m_v); }

// other is already a copy or a moved-in value; after the swap its destructor frees the old value.
Variant& Variant::operator=(Variant other) noexcept {
  std::swap(m_v, other.m_v);
  return *this;
}

Variant Variant::Missing() {
  Variant v;
  v.m_v.vt = VT_ERROR;
  v.m_v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

Variant Variant::NullText() {
  Variant v;
  v.m_v.vt = VT_BSTR;
  v.m_v.bstrVal = nullptr;
  return v;
}

// Clearing a by-reference VARIANT leaves what it points at alone, so the Variant never owns
// target.
Variant Variant::RefTo(VARIANT& target) {
  Variant v;
  v.m_v.vt = VT_BYREF | VT_VARIANT;
  v.m_v.pvarVal = &target;
  return v;
}

Variant Variant::Adopt(VARIANT& value) {
  Variant v;
  v.m_v = value;
  VariantInit(&value);
  return v;
}

// SafeArrayPutElement copies each VARIANT into the array, so the literals still own and free their
// own values.
Variant Variant::Array(std::initializer_list<Variant> elements) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, ULONG(elements.size()));
  LONG index = 0;
  for (const Variant& element : elements) {
    EXPECT_EQ(SafeArrayPutElement(array, &index, const_cast<VARIANT*>(&element.m_v)), S_OK);
    ++index;
  }
  Variant v;
  v.m_v.vt = VT_ARRAY | VT_VARIANT;
  v.m_v.parray = array;
  return v;
}

std::u16string Variant::Text() const {
  EXPECT_EQ(m_v.vt, VT_BSTR) << "expected a text";
  // After the recorded failure, an empty text or 0 lets the test go on.
  return m_v.vt == VT_BSTR ? std::u16string(BstrView(m_v.bstrVal)) : std::u16string();
}

LONG Variant::Int() const {
  EXPECT_EQ(m_v.vt, VT_I4) << "expected a 32-bit integer";
  return m_v.vt == VT_I4 ? m_v.lVal : 0;
}

void ErrorInfo::Free() {
  // A deferred fill-in completes the record before it is read or freed.
  if (m_info.pfnDeferredFillIn) m_info.pfnDeferredFillIn(&m_info);
  SysFreeString(m_info.bstrSource);
  SysFreeString(m_info.bstrDescription);
  SysFreeString(m_info.bstrHelpFile);
  m_info = EXCEPINFO{};
}

std::pair<HRESULT, DISPID> DispatchClient::IdOf(std::u16string_view name) const {
  // The copy adds the terminating null that GetIDsOfNames needs and a string_view may lack.
  const std::u16string copy(name);
  LPOLESTR names[] = {const_cast<LPOLESTR>(copy.c_str())};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = m_target->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return {hr, id};
}

std::pair<HRESULT, std::vector<DISPID>> DispatchClient::IdsOf(const std::vector<std::u16string>& names) const {
  std::vector<LPOLESTR> pointers;
  for (const std::u16string& name : names) pointers.push_back(const_cast<LPOLESTR>(name.c_str()));
  std::vector<DISPID> ids(names.size(), DISPID_UNKNOWN);
  const HRESULT hr =
      m_target->GetIDsOfNames(GUID_NULL, pointers.data(), UINT(names.size()), LOCALE_USER_DEFAULT, ids.data());
  return {hr, ids};
}

// For example, args (a, b, c) with a put value v give rgvarg [v, c, b, a] and namedIds
// [DISPID_PROPERTYPUT].
CallResult DispatchClient::Invoke(DISPID id, WORD flags, const std::vector<Variant>& args, const NamedArgs& named,
                                  bool withResult, bool withError) const {
  // rgvarg holds the named arguments first, then the positional ones last
  // to first; the callee may change them (by-reference), so they are copies.
  std::vector<VARIANT> rgvarg;
  std::vector<DISPID> namedIds;
  // keep owns the argument copies; rgvarg holds bitwise copies of the same VARIANTs, so only keep
  // frees them, after the call returns.
  std::vector<Variant> keep;
  keep.reserve(args.size() + named.size());
  for (const auto& [namedId, value] : named) {
    keep.push_back(value);
    namedIds.push_back(namedId);
  }
  for (auto it = args.rbegin(); it != args.rend(); ++it) keep.push_back(*it);
  for (Variant& value : keep) rgvarg.push_back(value.get());
  DISPPARAMS params{rgvarg.data(), namedIds.data(), UINT(rgvarg.size()), UINT(namedIds.size())};

  CallResult call;
  VARIANT result;
  VariantInit(&result);
  call.hr = m_target->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, withResult ? &result : nullptr,
                             withError ? call.error.get() : nullptr, nullptr);
  // The result is adopted even when the call failed or no result was passed; it is then still
  // VT_EMPTY.
  call.value = Variant::Adopt(result);
  return call;
}

CallResult DispatchClient::Call(std::u16string_view name, const std::vector<Variant>& args) const {
  const auto [hr, id] = IdOf(name);
  if (FAILED(hr)) {
    CallResult failed;
    failed.hr = hr;
    return failed;
  }
  // Both flags are set, since a script cannot tell obj.Name(args) as a method call from a property
  // get.
  return Invoke(id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

CallResult DispatchClient::Put(std::u16string_view name, const Variant& value, const std::vector<Variant>& args) const {
  const auto [hr, id] = IdOf(name);
  if (FAILED(hr)) {
    CallResult failed;
    failed.hr = hr;
    return failed;
  }
  return Invoke(id, DISPATCH_PROPERTYPUT, args, {{DISPID_PROPERTYPUT, value}});
}

CallResult DispatchClient::CallDefault(const std::vector<Variant>& args) const {
  return Invoke(DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args);
}

std::vector<Variant> Elements(const VARIANT& array) {
  std::vector<Variant> elements;
  EXPECT_EQ(array.vt, VT_ARRAY | VT_VARIANT) << "expected an array of VARIANT";
  if (array.vt != (VT_ARRAY | VT_VARIANT) || !array.parray) return elements;
  EXPECT_EQ(SafeArrayGetDim(array.parray), 1u);
  // With upper starting below lower, a failed bound query or an empty array gives no elements.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array.parray, 1, &lower);
  SafeArrayGetUBound(array.parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  for (LONG i = lower; i <= upper; ++i) {
    VARIANT element;
    VariantInit(&element);
    // SafeArrayGetElement copies the element, and Adopt makes the returned Variant its only owner.
    EXPECT_EQ(SafeArrayGetElement(array.parray, &i, &element), S_OK);
    elements.push_back(Variant::Adopt(element));
  }
  return elements;
}

std::vector<std::u16string> Texts(const VARIANT& array) {
  std::vector<std::u16string> texts;
  for (const Variant& element : Elements(array)) texts.push_back(element.Text());
  return texts;
}

std::vector<uint8_t> Bytes(const VARIANT& array) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(array.vt, VT_ARRAY | VT_UI1) << "expected a byte array";
  if (array.vt != (VT_ARRAY | VT_UI1) || !array.parray) return bytes;
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array.parray, 1, &lower);
  SafeArrayGetUBound(array.parray, 1, &upper);
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(array.parray, &data), S_OK);
  if (data && upper >= lower) {
    // The length is upper - lower + 1, e.g. bounds 0..3 give 4 bytes.
    bytes.resize(size_t(upper - lower + 1));
    std::memcpy(bytes.data(), data, bytes.size());
  }
  SafeArrayUnaccessData(array.parray);
  return bytes;
}

}  // namespace qorv::test
