// Automation objects as script values. A wrapper is a Proxy whose target is a
// native function holding the object's IDispatch (one reference, released by
// the target's finalizer). Its traps turn obj.Name into GetIDsOfNames and a
// property get or a member callable, obj.Name = v into a property put, and
// obj(args) into a call of the default member.
#include <vector>

#include "platform/unicode.h"
#include "script/bridge.h"
#include "script/duk_text.h"
#include "script/hresult_text.h"
#include "script/member_kinds.h"

namespace qorv::script {
namespace {

// Heap stash keys with the same leading 0xFF byte as the hidden keys. The proxy handler and the
// finalizer stored under them are shared by every wrapper on the heap.
const char* kStashHandler = "\xff" "qorvHandler";
const char* kStashFinalizer = "\xff" "qorvFinalizer";

// CallMember hands the data() of a std::vector<CVariant> to Invoke as the VARIANT array in
// DISPPARAMS. That only works while the two types have the same size.
static_assert(sizeof(CVariant) == sizeof(VARIANT), "an array of CVariant is an array of VARIANT");

// --- Invoke, in C++ only

HRESULT IdOfName(IDispatch* object, const std::u16string& name, DISPID& id) {
  // GetIDsOfNames takes a non-const LPOLESTR, so the name is copied into a buffer this call owns.
  std::u16string copy = name;
  LPOLESTR names[] = {copy.data()};
  return object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
}

void InvokeMember(IDispatch* object, DISPID id, WORD flags, VARIANT* args, UINT count, CallOutcome& outcome) {
  // A put passes one named argument, DISPID_PROPERTYPUT, for the new value at args[0], and it
  // passes no result pointer.
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{args, nullptr, count, 0};
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  if (put) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  EXCEPINFO error{};
  outcome.hr = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, put ? nullptr : &outcome.result,
                              &error, nullptr);
  // The deferred fill-in runs first because it supplies scode and the description. The number a
  // script sees is the object's scode when it raised DISP_E_EXCEPTION with one, else hr. An empty
  // description becomes the text for that number.
  if (FAILED(outcome.hr)) {
    if (outcome.hr == DISP_E_EXCEPTION && error.pfnDeferredFillIn) error.pfnDeferredFillIn(&error);
    outcome.number = (outcome.hr == DISP_E_EXCEPTION && error.scode != 0) ? error.scode : outcome.hr;
    outcome.message = std::u16string(BstrView(error.bstrDescription));
    if (outcome.message.empty()) outcome.message = Utf8ToUtf16(HResultText(outcome.number));
    outcome.source = std::u16string(BstrView(error.bstrSource));
  }
  // Runs on success too. EXCEPINFO starts zeroed, so fields the object never filled stay null.
  SysFreeString(error.bstrSource);
  SysFreeString(error.bstrDescription);
  SysFreeString(error.bstrHelpFile);
}

struct ConvertArgsJob {
  duk_idx_t first;
  duk_idx_t count;
  VARIANT* out;  // last argument first, as DISPPARAMS wants them
};

// Runs under SafeRun because JsToVariant may throw. Each VARIANT lives in CallMember's vector, so
// one stored before a throw is still freed. Example: count 3 with script arguments a, b, c gives
// out[2] = a, out[1] = b, out[0] = c.
duk_ret_t ConvertArgs(duk_context* ctx, void* data) {
  auto* job = static_cast<ConvertArgsJob*>(data);
  for (duk_idx_t i = 0; i < job->count; ++i) JsToVariant(ctx, job->first + i, &job->out[job->count - 1 - i]);
  return 0;
}

// PushVariant may throw, so this runs under SafeRun, which leaves either the pushed value or the
// error.
duk_ret_t PushResult(duk_context* ctx, void* data) {
  PushVariant(ctx, *static_cast<const VARIANT*>(data));
  return 1;
}

// --- Wrappers

// Called as a constructor through the proxy (no construct trap).
duk_ret_t TargetCall(duk_context*) { return DUK_RET_TYPE_ERROR; }

// Finalizer for both wrapper kinds; index 0 is the object being finalized. The key is deleted
// before Release, so a later run on the same object finds no pointer and releases nothing.
duk_ret_t ReleaseWrapped(duk_context* ctx) {
  for (const char* key : {kKeyDispatch, kKeyUnknown}) {
    duk_get_prop_string(ctx, 0, key);
    auto* object = static_cast<IUnknown*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    if (object) {
      duk_del_prop_string(ctx, 0, key);
      object->Release();
    }
  }
  return 0;
}

// Expects the new object on top. It fetches the shared finalizer, drops the stash and sets the
// finalizer on the object, so the stack ends as it began.
void SetStashedFinalizer(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kStashFinalizer);
  duk_remove(ctx, -2);
  duk_set_finalizer(ctx, -2);
}

