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
  // The flags of the last value read or write on this thread; they stay in
  // force after it (bit 1 objects at all, 2 any class, 4 back-references).
  WORD serialisationFlags = 0;
  // Owned by the variant serialisation while it runs; null otherwise.
  void* pSerialisation = nullptr;
};

ThreadContext& CurrentThreadContext();

UINT ThreadCodePage();
void SetThreadCodePage(UINT codePage);

// Switches the calling thread's code page for its lifetime. A scope of 0
// switches nothing, so the code page of an enclosing scope stays in force.
class CodePageScope {
 public:
  explicit CodePageScope(UINT codePage) : m_previous(ThreadCodePage()) {
    if (codePage != 0) SetThreadCodePage(codePage);
  }
  ~CodePageScope() { SetThreadCodePage(m_previous); }
  CodePageScope(const CodePageScope&) = delete;
  CodePageScope& operator=(const CodePageScope&) = delete;

 private:
  UINT m_previous;
};

}  // namespace qorv
