// A link through which a component can reach an automation object without
// keeping it alive. Queries through the link succeed only while the owner
// still has references of its own.
#pragma once

#include "automation/ref_counted.h"
#include "platform/com/interfaces.h"

namespace qorv {

class CAutoObject;

class CWeakLink : public CRefCounted<IUnknown> {
 public:
  explicit CWeakLink(CAutoObject* owner);
  CWeakLink(const CWeakLink&) = delete;
  CWeakLink& operator=(const CWeakLink&) = delete;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  virtual HRESULT FindInterface(REFIID, void** object);

  // Called by the owner's destructor under AutomationLock().
  void DetachOwner() { m_owner = nullptr; }

 private:
  CAutoObject* m_owner;  // not counted; guarded by AutomationLock()
};

}  // namespace qorv