// A non-object, or an object without the key, gives null, so any other value reads as "no
// wrapper".
void* HiddenPointer(duk_context* ctx, duk_idx_t idx, const char* key) {
  if (!duk_is_object(ctx, idx)) return nullptr;
  duk_get_prop_string(ctx, idx, key);
  void* pointer = duk_get_pointer(ctx, -1);
  duk_pop(ctx);
  return pointer;
}

// "[object ISysInfo]" for a wrapper.
duk_ret_t ObjectToString(duk_context* ctx) {
  duk_push_this(ctx);
  IDispatch* object = WrappedDispatch(ctx, -1);
  // An empty interface name falls back to "[object Object]".
  const std::u16string name = object ? StateOf(ctx).kinds->InterfaceName(object) : std::u16string();
  PushUtf16(ctx, u"[object " + (name.empty() ? std::u16string(u"Object") : name) + u"]");
  return 1;
}

// Reads the member that a callable stands for and calls it with the values
// at [0, count) of the stack.
bool CallFromCallable(duk_context* ctx, duk_idx_t callable, WORD flags, duk_idx_t count) {
  // Normalized because the property reads below push values, and these would shift a relative
  // index such as -1.
  callable = duk_normalize_index(ctx, callable);
  duk_get_prop_string(ctx, callable, kKeyTarget);
  IDispatch* object = WrappedDispatch(ctx, -1);
  duk_get_prop_string(ctx, callable, kKeyMemberId);
  // Target and id stay on the stack above the arguments. CallMember reads the arguments by
  // absolute index from 0, so they do not get in the way.
  const DISPID id = duk_get_int(ctx, -1);
  if (!object) {
    PushScriptError(ctx, DISP_E_TYPEMISMATCH, u"This function belongs to no automation object.", u"");
    return false;
  }
  return CallMember(ctx, object, id, flags, 0, count);
}

duk_ret_t MemberCall(duk_context* ctx) {
  // The count is taken before the current function is pushed, so the arguments are exactly [0,
  // count).
  const duk_idx_t count = duk_get_top(ctx);
  duk_push_current_function(ctx);
  // With both flags, obj.Name(args) works whether Name is a method or a property that takes
  // parameters.
  return CallFromCallable(ctx, -1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, count) ? 1 : duk_throw(ctx);
}

// valueOf and toString of a callable for an object without type
// information: the property's value.
duk_ret_t MemberValueOf(duk_context* ctx) {
  // Any arguments are dropped so that the callable sits at index 0 and the get runs with none.
  duk_set_top(ctx, 0);
  duk_push_this(ctx);
  return CallFromCallable(ctx, 0, DISPATCH_PROPERTYGET, 0) ? 1 : duk_throw(ctx);
}

duk_ret_t MemberToString(duk_context* ctx) {
  duk_set_top(ctx, 0);
  duk_push_this(ctx);
  if (!CallFromCallable(ctx, 0, DISPATCH_PROPERTYGET, 0)) return duk_throw(ctx);
  // The property's value is turned into text, so "" + obj.Name shows the value and not the
  // function.
  duk_to_string(ctx, -1);
  return 1;
}

// The callable holds the wrapper (at index target) and the DISPID rather than the raw pointer.
// That keeps the wrapper, and so its reference, alive for as long as the callable exists.
void PushMemberCallable(duk_context* ctx, duk_idx_t target, DISPID id, bool untyped) {
  duk_push_c_function(ctx, MemberCall, DUK_VARARGS);
  duk_dup(ctx, target);
  duk_put_prop_string(ctx, -2, kKeyTarget);
  duk_push_int(ctx, id);
  duk_put_prop_string(ctx, -2, kKeyMemberId);
  // Without type information a property cannot be told from a method. The callable then also reads
  // as the property's value when it is used as a value.
  if (untyped) {
    duk_push_c_function(ctx, MemberValueOf, 0);
    duk_put_prop_string(ctx, -2, "valueOf");
    duk_push_c_function(ctx, MemberToString, 0);
    duk_put_prop_string(ctx, -2, "toString");
  }
}

// A name the object does not know. The few names the engine itself asks for
// when it turns an object into text are answered instead of failing.
bool AnswerUnknownName(duk_context* ctx, HRESULT hr, const std::u16string& name) {
  // Like the other paths of GetMember, it returns true with a value pushed or false with an error
  // pushed. Because valueOf and toJSON come back undefined, the engine treats them as absent and
  // does not throw.
  if (name == u"toString") {
    duk_push_c_function(ctx, ObjectToString, 0);
    return true;
  }
  if (name == u"valueOf" || name == u"toJSON") {
    duk_push_undefined(ctx);
    return true;
  }
  PushScriptError(ctx, hr, u"Unknown name: " + name, u"");
  return false;
}

