// The working state of one call inside an interface's dispatcher: argument
// count and flag checks, dereferencing, defaults for missing arguments,
// conversion to the declared types, the result slot, and the forwarding of
// unconsumed arguments to the result's default member.
#pragma once

#include "platform/com/interfaces.h"

namespace qorv {

// One argument or result: its own VARIANT for a converted copy, and the
// effective VARIANT (the caller's or that copy).
class ArgHolder {
 public:
  ArgHolder() { VariantInit(&m_own); }
  ~ArgHolder() { Clear(); }
  ArgHolder(const ArgHolder&) = delete;
  ArgHolder& operator=(const ArgHolder&) = delete;

  VARIANT& Value() { return *m_effective; }
  void UseCaller(VARIANT* value) { m_effective = value; }
  VARIANT& Own() {
    m_effective = &m_own;
    return m_own;
  }
  // Frees only what the own copy holds; plain values are just reset.
  void Clear();

 private:
  VARIANT m_own;
  VARIANT* m_effective = &m_own;
};

// Which arguments a member that returns a VARIANT passes on to the result.
enum class Forwarding { kNone, kNamedArgs, kAllArgs };

class CDispatchCall {
 public:
  static constexpr UINT kMaxParams = 12;

  CDispatchCall(WORD flags, DISPPARAMS* params, VARIANT* result);
  ~CDispatchCall();
  CDispatchCall(const CDispatchCall&) = delete;
  CDispatchCall& operator=(const CDispatchCall&) = delete;

  UINT PositionalCount() const { return m_params->cArgs - m_params->cNamedArgs; }

  // Checks and converts the positional arguments of a method or property
  // get and prepares the result slot. testFlags=false skips the flag test;
  // extraForwarded lets surplus arguments through for forwarding.
  HRESULT Prepare(const FUNCDESC& desc, bool testFlags = true, bool extraForwarded = false);
  // Checks a property put and converts its value (the named argument).
  HRESULT PreparePut(const FUNCDESC& desc);

  VARIANT& Arg(UINT index) { return m_args[index].Value(); }
  // A text argument; a null string reads as the empty text.
  BSTR Text(UINT index);
  // The value of a property put.
  VARIANT& PutValue() { return m_args[0].Value(); }

  VARIANT& Result() { return *m_result; }

  // The member's result; a failure leaves an empty result slot.
  HRESULT Finish(HRESULT memberResult);

  // Applies the arguments the member did not consume to its result: the
  // result must be an object, whose default member then takes them.
  HRESULT ForwardToResult(Forwarding which);

 private:
  HRESULT PrepareOne(const ELEMDESC& param, VARIANT* given, ArgHolder& holder);
  void PrepareResult(const FUNCDESC& desc);

  WORD m_flags;
  DISPPARAMS* m_params;
  VARIANT m_localResult;
  VARIANT* m_result;
  ArgHolder m_args[kMaxParams];
};

// Follows VT_BYREF|VT_VARIANT references to the VARIANT they end at.
VARIANT* Dereference(VARIANT* value);

// A VARIANT of the type VT_ERROR that stands for a missing argument.
bool IsMissing(const VARIANT& value);

}  // namespace qorv
