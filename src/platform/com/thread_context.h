// The per-thread record of the automation layer: the error record of the
// call being executed, the thread's conversion code page and the state of a
// running serialisation. Zero at thread start.
#pragma once

#include "platform/com/types.h"

namespace qorv {

struct EXCEPINFO;

struct ThreadContext {
  EXCEPINFO* pErrorRecord = nullptr;
  // 0 is the system's 8-bit code page, which is UTF-8 on Linux.
  UINT codePage = 0;
  // Owned by the variant serialisation while it runs; null otherwise.
  void* pSerialisation = nullptr;
};

ThreadContext& CurrentThreadContext();

UINT ThreadCodePage();
void SetThreadCodePage(UINT codePage);

// Switches the calling thread's code page for its lifetime.
class CodePageScope {
 public:
  explicit CodePageScope(UINT codePage) : m_previous(ThreadCodePage()) { SetThreadCodePage(codePage); }
  ~CodePageScope() { SetThreadCodePage(m_previous); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  UINT m_previous;
};

}  // namespace qorv