// get trap: (target, key, receiver)
bool GetMember(duk_context* ctx) {
  // TrapGet only calls this for a string key on a wrapper, so object is non-null.
  IDispatch* object = WrappedDispatch(ctx, 0);
  const std::u16string name = DukStringToUtf16(ctx, 1);
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOfName(object, name, id);
  if (FAILED(hr)) return AnswerUnknownName(ctx, hr, name);
  const MemberUse use = StateOf(ctx).kinds->Of(object, id);
  // kReadNow members are read at once. Every other kind yields a callable.
  if (use == MemberUse::kReadNow) return CallMember(ctx, object, id, DISPATCH_PROPERTYGET, 0, 0);
  PushMemberCallable(ctx, 0, id, use == MemberUse::kUntyped);
  return true;
}

duk_ret_t TrapGet(duk_context* ctx) {
  // Other keys and non-wrapper targets fall through to an ordinary lookup on the target, which
  // never reaches GetIDsOfNames.
  if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1) || !WrappedDispatch(ctx, 0)) {
    duk_dup(ctx, 1);
    duk_get_prop(ctx, 0);
    return 1;
  }
  return GetMember(ctx) ? 1 : duk_throw(ctx);
}

// set trap: (target, key, value, receiver)
bool SetMember(duk_context* ctx) {
  IDispatch* object = WrappedDispatch(ctx, 0);
  const std::u16string name = DukStringToUtf16(ctx, 1);
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOfName(object, name, id);
  if (FAILED(hr)) {
    PushScriptError(ctx, hr, u"Unknown name: " + name, u"");
    return false;
  }
  // The value at trap index 2 becomes the single argument, and the put flags make InvokeMember
  // name it DISPID_PROPERTYPUT.
  return CallMember(ctx, object, id, DISPATCH_PROPERTYPUT, 2, 1);
}

duk_ret_t TrapSet(duk_context* ctx) {
  if (!duk_is_string(ctx, 1) || duk_is_symbol(ctx, 1) || !WrappedDispatch(ctx, 0)) {
    duk_dup(ctx, 1);
    duk_dup(ctx, 2);
    duk_put_prop(ctx, 0);
  } else if (!SetMember(ctx)) {
    return duk_throw(ctx);
  }
  // A set trap must report true, or an assignment in strict mode raises a TypeError.
  duk_push_true(ctx);
  return 1;
}

// apply trap: (target, this, arguments array)
duk_ret_t TrapApply(duk_context* ctx) {
  // The array's elements are pushed after the three trap arguments, so they sit at [3, 3 + count).
  // The stack is grown first to hold them plus some headroom.
  const duk_size_t count = duk_get_length(ctx, 2);
  duk_require_stack(ctx, static_cast<duk_idx_t>(count) + 8);
  for (duk_size_t i = 0; i < count; ++i) duk_get_prop_index(ctx, 2, static_cast<duk_uarridx_t>(i));
  IDispatch* object = WrappedDispatch(ctx, 0);
  // Calling the wrapper itself calls the default member, DISPID_VALUE.
  const bool ok =
      CallMember(ctx, object, DISPID_VALUE, DISPATCH_METHOD | DISPATCH_PROPERTYGET, 3, static_cast<duk_idx_t>(count));
  return ok ? 1 : duk_throw(ctx);
}

}  // namespace

// The BridgeState is the heap's memory-function user data, so the heap must have been created with
// it. Any native function can then reach it from ctx alone.
BridgeState& StateOf(duk_context* ctx) {
  duk_memory_functions functions{};
  duk_get_memory_functions(ctx, &functions);
  return *static_cast<BridgeState*>(functions.udata);
}

// The handler with its get, set and apply traps and the shared finalizer go into the stash once,
// and every wrapper reuses them. InitBridge ends by running InitConversions.
void InitBridge(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_push_object(ctx);
  duk_push_c_function(ctx, TrapGet, 3);
  duk_put_prop_string(ctx, -2, "get");
  duk_push_c_function(ctx, TrapSet, 4);
  duk_put_prop_string(ctx, -2, "set");
  duk_push_c_function(ctx, TrapApply, 3);
  duk_put_prop_string(ctx, -2, "apply");
  duk_put_prop_string(ctx, -2, kStashHandler);
  duk_push_c_function(ctx, ReleaseWrapped, 2);
  duk_put_prop_string(ctx, -2, kStashFinalizer);
  duk_pop(ctx);
  InitConversions(ctx);
}

