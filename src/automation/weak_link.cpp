/*
 * Forwards queries for interfaces other than its own to the owner under AutomationLock(), so the
 * owner cannot be detached midway; the link answers IUnknown and IWeakLink itself.
 */
#include "automation/weak_link.h"

#include <mutex>

#include "automation/auto_object.h"

namespace qorv {

CWeakLink::CWeakLink(CAutoObject* owner) : m_owner(owner) {}

HRESULT CWeakLink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IWeakLink) {
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
  }
  std::lock_guard<std::recursive_mutex> guard(AutomationLock());
  // A detached owner, or an AddRef that returns zero, yields E_NOINTERFACE; otherwise the
  // temporary reference holds the owner through the forwarded query.
  if (!m_owner || m_owner->AddRef() == 0) return E_NOINTERFACE;
  const HRESULT hr = m_owner->QueryInterface(iid, object);
  m_owner->Release();
  return hr;
}

// Finds nothing: clears a non-null out pointer and returns E_NOTIMPL.
HRESULT CWeakLink::FindInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOTIMPL;
}

}  // namespace qorv
