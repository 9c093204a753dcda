// Keeps one thread at a time inside a stream's guarded members without
// ever waiting: a second thread is refused at once with the busy error,
// while the owning thread may re-enter (a Read inside ReadText).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/hresult.h"

namespace qorv {

class CBusyGuard {
 public:
  // S_OK, or HRESULT_BUSY when another thread is inside (or the depth
  // count would wrap).
  HRESULT Acquire();
  void Release();

 private:
  std::atomic<uint64_t> m_owner{0};  // thread token, 0 when free
  std::atomic<int> m_busy{0};
  uint32_t m_depth = 0;  // touched only by the owner
};

// Holds the guard for a scope; test Ok() before touching guarded state.
class BusyScope {
 public:
  explicit BusyScope(CBusyGuard& guard) : m_guard(guard), m_result(guard.Acquire()) {}
  ~BusyScope() {
    if (SUCCEEDED(m_result)) m_guard.Release();
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

  HRESULT Result() const { return m_result; }
  bool Ok() const { return SUCCEEDED(m_result); }

 private:
  CBusyGuard& m_guard;
  HRESULT m_result;
};

}  // namespace qorv
