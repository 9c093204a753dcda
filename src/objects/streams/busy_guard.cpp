#include "objects/streams/busy_guard.h"

namespace qorv {
namespace {

// A token per thread that is never 0 and never reused while the process runs.
uint64_t ThreadToken() {
  static std::atomic<uint64_t> next{1};
  thread_local const uint64_t token = next.fetch_add(1, std::memory_order_relaxed);
  return token;
}

}  // namespace

HRESULT CBusyGuard::Acquire() {
  const uint64_t me = ThreadToken();
  if (m_owner.load(std::memory_order_acquire) != me) {
    if (m_busy.exchange(1, std::memory_order_acq_rel) == 1) return HRESULT_BUSY;
    m_owner.store(me, std::memory_order_release);
  }
  if (++m_depth == 0) {
    --m_depth;
    return HRESULT_BUSY;
  }
  return S_OK;
}

void CBusyGuard::Release() {
  if (--m_depth == 0) {
    m_owner.store(0, std::memory_order_release);
    m_busy.store(0, std::memory_order_release);
  }
}

}  // namespace qorv
