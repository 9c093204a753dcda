/*
 * Runs JavaScript in one Duktape heap per CScriptHost. The constructor puts the member-kind cache
 * and the option callbacks into a BridgeState, which becomes the heap's user data. It then
 * installs the globals and any extra named objects inside a protected call; a failure there leaves
 * the host without a heap. Run compiles and calls each script protected, and turns an exit() or an
 * uncaught value into a ScriptResult.
 */
#include "script/script_host.h"

#include <cmath>
#include <cstdlib>

#include <duktape.h>

#include "platform/com/hresult.h"
#include "script/bridge.h"
#include "script/duk_text.h"
#include "script/hresult_text.h"
#include "script/member_kinds.h"
#include "script/script_globals.h"

namespace qorv::script {
namespace {

// Errors outside any protected call; the host makes every call protected,
// so this means the engine itself is broken.
void FatalError(void*, const char* message) {
  std::fprintf(stderr, "qorv-script: fatal engine error: %s\n", message ? message : "");
  std::abort();
}

struct SetupJob {
  const ScriptOptions* options;
};

duk_ret_t Setup(duk_context* ctx, void* data) {
  const ScriptOptions& options = *static_cast<SetupJob*>(data)->options;
  InstallGlobals(ctx, options.args, options.languages.Get());
  duk_push_global_object(ctx);
  // Extra objects are put after the standard globals, so an embedder's name such as print or Args
  // replaces the built-in one. A null object gives null.
  for (const auto& [name, object] : options.objects) {
    if (object) {
      PushDispatch(ctx, object.Get());
    } else {
      duk_push_null(ctx);
    }
    duk_put_prop_lstring(ctx, -2, name.data(), name.size());
  }
  duk_pop(ctx);
  return 0;
}

// What an uncaught value says, read on the stack first and into C++ text
// last, so a throwing getter on it cannot skip a destructor.
struct ErrorText {
  std::string file;
  long line = -1;
  std::string message;
  HRESULT number = E_FAIL;
};

duk_ret_t ReadErrorValue(duk_context* ctx, void* data) {
  auto* text = static_cast<ErrorText*>(data);
  // The uncaught value is the top of the stack as DescribeError found it.
  const duk_idx_t value = duk_get_top(ctx) - 1;
  if (!duk_is_object(ctx, value)) {
    duk_dup(ctx, value);
    duk_safe_to_string(ctx, -1);
    text->message = DukStringToUtf8(ctx, -1);
    return 0;
  }
  duk_get_prop_string(ctx, value, "fileName");
  if (duk_is_string(ctx, -1)) text->file = DukStringToUtf8(ctx, -1);
  duk_get_prop_string(ctx, value, "lineNumber");
  if (duk_is_number(ctx, -1)) text->line = static_cast<long>(duk_get_number(ctx, -1));
  duk_get_prop_string(ctx, value, "number");
  if (duk_is_number(ctx, -1)) {
    const double number = duk_get_number(ctx, -1);
    // The number goes through int64 and then uint32, so both -1 and 4294967295 become 0xFFFFFFFF.
    // NaN and infinity keep E_FAIL.
    if (std::isfinite(number)) text->number = static_cast<HRESULT>(static_cast<uint32_t>(static_cast<int64_t>(number)));
  }
  duk_get_prop_string(ctx, value, "name");
  duk_get_prop_string(ctx, value, "message");
  duk_safe_to_string(ctx, -2);
  duk_safe_to_string(ctx, -1);
  const std::string name = DukStringToUtf8(ctx, -2);
  const std::string message = DukStringToUtf8(ctx, -1);
  // Errors of the engine say what kind they are; the bridge's are plain.
  text->message = (name.empty() || name == "Error") ? message : message.empty() ? name : name + ": " + message;
  return 0;
}

std::string DescribeError(duk_context* ctx, const std::string& fileName) {
  ErrorText text;
  text.file = fileName;
  // If reading fails, the file name passed in still heads the line, with no line number.
  if (!SafeRun(ctx, ReadErrorValue, &text)) text.message = "(the error could not be read)";
  // Pops the uncaught value that the failed compile or call left on the stack.
  duk_pop(ctx);
  std::string line = text.file;
  if (text.line >= 0) line += ":" + std::to_string(text.line);
  return line + ": " + text.message + " (" + HResultHex(text.number) + ")";
}

}  // namespace

struct CScriptHost::State {
  CMemberKinds kinds;
  BridgeState bridge;
};

CScriptHost::CScriptHost(ScriptOptions options) : m_state(std::make_unique<State>()) {
  // The bridge points at its sibling cache inside the same State. State is destroyed only after
  // the destructor body has destroyed the heap, so neither outlives its users.
  m_state->bridge.kinds = &m_state->kinds;
  m_state->bridge.out = options.out;
  m_state->bridge.exit = std::move(options.exit);
  m_state->bridge.sysInfo = std::move(options.sysInfo);
  m_ctx = duk_create_heap(nullptr, nullptr, nullptr, &m_state->bridge, FatalError);
  if (!m_ctx) return;
  SetupJob job{&options};
  if (duk_safe_call(m_ctx, Setup, &job, 0, 1) != DUK_EXEC_SUCCESS) {
    duk_destroy_heap(m_ctx);
    m_ctx = nullptr;
    return;
  }
  // Pops Setup's single result value.
  duk_pop(m_ctx);
}

CScriptHost::~CScriptHost() {
  if (m_ctx) duk_destroy_heap(m_ctx);
}

ScriptResult CScriptHost::Run(std::string_view code, const std::string& fileName) {
  ScriptResult result;
  if (!m_ctx) {
    result.status = 1;
    result.error = fileName + ": the script engine could not be created (" + HResultHex(E_OUTOFMEMORY) + ")";
    return result;
  }
  BridgeState& bridge = m_state->bridge;
  // Cleared on each run, so an earlier exit() does not decide this run's status.
  bridge.exitRequested = false;
  duk_push_lstring(m_ctx, code.data(), code.size());
  duk_push_lstring(m_ctx, fileName.data(), fileName.size());
  // DUK_COMPILE_SHEBANG skips a first line starting with "#!". A syntax error skips the call and
  // is described like any uncaught error.
  duk_int_t rc = duk_pcompile(m_ctx, DUK_COMPILE_SHEBANG);
  if (rc == DUK_EXEC_SUCCESS) rc = duk_pcall(m_ctx, 0);
  if (bridge.exitRequested) {
    // exit() unwound the script; whatever a catch did afterwards, it ends here.
    result.status = bridge.exitStatus;
  } else if (rc != DUK_EXEC_SUCCESS) {
    result.status = 1;
    result.error = DescribeError(m_ctx, fileName);
  }
  // Empties the stack, including the return value of a successful run.
  duk_set_top(m_ctx, 0);
  return result;
}

}  // namespace qorv::script
