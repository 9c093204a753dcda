/*
 * Gives each thread its own ThreadContext, zeroed on first use, and reads or sets that thread's
 * code page.
 */
#include "platform/com/thread_context.h"

namespace qorv {

ThreadContext& CurrentThreadContext() {
  thread_local ThreadContext context;
  return context;
}

UINT ThreadCodePage() { return CurrentThreadContext().codePage; }
void SetThreadCodePage(UINT codePage) { CurrentThreadContext().codePage = codePage; }

}  // namespace qorv
