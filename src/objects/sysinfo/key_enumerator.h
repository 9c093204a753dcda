// The enumerator _NewEnum returns: the names of the system facts from a
// position on. It does not copy the entries, so after an Update it goes on
// by position over the new order.
#pragma once

#include <mutex>

#include "automation/auto_object.h"
#include "objects/sysinfo/sys_info.h"

namespace qorv {

class CKeyEnumerator final : public CAutoObject, public IEnumVARIANT {
 public:
  CKeyEnumerator(CSysInfo* collection, ULONG position = 0);

  QORV_FORWARD_IUNKNOWN
  HRESULT Next(ULONG count, VARIANT* items, ULONG* fetched) override;
  HRESULT Skip(ULONG count) override;
  HRESULT Reset() override;
  HRESULT Clone(IEnumVARIANT** copy) override;

 protected:
  ~CKeyEnumerator() override = default;
  void* OwnInterface(REFIID iid) override;
  bool OffersDispatchProxy() const override { return false; }

 private:
  // Next, Skip and Reset move the position as one step each, so two
  // threads sharing an enumerator never see a name twice.
  std::mutex m_lock;
  ULONG m_position;
  ComPtr<CSysInfo> m_collection;
};

}  // namespace qorv
