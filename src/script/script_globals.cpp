// The globals every script sees: print, exit, Args, Languages, SysInfo,
// CreateObject and Enumerator.
#include "script/script_globals.h"

#include <cerrno>
#include <string>

#include "objects/hresult_from.h"
#include "platform/com/hresult.h"
#include "platform/system_text.h"
#include "platform/unicode.h"
#include "script/bridge.h"
#include "script/duk_text.h"
#include "script/hresult_text.h"
#include "script/prog_ids.h"

namespace qorv::script {
namespace {

// These are heap-stash keys for the Enumerator prototype, the cached SysInfo wrapper and the
// object exit() throws. Keeping these in the stash means every use finds the same value.
const char* kStashEnumProto = "\xff" "qorvEnumeratorPrototype";
const char* kStashSysInfo = "\xff" "qorvSysInfo";
const char* kStashExit = "\xff" "qorvExit";

// --- print

bool WriteLine(duk_context* ctx) {
  // Expects the joined line on top of the stack. On failure it leaves the error value there for
  // the caller to throw.
  std::string line = DukStringToUtf8(ctx, -1);
  line += '\n';
  FILE* out = StateOf(ctx).out;
  // Flushing after each line makes a closed reader fail this print call rather than a later one.
  if (std::fwrite(line.data(), 1, line.size(), out) == line.size() && std::fflush(out) == 0) return true;
  const int err = errno;
  // The stream's error flag is cleared so that a script that catches the error can print again.
  std::clearerr(out);
  const std::string message = "Cannot write to standard output: " + SystemText(err);
  // A reader that went away is the Win32 "pipe has been ended" (109).
  const HRESULT number = err == EPIPE ? HResultFromWin32(kErrorBrokenPipe) : HResultFromErrno(err);
  PushScriptError(ctx, number, Utf8ToUtf16(message), u"");
  return false;
}

duk_ret_t Print(duk_context* ctx) {
  const duk_idx_t count = duk_get_top(ctx);
  // Each argument is converted to a string in place, then the separator is inserted beneath them
  // for duk_join. So print("a", 1) writes "a 1" and a newline, and print() writes an empty line.
  for (duk_idx_t i = 0; i < count; ++i) duk_to_string(ctx, i);
  duk_push_string(ctx, " ");
  duk_insert(ctx, 0);
  duk_join(ctx, count);
  return WriteLine(ctx) ? 0 : duk_throw(ctx);
}

// --- exit

duk_ret_t Exit(duk_context* ctx) {
  // exit() with no argument gives 0. Other values go through ToInt32, so exit(3.9) gives 3 and
  // exit("x") gives 0.
  const int status = duk_is_undefined(ctx, 0) ? 0 : static_cast<int>(duk_to_int32(ctx, 0));
  BridgeState& state = StateOf(ctx);
  // The flags are set before the handler runs, so Run still reports the status when a handler
  // returns instead of ending the process.
  state.exitRequested = true;
  state.exitStatus = status;
  if (state.exit) state.exit(status);
  // Without a handler (an embedding host, the tests) the script unwinds.
  duk_push_heap_stash(ctx);
  // Throws the single stashed sentinel object. Run recognises the exit by exitRequested, not by
  // the thrown value.
  duk_get_prop_string(ctx, -1, kStashExit);
  return duk_throw(ctx);
}

// --- CreateObject

bool CreateObject(duk_context* ctx) {
  const std::u16string progId = DukStringToUtf16(ctx, 0);
  ComPtr<IDispatch> object;
  const HRESULT hr = CreateObjectByProgId(progId, object);
  if (FAILED(hr)) {
    // For an unregistered ProgID the message names the ProgID. Other failures give the HRESULT's
    // text with the ProgID in parentheses.
    const std::u16string text = hr == REGDB_E_CLASSNOTREG ? u"Class not registered: " + progId
                                                          : Utf8ToUtf16(HResultText(hr)) + u" (" + progId + u")";
    PushScriptError(ctx, hr, text, u"");
    return false;
  }
  PushDispatch(ctx, object.Get());
  return true;
}

duk_ret_t CreateObjectEntry(duk_context* ctx) {
  // A non-string argument, such as a number or an object, is refused before any lookup.
  if (!duk_is_string(ctx, 0)) ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "CreateObject needs a ProgID text.");
  return CreateObject(ctx) ? 1 : duk_throw(ctx);
}

// --- SysInfo, made on first use because gathering the facts takes a moment

bool GetSysInfo(duk_context* ctx) {
  // The first read calls the sysInfo callback and caches the wrapper under the stash key, and
  // later reads return the cached wrapper. The stash is left below the value, since the C function
  // returns only the top.
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kStashSysInfo);
  if (!duk_is_undefined(ctx, -1)) return true;
  duk_pop(ctx);
  BridgeState& state = StateOf(ctx);
  const ComPtr<IDispatch> object = state.sysInfo ? state.sysInfo() : ComPtr<IDispatch>();
  if (!object) {
    // Null is not cached, so a later read asks the callback again.
    duk_push_null(ctx);
    return true;
  }
  PushDispatch(ctx, object.Get());
  duk_dup(ctx, -1);
  duk_put_prop_string(ctx, -3, kStashSysInfo);
  return true;
}

