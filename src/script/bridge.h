// The bridge between Duktape values and automation objects, shared by the
// files of the script host. Not for use outside src/script.
//
// Duktape reports errors with longjmp, which skips C++ destructors. So every
// function here that may throw into the engine (marked "may throw") keeps
// no object with a destructor alive across the throwing calls, and C++ code
// that owns resources reaches such functions only through duk_safe_call.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <duktape.h>

#include "platform/com/com_ptr.h"
#include "platform/com/interfaces.h"
#include "platform/com/variant_holder.h"

namespace qorv::script {

class CMemberKinds;

// Hidden keys (a leading 0xFF byte: scripts cannot write them).
inline constexpr const char* kKeyDispatch = "\xff" "qorvDispatch";  // IDispatch* of a wrapper's target
inline constexpr const char* kKeyUnknown = "\xff" "qorvUnknown";    // IUnknown* of an opaque wrapper
inline constexpr const char* kKeyTarget = "\xff" "qorvTarget";      // a member callable's wrapper target
inline constexpr const char* kKeyMemberId = "\xff" "qorvMemberId";
inline constexpr const char* kKeyEnumState = "\xff" "qorvEnumState";

// What the native functions of one heap share; the heap's user data.
struct BridgeState {
  CMemberKinds* kinds = nullptr;
  FILE* out = stdout;                          // where print writes
  std::function<void(int status)> exit;        // exit(n); none: unwind the script
  std::function<ComPtr<IDispatch>()> sysInfo;  // the SysInfo global, made on first use
  bool exitRequested = false;
  int exitStatus = 0;
};
BridgeState& StateOf(duk_context* ctx);

// Creates the proxy handler, the Enumerator prototype and the stash
// entries the conversions use. Call once per heap.
void InitBridge(duk_context* ctx);

// --- Wrappers (may throw only when the engine runs out of memory)
// Pushes a wrapper that holds a reference of its own on object.
void PushDispatch(duk_context* ctx, IDispatch* object);
// Pushes an opaque wrapper for an object that does not answer IDispatch.
void PushUnknown(duk_context* ctx, IUnknown* object);
// The object behind the value at idx, uncounted; null when it is no wrapper.
IDispatch* WrappedDispatch(duk_context* ctx, duk_idx_t idx);
IUnknown* WrappedUnknown(duk_context* ctx, duk_idx_t idx);

// --- Conversions (may throw)
// Keeps the built-in constructors the conversions use, so a script that
// replaces Date or Uint8Array does not change them. Call once per heap.
void InitConversions(duk_context* ctx);
// Writes the value at idx into *out (VT_EMPTY on entry); resources are
// stored into *out as soon as they exist, so the caller's VariantClear
// frees them even when a later step throws.
void JsToVariant(duk_context* ctx, duk_idx_t idx, VARIANT* out);
void PushVariant(duk_context* ctx, const VARIANT& value);

// --- Calls
// The outcome of one Invoke: the result, or the error a script sees.
struct CallOutcome {
  HRESULT hr = S_OK;
  CVariant result;
  HRESULT number = S_OK;      // the scode when the object gave one, else hr
  std::u16string message;     // the description, or a text for hr
  std::u16string source;
};

// Calls a member with the values on the stack at [first, first + count) as
// its arguments, in script order. On success pushes the result and returns
// true; on failure pushes the error to throw and returns false. Safe: it
// never throws itself.
bool CallMember(duk_context* ctx, IDispatch* object, DISPID id, WORD flags, duk_idx_t first, duk_idx_t count);

// Invoke without arguments, in C++ only (no engine calls).
void InvokeForResult(IDispatch* object, DISPID id, WORD flags, CallOutcome& outcome);

// Pushes an Error with number (signed), message, description and source.
void PushScriptError(duk_context* ctx, HRESULT number, std::u16string_view message, std::u16string_view source);
// The same, thrown (may throw, by definition).
[[noreturn]] void ThrowScriptError(duk_context* ctx, HRESULT number, const char* message);

// Runs fn(ctx, data) under duk_safe_call and leaves one value on the stack:
// its result or the error. True on success.
bool SafeRun(duk_context* ctx, duk_ret_t (*fn)(duk_context*, void*), void* data);

}  // namespace qorv::script
