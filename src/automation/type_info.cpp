/*
 * Implements type information for dual interfaces from a static member table rather than a type
 * library. Name lookup first compares hashes, then confirms with a case-insensitive compare.
 * Lookups and calls that this interface cannot answer fall through to the linked base interface.
 * Invoke installs the caller's EXCEPINFO as the thread's error record so RaiseError, called inside
 * a member, can fill it; the record is then tidied and the previous one restored.
 */
#include "automation/type_info.h"

#include "platform/com/thread_context.h"
#include "platform/text_conversion.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

// Case-insensitive comparison of member names (ASCII letters only).
bool SameName(const char16_t* a, const char16_t* b) {
  // Stops at the shorter name, so a length difference shows as a terminator against a letter and
  // the final compare returns false.
  for (; *a && *b; ++a, ++b)
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
  return *a == *b;
}

void FreeBstr(BSTR& text) {
  SysFreeString(text);
  text = nullptr;
}

BSTR NewBstr(std::u16string_view text) { return SysAllocString(text); }

// Turns a Win32-facility failure into an exception with the system's text.
HRESULT DescribeWin32Failure(EXCEPINFO& error, HRESULT result, const std::u16string& source) {
  FreeBstr(error.bstrDescription);
  error.bstrDescription = NewBstr(ToWide(Win32ErrorText(HRESULT_CODE(result))));
  error.scode = result;
  // A source the member already set is kept; only an empty one gets the interface name.
  if (!error.bstrSource) error.bstrSource = NewBstr(source);
  return DISP_E_EXCEPTION;
}

}  // namespace

CTypeInfo::CTypeInfo(REFIID iid, const char16_t* name, MemberRecord* members, UINT count, DispatchFn dispatcher)
    : m_members(members), m_count(count), m_name(name), m_dispatcher(dispatcher) {
  // Hashes are computed once here, so name lookups can reject most members by hash before
  // comparing text.
  for (UINT i = 0; i < count; ++i) m_members[i].hash = LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, m_members[i].name);
  m_attr.guid = iid;
  m_attr.lcid = 0;
  m_attr.memidConstructor = -1;
  m_attr.memidDestructor = -1;
  m_attr.cbSizeInstance = 4;
  m_attr.typekind = TKIND_DISPATCH;
  // Every interface reports 256 functions whatever its member count.
  m_attr.cFuncs = 256;
  m_attr.cVars = 0;
  m_attr.cImplTypes = 1;
  m_attr.cbSizeVft = 28;
  m_attr.cbAlignment = 4;
  m_attr.wTypeFlags = TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FDUAL;
}

HRESULT CTypeInfo::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_ITypeInfo) return E_NOTIMPL;
  AddRef();
  *object = static_cast<ITypeInfo*>(this);
  return S_OK;
}

HRESULT CTypeInfo::GetTypeAttr(TYPEATTR** attr) {
  if (!attr) return E_POINTER;
  *attr = &m_attr;
  return S_OK;
}

HRESULT CTypeInfo::GetTypeComp(ITypeComp**) { return E_NOTIMPL; }

HRESULT CTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (!desc) return E_POINTER;
  if (index < m_count) {
    *desc = &m_members[index].desc;
    return S_OK;
  }
  CTypeInfo* base = Base();
  // Indexes past this interface's members continue into the base: with 5 members here, index 7
  // asks the base for its index 2.
  return base ? base->GetFuncDesc(index - m_count, desc) : DISP_E_MEMBERNOTFOUND;
}

HRESULT CTypeInfo::GetVarDesc(UINT, VARDESC**) { return E_NOTIMPL; }

HRESULT CTypeInfo::GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) {
  if (!names) return E_POINTER;
  if (maxNames < 1) return E_INVALIDARG;
  for (UINT i = 0; i < m_count; ++i) {
    if (m_members[i].desc.memid != id) continue;
    names[0] = SysAllocString(m_members[i].name);
    if (!names[0]) return E_OUTOFMEMORY;
    if (count) *count = 1;
    return S_OK;
  }
  CTypeInfo* base = Base();
  return base ? base->GetNames(id, names, maxNames, count) : DISP_E_MEMBERNOTFOUND;
}

HRESULT CTypeInfo::GetRefTypeOfImplType(UINT, HREFTYPE*) { return E_NOTIMPL; }
HRESULT CTypeInfo::GetImplTypeFlags(UINT, INT*) { return E_NOTIMPL; }

HRESULT CTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (count > 0 && (!names || !ids)) return E_POINTER;
  HRESULT result = S_OK;
  for (UINT n = 0; n < count; ++n) {
    // A null name is looked up as an empty one instead of being dereferenced.
    const char16_t* name = names[n] ? names[n] : u"";
    const ULONG hash = LHashValOfNameSys(SYS_WIN32, LOCALE_SYSTEM_DEFAULT, name);
    bool found = false;
    for (UINT i = 0; i < m_count && !found; ++i) {
      if (m_members[i].hash == hash && SameName(m_members[i].name, name)) {
        ids[n] = m_members[i].desc.memid;
        found = true;
      }
    }
    if (found) continue;
    // The base interface answers the names this one lacks, one by one, so
    // a name it resolves cannot hide an earlier unknown one, and a later
    // name of this interface cannot be reported unknown.
    CTypeInfo* base = Base();
    const HRESULT hr = base ? base->GetIDsOfNames(names + n, 1, ids + n) : DISP_E_UNKNOWNNAME;
    if (FAILED(hr)) {
      // An unknown name gets DISPID_UNKNOWN and the loop goes on, so every name that can be
      // resolved is still filled in; the last failure is returned.
      ids[n] = DISPID_UNKNOWN;
      result = hr;
    }
  }
  return result;
}

