// The base of every automation object: identity and reference count, the
// interface lookup all classes share, IObjectSafety answers, in-process
// free-threaded marshaling, a weak link and dispatch proxies.
//
// The reference count is the runtime's one count (CRefCounted): born with one
// reference, deleted when Release brings it to 0, never revived from 0.
#pragma once

#include <mutex>

#include "automation/ref_counted.h"
#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"

namespace qorv {

// The program-wide lock of the automation layer: weak-link owners, their
// creation and the marshaling template. Re-entrant, because releasing an
// owner under it may run the owner's destructor, which takes it again.
std::recursive_mutex& AutomationLock();

class CWeakLink;

class CAutoObject : public CRefCounted<IObjectSafety> {
 public:
  CAutoObject();
  CAutoObject(const CAutoObject&) = delete;
  CAutoObject& operator=(const CAutoObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  HRESULT SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

  // The class's part of the lookup after the common identifiers: classes
  // answer their identity identifiers, then call this base version, which
  // answers IID_NativeObject, IID_IWeakLink and IID_IMarshal.
  virtual HRESULT FindInterface(REFIID iid, void** object);
  virtual bool IsAgile() const { return true; }

  // The object's identity, also its base-class pointer.
  IUnknown* Identity() { return this; }

 protected:
  // Objects end through Release only, never on the stack or by delete.
  ~CAutoObject() override;
  void LastReferenceGone() override;
  // The class's own interfaces (its dual interface for IID_IDispatch and its
  // own identifier, and any further ones), uncounted; null when none.
  virtual void* OwnInterface(REFIID iid);
  // Enumerators and proxies do not hand out proxies of themselves.
  virtual bool OffersDispatchProxy() const { return true; }
  // Counts the interface and stores it.
  HRESULT Hand(void* face, void** object);

 private:
  friend class CWeakLink;
  class CMarshalFace;

  HRESULT WeakLinkInterface(void** object);
  void DetachWeakLink();

  CMarshalFace* m_marshal;
  CWeakLink* m_weakLink = nullptr;  // one reference held; guarded by AutomationLock()
};

// Classes that add interfaces of their own inherit IUnknown once more per
// interface; this routes those slots to the object's one implementation.
#define QORV_FORWARD_IUNKNOWN_TO(Base)                                                         \
  HRESULT QueryInterface(REFIID iid, void** object) override {                              \
    return Base::QueryInterface(iid, object);                                               \
  }                                                                                         \
  ULONG AddRef() override { return Base::AddRef(); }                                        \
  ULONG Release() override { return Base::Release(); }

#define QORV_FORWARD_IUNKNOWN QORV_FORWARD_IUNKNOWN_TO(CAutoObject)

}  // namespace qorv