// The target is a native function because a proxy is callable only when its target is, and the
// apply trap depends on that. The AddRef here is balanced by the Release in the finalizer.
// duk_push_proxy replaces the target and the handler with the proxy.
void PushDispatch(duk_context* ctx, IDispatch* object) {
  duk_push_c_function(ctx, TargetCall, DUK_VARARGS);
  SetStashedFinalizer(ctx);
  object->AddRef();
  duk_push_pointer(ctx, object);
  duk_put_prop_string(ctx, -2, kKeyDispatch);
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kStashHandler);
  duk_remove(ctx, -2);
  duk_push_proxy(ctx, 0);
}

// A plain object without a proxy, so scripts can hold it and pass it back but reach no members.
void PushUnknown(duk_context* ctx, IUnknown* object) {
  duk_push_object(ctx);
  SetStashedFinalizer(ctx);
  object->AddRef();
  duk_push_pointer(ctx, object);
  duk_put_prop_string(ctx, -2, kKeyUnknown);
}

IDispatch* WrappedDispatch(duk_context* ctx, duk_idx_t idx) {
  return static_cast<IDispatch*>(HiddenPointer(ctx, idx, kKeyDispatch));
}

IUnknown* WrappedUnknown(duk_context* ctx, duk_idx_t idx) {
  return static_cast<IUnknown*>(HiddenPointer(ctx, idx, kKeyUnknown));
}

// Leaves exactly one value pushed: the result on success, the error on failure. keep holds a
// reference of its own while the arguments convert and Invoke runs, so the object outlives a
// wrapper finalized meanwhile.
bool CallMember(duk_context* ctx, IDispatch* object, DISPID id, WORD flags, duk_idx_t first, duk_idx_t count) {
  if (!object) {
    PushScriptError(ctx, E_POINTER, u"The automation object is gone.", u"");
    return false;
  }
  const ComPtr<IDispatch> keep(object);
  std::vector<CVariant> args(static_cast<size_t>(count));
  ConvertArgsJob job{duk_normalize_index(ctx, first), count, args.data()};
  // On failure SafeRun has left the error, and the vector frees the variants stored so far. On
  // success SafeRun leaves one value, undefined, which is popped. With count 0 nothing runs.
  if (count > 0 && !SafeRun(ctx, ConvertArgs, &job)) return false;
  if (count > 0) duk_pop(ctx);
  CallOutcome outcome;
  InvokeMember(object, id, flags, args.data(), static_cast<UINT>(count), outcome);
  args.clear();
  if (FAILED(outcome.hr)) {
    PushScriptError(ctx, outcome.number, outcome.message, outcome.source);
    return false;
  }
  // Pushing runs under SafeRun, so if it throws, the error is left instead and outcome is still
  // destroyed.
  return SafeRun(ctx, PushResult, static_cast<VARIANT*>(&outcome.result));
}

void InvokeForResult(IDispatch* object, DISPID id, WORD flags, CallOutcome& outcome) {
  InvokeMember(object, id, flags, nullptr, 0, outcome);
}

void PushScriptError(duk_context* ctx, HRESULT number, std::u16string_view message, std::u16string_view source) {
  // The raw call takes only a C format string, so it gets an empty message that the UTF-16 text
  // then overwrites. The number is pushed as an int, so a failure HRESULT shows as negative.
  duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s", "");
  PushUtf16(ctx, message);
  duk_put_prop_string(ctx, -2, "message");
  PushUtf16(ctx, message);
  duk_put_prop_string(ctx, -2, "description");
  duk_push_int(ctx, number);
  duk_put_prop_string(ctx, -2, "number");
  PushUtf16(ctx, source);
  duk_put_prop_string(ctx, -2, "source");
}

void ThrowScriptError(duk_context* ctx, HRESULT number, const char* message) {
  // "%s" stops a '%' inside message from being read as a format directive.
  duk_push_error_object_raw(ctx, DUK_ERR_ERROR, nullptr, 0, "%s", message);
  duk_push_string(ctx, message);
  duk_put_prop_string(ctx, -2, "description");
  duk_push_int(ctx, number);
  duk_put_prop_string(ctx, -2, "number");
  duk_push_string(ctx, "");
  duk_put_prop_string(ctx, -2, "source");
  duk_throw_raw(ctx);
  __builtin_unreachable();  // duk_throw_raw does not return
}

bool SafeRun(duk_context* ctx, duk_ret_t (*fn)(duk_context*, void*), void* data) {
  // With no arguments and one return value, exactly one value is left, whether fn succeeds or
  // fails.
  return duk_safe_call(ctx, fn, data, 0, 1) == DUK_EXEC_SUCCESS;
}

}  // namespace qorv::script
