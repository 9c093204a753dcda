// A client that holds only an IDispatch* and calls it the way a script
// engine does: names looked up with GetIDsOfNames, positional arguments
// stored last to first, the value of a property put as the named argument
// DISPID_PROPERTYPUT, a result VARIANT and an EXCEPINFO that it frees.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

namespace qorv::test {

// A VARIANT that owns its value; copies are deep (VariantCopy), so tests can
// build argument lists from literals.
class Variant {
 public:
  Variant() { VariantInit(&m_v); }
  Variant(int value);                // VT_I4
  Variant(short value);              // VT_I2
  Variant(double value);             // VT_R8
  Variant(bool value);               // VT_BOOL
  Variant(const char16_t* text);     // VT_BSTR
  Variant(std::u16string_view text); // VT_BSTR
  Variant(const std::u16string& text) : Variant(std::u16string_view(text)) {}
  Variant(IDispatch* object);        // VT_DISPATCH, with a reference of its own
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant other) noexcept;
  ~Variant() { VariantClear(&m_v); }

  // A missing argument, as script engines pass it (VT_ERROR).
  static Variant Missing();
  // A VT_BSTR whose string pointer is null.
  static Variant NullText();
  // VT_BYREF|VT_VARIANT pointing at target, which must outlive the copy.
  static Variant RefTo(VARIANT& target);
  // Takes over the value (the caller's VARIANT is left empty).
  static Variant Adopt(VARIANT& value);
  // A one-dimensional array of the elements (VT_ARRAY|VT_VARIANT).
  static Variant Array(std::initializer_list<Variant> elements);

  VARIANT& get() { return m_v; }
  const VARIANT& get() const { return m_v; }
  VARTYPE vt() const { return m_v.vt; }
  // The text of a VT_BSTR (empty for a null string); fails the test otherwise.
  std::u16string Text() const;
  LONG Int() const;

 private:
  VARIANT m_v;
};

// An EXCEPINFO whose strings are freed with it.
class ErrorInfo {
 public:
  ErrorInfo() : m_info{} {}
  ~ErrorInfo() { Free(); }
  ErrorInfo(ErrorInfo&& other) noexcept : m_info(std::exchange(other.m_info, EXCEPINFO{})) {}
  ErrorInfo& operator=(ErrorInfo&&) = delete;
  ErrorInfo(const ErrorInfo&) = delete;

  EXCEPINFO* get() { return &m_info; }
  const EXCEPINFO& info() const { return m_info; }
  std::u16string Source() const { return std::u16string(BstrView(m_info.bstrSource)); }
  std::u16string Description() const { return std::u16string(BstrView(m_info.bstrDescription)); }

 private:
  void Free();
  EXCEPINFO m_info;
};

struct CallResult {
  HRESULT hr = S_OK;
  Variant value;
  ErrorInfo error;
};

// Named arguments other than DISPID_PROPERTYPUT, for calls that pass them.
using NamedArgs = std::vector<std::pair<DISPID, Variant>>;

class DispatchClient {
 public:
  explicit DispatchClient(IDispatch* target) : m_target(target) {}

  IDispatch* target() const { return m_target.Get(); }

  // GetIDsOfNames for one name; DISPID_UNKNOWN with the failure.
  std::pair<HRESULT, DISPID> IdOf(std::u16string_view name) const;
  // GetIDsOfNames for several names in one call.
  std::pair<HRESULT, std::vector<DISPID>> IdsOf(const std::vector<std::u16string>& names) const;

  // The raw call: positional arguments in the order a script writes them.
  // withResult and withError say whether the client passes a result VARIANT
  // and an EXCEPINFO at all.
  CallResult Invoke(DISPID id, WORD flags, const std::vector<Variant>& args = {}, const NamedArgs& named = {},
                    bool withResult = true, bool withError = true) const;

  // obj.Name(args) as a script writes it: a method call or property get.
  CallResult Call(std::u16string_view name, const std::vector<Variant>& args = {}) const;
  // obj.Name(args) = value.
  CallResult Put(std::u16string_view name, const Variant& value, const std::vector<Variant>& args = {}) const;
  // obj(args): the default member.
  CallResult CallDefault(const std::vector<Variant>& args = {}) const;

 private:
  ComPtr<IDispatch> m_target;
};

// The elements of a one-dimensional VT_ARRAY|VT_VARIANT.
std::vector<Variant> Elements(const VARIANT& array);
// The texts of such an array's VT_BSTR elements.
std::vector<std::u16string> Texts(const VARIANT& array);
// The bytes of a VT_ARRAY|VT_UI1.
std::vector<uint8_t> Bytes(const VARIANT& array);

}  // namespace qorv::test
