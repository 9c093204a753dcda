// Owning holders for VARIANT and BSTR: the value is released when the
// holder goes out of scope, so early returns cannot leak it.
#pragma once

#include <string_view>
#include <utility>

#include "platform/com/variant.h"

namespace qorv {

// A VARIANT that clears itself. It is a VARIANT, so &holder passes
// wherever a VARIANT* is expected.
class CVariant : public VARIANT {
 public:
  CVariant() { VariantInit(this); }
  ~CVariant() { VariantClear(this); }
  CVariant(const CVariant&) = delete;
  CVariant& operator=(const CVariant&) = delete;

  // Takes over the value of v, leaving v empty.
  void Attach(VARIANT* v) {
    VariantClear(this);
    *static_cast<VARIANT*>(this) = *v;
    VariantInit(v);
  }
  // Hands the value to the caller, leaving this empty.
  VARIANT Detach() {
    VARIANT v = *this;
    VariantInit(this);
    return v;
  }
};

// An owned BSTR.
class CBstr {
 public:
  CBstr() = default;
  explicit CBstr(std::u16string_view text) : m_bstr(SysAllocString(text)) {}
  ~CBstr() { SysFreeString(m_bstr); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;
  CBstr(CBstr&& other) noexcept : m_bstr(std::exchange(other.m_bstr, nullptr)) {}
  CBstr& operator=(CBstr&& other) noexcept {
    if (this != &other) Attach(std::exchange(other.m_bstr, nullptr));
    return *this;
  }

  BSTR get() const { return m_bstr; }
  std::u16string_view view() const { return BstrView(m_bstr); }
  // For out-parameters: frees the current string first.
  BSTR* out() {
    Attach(nullptr);
    return &m_bstr;
  }
  void Attach(BSTR bstr) {
    SysFreeString(m_bstr);
    m_bstr = bstr;
  }
  BSTR Detach() { return std::exchange(m_bstr, nullptr); }

 private:
  BSTR m_bstr = nullptr;
};

}  // namespace qorv