HRESULT CTypeInfo::Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* error, UINT* argError) {
  ThreadContext& context = CurrentThreadContext();
  // The previous record is saved so that a nested Invoke on the same thread gives the outer call's
  // record back when it ends.
  EXCEPINFO* const previousRecord = context.pErrorRecord;
  if (error) {
    *error = EXCEPINFO{};
    context.pErrorRecord = error;
  }
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Dispatchers always receive a DISPPARAMS, an empty one when the caller passed none.
  HRESULT hr = m_dispatcher(instance, id, flags, params ? params : &none, result);
  if (EXCEPINFO* record = context.pErrorRecord) {
    // Text left by a member whose result is not DISP_E_EXCEPTION is freed, so it cannot reach the
    // caller alongside a different result.
    if (hr != DISP_E_EXCEPTION) {
      FreeBstr(record->bstrDescription);
      FreeBstr(record->bstrHelpFile);
      FreeBstr(record->bstrSource);
    }
    // A Win32-facility result becomes DISP_E_EXCEPTION, with the system's message text and the
    // original code in scode.
    if (IsWin32Facility(hr))
      hr = DescribeWin32Failure(*record, hr, m_name);
    else if (hr == DISP_E_EXCEPTION && !record->bstrSource)
      record->bstrSource = NewBstr(m_name);
  }
  context.pErrorRecord = previousRecord;

  CTypeInfo* base = Base();
  // Only a member unknown here is retried on the base, through the object's own pointer for the
  // base interface. That pointer's reference is released after the call.
  if (hr != DISP_E_MEMBERNOTFOUND || !base) return hr;
  IUnknown* object = static_cast<IUnknown*>(instance);
  void* baseInterface = nullptr;
  if (FAILED(object->QueryInterface(base->InterfaceId(), &baseInterface))) return hr;
  hr = base->Invoke(baseInterface, id, flags, params, result, error, argError);
  static_cast<IUnknown*>(baseInterface)->Release();
  return hr;
}

HRESULT CTypeInfo::GetDocumentation(MEMBERID, BSTR* name, BSTR*, DWORD*, BSTR*) {
  if (name) *name = NewBstr(m_name);
  return S_OK;
}

HRESULT CTypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR*, BSTR*, WORD*) { return E_NOTIMPL; }
HRESULT CTypeInfo::GetRefTypeInfo(HREFTYPE, ITypeInfo**) { return E_NOTIMPL; }
HRESULT CTypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void**) { return E_NOTIMPL; }
HRESULT CTypeInfo::CreateInstance(IUnknown*, REFIID, void**) { return E_NOTIMPL; }
HRESULT CTypeInfo::GetMops(MEMBERID, BSTR*) { return E_NOTIMPL; }
HRESULT CTypeInfo::GetContainingTypeLib(ITypeLib**, UINT*) { return E_NOTIMPL; }

const FUNCDESC* CTypeInfo::FindMember(MEMBERID id, int invkind) const {
  for (UINT i = 0; i < m_count; ++i) {
    const FUNCDESC& desc = m_members[i].desc;
    // An invkind of 0 matches any kind. Otherwise any shared flag bit matches, which tells apart a
    // property get and a put that share one id.
    if (desc.memid == id && (invkind == 0 || (desc.invkind & invkind))) return &desc;
  }
  return nullptr;
}

HRESULT DualGetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT DualGetTypeInfo(CTypeInfo& info, UINT index, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Only index 0 exists, matching the count of 1 that DualGetTypeInfoCount reports.
  if (index != 0) return E_NOTIMPL;
  return info.QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(out));
}

HRESULT DualGetIDsOfNames(CTypeInfo& info, LPOLESTR* names, UINT count, DISPID* ids) {
  return info.GetIDsOfNames(names, count, ids);
}

HRESULT DualInvoke(CTypeInfo& info, void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* error, UINT* argError) {
  return info.Invoke(instance, id, flags, params, result, error, argError);
}

HRESULT RaiseError(const char16_t* text) {
  EXCEPINFO* record = CurrentThreadContext().pErrorRecord;
  // With no call in progress that installed a record, the failure still returns DISP_E_EXCEPTION,
  // but its text is lost.
  if (!record) return DISP_E_EXCEPTION;
  FreeBstr(record->bstrSource);
  FreeBstr(record->bstrDescription);
  FreeBstr(record->bstrHelpFile);
  record->wCode = 0x4005;
  if (text) record->bstrDescription = SysAllocString(text);
  return DISP_E_EXCEPTION;
}

HRESULT RaiseError(HRESULT code, const char16_t* text) {
  const HRESULT hr = RaiseError(text);
  if (EXCEPINFO* record = CurrentThreadContext().pErrorRecord) {
    // wCode is cleared because a record carries its error in either wCode or scode, not both.
    record->wCode = 0;
    record->scode = code;
  }
  return hr;
}

}  // namespace qorv
