// Type information built from a static member table per interface, with no
// type library behind it. Each dual interface's IDispatch hands name lookup
// and calls to its CTypeInfo, which calls the interface's dispatcher.
#pragma once

#include <atomic>
#include <string>

#include "automation/ref_counted.h"
#include "platform/com/interfaces.h"

namespace qorv {

// One member of an interface: its name as clients write it, its
// description, and the hash of its name (computed at registration).
struct MemberRecord {
  const char16_t* name;
  FUNCDESC desc;
  ULONG hash;
};

// The per-interface dispatcher: checks and converts the arguments, calls the
// member through the interface and converts the result. instance is the
// interface pointer the call came through.
using DispatchFn = HRESULT (*)(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);

// Permanent: the registry holds the first reference for the life of the
// program, so the count never reaches 0 and the object is never counted.
class CTypeInfo final : public CRefCounted<ITypeInfo, Lifetime::kPermanent> {
 public:
  CTypeInfo(REFIID iid, const char16_t* name, MemberRecord* members, UINT count, DispatchFn dispatcher);
  CTypeInfo(const CTypeInfo&) = delete;
  CTypeInfo& operator=(const CTypeInfo&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetTypeAttr(TYPEATTR** attr) override;
  HRESULT GetTypeComp(ITypeComp** comp) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** desc) override;
  HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) override;
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* error,
                 UINT* argError) override;
  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override;
  HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dllName, BSTR* name, WORD* ordinal) override;
  HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) override;
  HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) override;
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT GetMops(MEMBERID id, BSTR* mops) override;
  HRESULT GetContainingTypeLib(ITypeLib** lib, UINT* index) override;
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

  // Links the type information of a base interface; done once, by the
  // class that needs it.
  void SetBase(CTypeInfo* base) { m_base.store(base, std::memory_order_release); }
  CTypeInfo* Base() const { return m_base.load(std::memory_order_acquire); }

  const std::u16string& InterfaceName() const { return m_name; }
  REFIID InterfaceId() const { return m_attr.guid; }
  UINT MemberCount() const { return m_count; }
  const MemberRecord& Member(UINT index) const { return m_members[index]; }
  // The record of a member id with the wanted invoke kind (any kind for 0).
  const FUNCDESC* FindMember(MEMBERID id, int invkind = 0) const;

 private:
  MemberRecord* m_members;
  UINT m_count;
  std::u16string m_name;
  TYPEATTR m_attr{};
  DispatchFn m_dispatcher;
  std::atomic<CTypeInfo*> m_base{nullptr};
};

// The IDispatch members every dual interface shares, bound to its CTypeInfo.
HRESULT DualGetTypeInfoCount(UINT* count);
HRESULT DualGetTypeInfo(CTypeInfo& info, UINT index, ITypeInfo** out);
HRESULT DualGetIDsOfNames(CTypeInfo& info, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT DualInvoke(CTypeInfo& info, void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* error, UINT* argError);

// Defines the four IDispatch members of a class's dual interface.
#define QORV_DUAL_DISPATCH(Interface, TypeInfoExpr)                                                              \
  HRESULT GetTypeInfoCount(UINT* count) override { return DualGetTypeInfoCount(count); }                      \
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {                                            \
    return DualGetTypeInfo(TypeInfoExpr, index, info);                                                          \
  }                                                                                                             \
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {                      \
    return DualGetIDsOfNames(TypeInfoExpr, names, count, ids);                                                  \
  }                                                                                                             \
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* error,     \
                 UINT* argError) override {                                                                     \
    return DualInvoke(TypeInfoExpr, static_cast<Interface*>(this), id, flags, params, result, error, argError); \
  }

// Fails a member with a message: DISP_E_EXCEPTION, with the text in the
// error record of the call being executed on this thread (if any).
HRESULT RaiseError(const char16_t* text);
// The same with a code of the member's own in the record's scode, which a
// script sees as the error's number.
HRESULT RaiseError(HRESULT code, const char16_t* text);

}  // namespace qorv
