// The one reference count of the automation runtime. Objects are born with
// one reference (their creator's). AddRef never revives a count of 0, so a
// weak link cannot bring a dying object back. A counted object feeds the
// live-object counter the tests compare before and after; when its last
// reference goes, LastReferenceGone runs (by default: delete).
#pragma once

#include <atomic>

#include "platform/com/types.h"

namespace qorv {

// How many counted objects (automation objects, weak links, storage streams)
// are alive. Tests compare it before and after, so a leaked or over-released
// object fails them.
long LiveAutomationObjects();
void NoteObjectBorn();
void NoteObjectDied();

// kCounted: counted among the live objects and deleted at 0.
// kPermanent: neither; for the registry's type information, which lives as
// long as the program so that objects released at exit can still dispatch.
enum class Lifetime { kCounted, kPermanent };

template <class Interface, Lifetime kLifetime = Lifetime::kCounted>
class CRefCounted : public Interface {
 public:
  CRefCounted(const CRefCounted&) = delete;
  CRefCounted& operator=(const CRefCounted&) = delete;

  ULONG AddRef() override {
    ULONG count = m_refs.load(std::memory_order_relaxed);
    do {
      if (count == 0) return 0;  // never revive a dying object
    } while (!m_refs.compare_exchange_weak(count, count + 1, std::memory_order_relaxed));
    return count + 1;
  }

  ULONG Release() override {
    const ULONG count = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0 && kLifetime == Lifetime::kCounted) LastReferenceGone();
    return count;
  }

 protected:
  CRefCounted() {
    if constexpr (kLifetime == Lifetime::kCounted) NoteObjectBorn();
  }
  // Objects end through Release only, never on the stack or by delete.
  virtual ~CRefCounted() {
    if constexpr (kLifetime == Lifetime::kCounted) NoteObjectDied();
  }
  // Runs once, when Release brings the count to 0.
  virtual void LastReferenceGone() { delete this; }

 private:
  std::atomic<ULONG> m_refs{1};
};

}  // namespace qorv
