/*
 * Checks that a Duktape heap can be created by creating one and destroying it at once.
 */
#include "script/engine/engine_probe.h"

#include <duktape.h>

namespace qorv::script {

bool ProbeScriptEngine() {
  duk_context* ctx = duk_create_heap_default();
  if (!ctx) return false;
  duk_destroy_heap(ctx);
  return true;
}

}  // namespace qorv::script
