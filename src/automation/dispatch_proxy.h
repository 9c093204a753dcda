// An object that answers IDispatch on behalf of another, keeping it alive
// meanwhile. Each call asks the target for IDispatch afresh.
#pragma once

#include "automation/auto_object.h"

namespace qorv {

class CDispatchProxy : public CAutoObject, public IDispatch {
 public:
  // Takes a reference to the target's identity.
  explicit CDispatchProxy(IUnknown* target);

  // Its own IDispatch for IID_IDispatchProxy and IID_IDispatch, its identity
  // for IID_IUnknown and IID_IObjectSafety; the target answers the rest.
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return CAutoObject::AddRef(); }
  ULONG Release() override { return CAutoObject::Release(); }

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* error, UINT* argError) override;

 protected:
  ~CDispatchProxy() override = default;

 private:
  ComPtr<IDispatch> TargetDispatch() const;

  ComPtr<IUnknown> m_target;
};

}  // namespace qorv
