#include "automation/weak_link.h"

#include <mutex>

#include "automation/auto_object.h"

namespace qorv {

void NoteObjectBorn();
void NoteObjectDied();

CWeakLink::CWeakLink(CAutoObject* owner) : m_owner(owner) { NoteObjectBorn(); }

CWeakLink::~CWeakLink() { NoteObjectDied(); }

HRESULT CWeakLink::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid == IID_IUnknown || iid == IID_IWeakLink) {
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
  }
  std::lock_guard<std::recursive_mutex> guard(AutomationLock());
  if (!m_owner || m_owner->AddRef() == 0) return E_NOINTERFACE;
  const HRESULT hr = m_owner->QueryInterface(iid, object);
  m_owner->Release();
  return hr;
}

ULONG CWeakLink::AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CWeakLink::Release() {
  const ULONG count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) delete this;
  return count;
}

HRESULT CWeakLink::FindInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOTIMPL;
}

}  // namespace qorv
