/*
 * Adapts an IDispatch::Invoke call to a member described by a FUNCDESC. Prepare, or PreparePut for
 * property puts, fills one ArgHolder per declared parameter; the holder either points at the
 * caller's VARIANT or owns a converted copy. Prepare also presets the result slot. After the
 * member runs, Finish clears the result on failure, and ForwardToResult can pass arguments on to
 * the default member of the object returned. The result goes into the caller's VARIANT, or into a
 * local one that the destructor clears.
 */
#include "automation/dispatch_call.h"

#include "platform/com/thread_context.h"

namespace qorv {
namespace {

// The empty text with its length prefix, for null strings.
struct StaticEmptyBstr {
  // The length prefix sits just before text, where a BSTR keeps its byte count, so
  // g_emptyBstr.text reads as an empty BSTR.
  uint32_t byteLength = 0;
  OLECHAR text[1] = {0};
};
StaticEmptyBstr g_emptyBstr;

bool HoldsResource(VARTYPE vt) {
  // Any type with the VT_ARRAY bit counts, whatever its element type.
  return vt == VT_BSTR || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_SAFEARRAY || (vt & VT_ARRAY);
}

}  // namespace

void ArgHolder::Clear() {
  if (HoldsResource(m_own.vt) && m_own.byref)
    VariantClear(&m_own);
  else {
    m_own.vt = VT_EMPTY;
    m_own.llVal = 0;
  }
  // Afterwards the holder reads its own slot again, not a caller's VARIANT.
  m_effective = &m_own;
}

VARIANT* Dereference(VARIANT* value) {
  while (value && value->vt == (VT_BYREF | VT_VARIANT) && value->pvarVal) value = value->pvarVal;
  return value;
}

bool IsMissing(const VARIANT& value) { return value.vt == VT_ERROR; }

CDispatchCall::CDispatchCall(WORD flags, DISPPARAMS* params, VARIANT* result)
    : m_flags(flags), m_params(params), m_result(result ? result : &m_localResult) {
  VariantInit(&m_localResult);
}

CDispatchCall::~CDispatchCall() { VariantClear(&m_localResult); }

BSTR CDispatchCall::Text(UINT index) {
  BSTR text = Arg(index).bstrVal;
  // A null BSTR is replaced with the static empty one, so members always get readable text.
  return text ? text : g_emptyBstr.text;
}

HRESULT CDispatchCall::PrepareOne(const ELEMDESC& param, VARIANT* given, ArgHolder& holder) {
  const VARTYPE declared = param.tdesc.vt;
  VARIANT* value = Dereference(given);
  // The value is null when the caller passed fewer positional arguments than were declared.
  if (!value || IsMissing(*value)) {
    const USHORT flags = param.paramdesc.wParamFlags;
    if (!(flags & PARAMFLAG_FOPT)) return DISP_E_PARAMNOTOPTIONAL;
    // The default is not copied; the holder points at the type description's own value.
    if ((flags & PARAMFLAG_FHASDEFAULT) && param.paramdesc.pparamdescex)
      holder.UseCaller(&param.paramdesc.pparamdescex->varDefaultValue);
    else {
      // With no default, the member sees VT_ERROR with DISP_E_PARAMNOTFOUND, the usual mark of an
      // omitted optional argument.
      VARIANT& missing = holder.Own();
      missing.vt = VT_ERROR;
      missing.scode = DISP_E_PARAMNOTFOUND;
    }
    return S_OK;
  }
  // An exact type match, or a VARIANT parameter, passes the caller's value through without a copy.
  if (declared == VT_VARIANT || value->vt == declared) {
    holder.UseCaller(value);
    return S_OK;
  }
  if (declared & VT_BYREF) return E_NOTIMPL;
  // Converts into the holder's own slot, with booleans to and from their word forms. A failed
  // conversion stops Prepare.
  return VariantChangeType(&holder.Own(), value, VARIANT_ALPHABOOL, declared);
}

void CDispatchCall::PrepareResult(const FUNCDESC& desc) {
  // A zero value keeps the slot clearable whatever the member does.
  *m_result = VARIANT{};
  const VARTYPE type = desc.elemdescFunc.tdesc.vt;
  // The result's type is preset to the declared return type; a VARIANT return leaves it empty.
  if (type != VT_EMPTY && type != VT_VOID && type != VT_VARIANT) m_result->vt = type;
}

HRESULT CDispatchCall::Prepare(const FUNCDESC& desc, bool testFlags, bool extraForwarded) {
  if (testFlags && !(m_flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) return DISP_E_MEMBERNOTFOUND;
  const UINT given = PositionalCount();
  const UINT declared = UINT(desc.cParams);
  // Extra arguments are allowed only when they will be forwarded. For example, with cArgs 3 and 2
  // declared, parameter 0 takes rgvarg[2] and parameter 1 takes rgvarg[1].
  if (given > declared && !extraForwarded) return DISP_E_BADPARAMCOUNT;
  for (UINT i = 0; i < declared; ++i) {
    // Positional arguments come last to first.
    VARIANT* value = i < given ? &m_params->rgvarg[m_params->cArgs - 1 - i] : nullptr;
    const HRESULT hr = PrepareOne(desc.lprgelemdescParam[i], value, m_args[i]);
    if (FAILED(hr)) return hr;
  }
  PrepareResult(desc);
  return S_OK;
}

HRESULT CDispatchCall::PreparePut(const FUNCDESC& desc) {
  if (!(m_flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))) return DISP_E_MEMBERNOTFOUND;
  if (PositionalCount() != 0) return DISP_E_BADPARAMCOUNT;
  // A put needs its value as the named DISPID_PROPERTYPUT argument, which is read from rgvarg[0].
  if (m_params->cNamedArgs == 0 || m_params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
    return DISP_E_PARAMNOTOPTIONAL;
  return PrepareOne(desc.lprgelemdescParam[0], &m_params->rgvarg[0], m_args[0]);
}

HRESULT CDispatchCall::Finish(HRESULT memberResult) {
  if (FAILED(memberResult)) VariantClear(m_result);
  return memberResult;
}

HRESULT CDispatchCall::ForwardToResult(Forwarding which) {
  if (which == Forwarding::kNone) return S_OK;
  DISPPARAMS forwarded = *m_params;
  // For kNamedArgs only the first cNamedArgs entries of rgvarg are passed on; any other value
  // passes all cArgs.
  if (which == Forwarding::kNamedArgs) forwarded.cArgs = forwarded.cNamedArgs;
  if (forwarded.cArgs == 0) return S_OK;
  VARIANT& result = Result();
  // Arguments can be forwarded only to an object. Any other result is cleared and the call fails
  // as a wrong argument count.
  if (result.vt != VT_DISPATCH) {
    VariantClear(&result);
    return DISP_E_BADPARAMCOUNT;
  }
  IDispatch* target = result.pdispVal;
  if (!target) {
    VariantClear(&result);
    return E_POINTER;
  }
  // The target's reference moves from the result to this call.
  result.vt = VT_EMPTY;
  result.pdispVal = nullptr;
  // The target is invoked on its default member, with the same flags and the current thread's
  // error record.
  const HRESULT hr = target->Invoke(DISPID_VALUE, GUID_NULL, LOCALE_USER_DEFAULT, m_flags, &forwarded, &result,
                                    CurrentThreadContext().pErrorRecord, nullptr);
  target->Release();
  return hr;
}

}  // namespace qorv
