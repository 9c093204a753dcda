/*
 * Forwards IDispatch calls to a target object that is held through its IUnknown identity, so the
 * proxy keeps the target alive for as long as it lives. Each IDispatch call asks the target for
 * IDispatch at that moment and returns E_NOTIMPL when there is no target or the target gives none.
 * The proxy answers a few interfaces itself and passes every other query to the target.
 */
#include "automation/dispatch_proxy.h"

namespace qorv {

CDispatchProxy::CDispatchProxy(IUnknown* target) {
  // Holding the identity instead of a fixed IDispatch pointer lets every later call query the
  // target again.
  target->QueryInterface(IID_IUnknown, m_target.PutVoid());
}

HRESULT CDispatchProxy::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IDispatchProxy || iid == IID_IDispatch) return Hand(static_cast<IDispatch*>(this), object);
  if (iid == IID_IUnknown || iid == IID_IObjectSafety) return Hand(static_cast<IObjectSafety*>(this), object);
  // Any other interface comes from the target itself, so a caller asking for it gets the target's
  // object rather than the proxy, and leaves the proxy through that pointer.
  return m_target ? m_target->QueryInterface(iid, object) : E_NOINTERFACE;
}

ComPtr<IDispatch> CDispatchProxy::TargetDispatch() const {
  ComPtr<IDispatch> dispatch;
  if (m_target) m_target->QueryInterface(IID_IDispatch, dispatch.PutVoid());
  return dispatch;
}

HRESULT CDispatchProxy::GetTypeInfoCount(UINT* count) {
  const ComPtr<IDispatch> target = TargetDispatch();
  return target ? target->GetTypeInfoCount(count) : E_NOTIMPL;
}

HRESULT CDispatchProxy::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  const ComPtr<IDispatch> target = TargetDispatch();
  return target ? target->GetTypeInfo(index, lcid, info) : E_NOTIMPL;
}

HRESULT CDispatchProxy::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
  const ComPtr<IDispatch> target = TargetDispatch();
  return target ? target->GetIDsOfNames(iid, names, count, lcid, ids) : E_NOTIMPL;
}

HRESULT CDispatchProxy::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* error, UINT* argError) {
  const ComPtr<IDispatch> target = TargetDispatch();
  return target ? target->Invoke(id, iid, lcid, flags, params, result, error, argError) : E_NOTIMPL;
}

}  // namespace qorv