duk_ret_t SysInfoGetter(duk_context* ctx) { return GetSysInfo(ctx) ? 1 : duk_throw(ctx); }

// --- Enumerator

struct EnumState {
  ComPtr<IEnumVARIANT> items;
  CVariant current;
  bool atEnd = true;

  HRESULT Fetch() {
    VariantClear(&current);
    ULONG fetched = 0;
    const HRESULT hr = items->Next(1, &current, &fetched);
    // S_FALSE, or fewer than one item fetched, sets atEnd without being an error. Only real
    // failures are returned to the caller.
    atEnd = FAILED(hr) || hr != S_OK || fetched != 1;
    return FAILED(hr) ? hr : S_OK;
  }
};

HRESULT EnumeratorOf(IUnknown* source, ComPtr<IEnumVARIANT>& items) {
  if (!source) return E_POINTER;
  return source->QueryInterface(IID_IEnumVARIANT, items.PutVoid());
}

bool MakeEnumerator(duk_context* ctx) {
  IDispatch* object = WrappedDispatch(ctx, 0);
  // A wrapped IDispatch takes precedence. A wrapper of a bare IUnknown must itself be an
  // IEnumVARIANT.
  IUnknown* unknown = object ? nullptr : WrappedUnknown(ctx, 0);
  if (!object && !unknown) {
    PushScriptError(ctx, DISP_E_TYPEMISMATCH, u"Enumerator needs an automation object.", u"");
    return false;
  }
  ComPtr<IEnumVARIANT> items;
  if (object) {
    CallOutcome outcome;
    // DISPID_NEWENUM is asked as either a method or a property get. The result may arrive as
    // VT_UNKNOWN or VT_DISPATCH.
    InvokeForResult(object, DISPID_NEWENUM, DISPATCH_METHOD | DISPATCH_PROPERTYGET, outcome);
    if (FAILED(outcome.hr)) {
      PushScriptError(ctx, outcome.number, outcome.message, outcome.source);
      return false;
    }
    const VARIANT& v = outcome.result;
    IUnknown* source = v.vt == VT_UNKNOWN ? v.punkVal : v.vt == VT_DISPATCH ? v.pdispVal : nullptr;
    if (FAILED(EnumeratorOf(source, items))) {
      PushScriptError(ctx, E_NOINTERFACE, u"The object's _NewEnum gave no enumerator.", u"");
      return false;
    }
  } else if (FAILED(EnumeratorOf(unknown, items))) {
    PushScriptError(ctx, E_NOINTERFACE, u"The object is no enumerator.", u"");
    return false;
  }
  // The first item is fetched at once, so atEnd and item() are valid before any moveNext.
  auto* state = new EnumState{std::move(items), {}, true};
  const HRESULT hr = state->Fetch();
  if (FAILED(hr)) {
    // No script object owns the state yet, so it is freed here.
    delete state;
    PushScriptError(ctx, hr, Utf8ToUtf16(HResultText(hr)), u"");
    return false;
  }
  duk_push_object(ctx);
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, kStashEnumProto);
  duk_remove(ctx, -2);
  // The prototype carries the four methods and the finalizer, so each enumerator object holds only
  // its state pointer.
  duk_set_prototype(ctx, -2);
  duk_push_pointer(ctx, state);
  duk_put_prop_string(ctx, -2, kKeyEnumState);
  return true;
}

duk_ret_t EnumeratorEntry(duk_context* ctx) { return MakeEnumerator(ctx) ? 1 : duk_throw(ctx); }

EnumState* ThisEnumerator(duk_context* ctx) {
  duk_push_this(ctx);
  void* state = nullptr;
  if (duk_is_object(ctx, -1)) {
    duk_get_prop_string(ctx, -1, kKeyEnumState);
    state = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
  }
  duk_pop(ctx);
  // A this without the state pointer is refused, such as the prototype itself or a plain object
  // that borrowed the method.
  if (!state) ThrowScriptError(ctx, DISP_E_TYPEMISMATCH, "This is no Enumerator.");
  return static_cast<EnumState*>(state);
}

duk_ret_t EnumeratorFinalizer(duk_context* ctx) {
  duk_get_prop_string(ctx, 0, kKeyEnumState);
  auto* state = static_cast<EnumState*>(duk_get_pointer(ctx, -1));
  duk_pop(ctx);
  if (state) {
    // The property is removed before the delete, so a second finalizer run finds no pointer and
    // frees nothing.
    duk_del_prop_string(ctx, 0, kKeyEnumState);
    delete state;
  }
  return 0;
}

duk_ret_t EnumAtEnd(duk_context* ctx) {
  duk_push_boolean(ctx, ThisEnumerator(ctx)->atEnd);
  return 1;
}

duk_ret_t PushCurrent(duk_context* ctx, void* data) {
  PushVariant(ctx, *static_cast<const VARIANT*>(data));
  return 1;
}

duk_ret_t EnumItem(duk_context* ctx) {
  EnumState* state = ThisEnumerator(ctx);
  // item() at the end returns undefined.
  if (state->atEnd) return 0;
  // If converting the current VARIANT fails, the failure is thrown to the script as the item()
  // call's error.
  return SafeRun(ctx, PushCurrent, static_cast<VARIANT*>(&state->current)) ? 1 : duk_throw(ctx);
}

bool Move(duk_context* ctx, EnumState* state, bool first) {
  // moveFirst resets the enumerator, then fetches like moveNext. Either way Fetch updates atEnd
  // and current.
  HRESULT hr = first ? state->items->Reset() : S_OK;
  if (SUCCEEDED(hr)) hr = state->Fetch();
  if (SUCCEEDED(hr)) return true;
  PushScriptError(ctx, hr, Utf8ToUtf16(HResultText(hr)), u"");
  return false;
}

duk_ret_t EnumMoveNext(duk_context* ctx) {
  EnumState* state = ThisEnumerator(ctx);
  return Move(ctx, state, false) ? 0 : duk_throw(ctx);
}

duk_ret_t EnumMoveFirst(duk_context* ctx) {
  EnumState* state = ThisEnumerator(ctx);
  return Move(ctx, state, true) ? 0 : duk_throw(ctx);
}

void PutFunction(duk_context* ctx, const char* name, duk_c_function fn, duk_idx_t args) {
  duk_push_c_function(ctx, fn, args);
  duk_put_prop_string(ctx, -2, name);
}

void InitEnumerator(duk_context* ctx) {
  duk_push_heap_stash(ctx);
  duk_push_object(ctx);
  PutFunction(ctx, "atEnd", EnumAtEnd, 0);
  PutFunction(ctx, "item", EnumItem, 0);
  PutFunction(ctx, "moveNext", EnumMoveNext, 0);
  PutFunction(ctx, "moveFirst", EnumMoveFirst, 0);
  // Objects made from the prototype inherit the finalizer.
  duk_push_c_function(ctx, EnumeratorFinalizer, 2);
  duk_set_finalizer(ctx, -2);
  duk_put_prop_string(ctx, -2, kStashEnumProto);
  duk_pop(ctx);
}

}  // namespace

void InstallGlobals(duk_context* ctx, const std::vector<std::string>& args, IDispatch* languages) {
  InitBridge(ctx);
  InitEnumerator(ctx);
  // The value exit() throws when no handler ends the process.
  duk_push_heap_stash(ctx);
  duk_push_object(ctx);
  duk_put_prop_string(ctx, -2, kStashExit);
  duk_pop(ctx);

  duk_push_global_object(ctx);
  PutFunction(ctx, "print", Print, DUK_VARARGS);
  PutFunction(ctx, "exit", Exit, 1);
  PutFunction(ctx, "CreateObject", CreateObjectEntry, 1);
  PutFunction(ctx, "Enumerator", EnumeratorEntry, 1);

  // Args holds each argument converted from UTF-8 to UTF-16, in the given order, at indexes 0 to
  // n-1.
  duk_idx_t array = duk_push_array(ctx);
  for (size_t i = 0; i < args.size(); ++i) {
    PushUtf16(ctx, Utf8ToUtf16(args[i]));
    duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
  }
  duk_put_prop_string(ctx, -2, "Args");

  if (languages) {
    PushDispatch(ctx, languages);
  } else {
    duk_push_null(ctx);
  }
  duk_put_prop_string(ctx, -2, "Languages");

  duk_push_string(ctx, "SysInfo");
  duk_push_c_function(ctx, SysInfoGetter, 0);
  // SysInfo is an accessor with a getter and no setter, so each read runs GetSysInfo.
  duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_SET_ENUMERABLE);
  duk_pop(ctx);
}

}  // namespace qorv::script
