// How fast the dispatch framework answers: Invoke with a cached member id,
// and name lookup, on the system-information object and a message
// collection.
#include <benchmark/benchmark.h>

#include "objects/languages/message_coll.h"
#include "objects/sysinfo/sys_info.h"

namespace {

using namespace qorv;

// Starts the id at DISPID_UNKNOWN and ignores the HRESULT, so a lookup that writes no id returns
// that value.
DISPID IdOf(IDispatch* object, const char16_t* name) {
  DISPID id = DISPID_UNKNOWN;
  // GetIDsOfNames takes a non-const name array, so the literal's constness is cast away to pass
  // it.
  auto* text = const_cast<OLECHAR*>(name);
  object->GetIDsOfNames(GUID_NULL, &text, 1, 0, &id);
  return id;
}

void BM_InvokeSysInfoCount(benchmark::State& state) {
  ComPtr<CSysInfo> info = CSysInfo::Create();
  IDispatch* dispatch = static_cast<ISysInfo*>(info.Get());
  // The id is looked up once, before the loop, so that only Invoke is timed.
  const DISPID count = IdOf(dispatch, u"Count");
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    // Count is read as a property with no arguments; only result.lVal is read, and result is not
    // cleared between calls.
    dispatch->Invoke(count, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(result.lVal);
  }
  // One item per iteration, so the report gives Invoke calls per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeSysInfoCount);

void BM_InvokeSysInfoItemByPosition(benchmark::State& state) {
  ComPtr<CSysInfo> info = CSysInfo::Create();
  IDispatch* dispatch = static_cast<ISysInfo*>(info.Get());
  VARIANT position;
  VariantInit(&position);
  position.vt = VT_I4;
  position.lVal = 1;
  // The fields are positional args, named-arg ids, arg count and named count: one positional
  // argument, no named ones.
  DISPPARAMS params{&position, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    dispatch->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result, nullptr, nullptr);
    // Clears what each call returned, so that results do not pile up across iterations.
    VariantClear(&result);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeSysInfoItemByPosition);

void BM_InvokeGetMessage(benchmark::State& state) {
  ComPtr<CMessageColl> messages = CMessageColl::Create(u"English", 65001);
  messages->AddMessage(u"Starting", u"Build started");
  messages->AddMessage(u"done", u"Done");
  IDispatch* dispatch = static_cast<IMessageColl*>(messages.Get());
  VARIANT name;
  VariantInit(&name);
  name.vt = VT_BSTR;
  // The name BSTR is made once, outside the timing, and freed after the loop.
  name.bstrVal = SysAllocString(u"done");
  DISPPARAMS params{&name, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  for (auto _ : state) {
    // Unlike the two SysInfo cases, this call passes DISPATCH_METHOD rather than a property get.
    dispatch->Invoke(DISPID_VALUE, GUID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
  }
  VariantClear(&name);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InvokeGetMessage);

void BM_GetIDsOfNames(benchmark::State& state, IDispatch* dispatch, const char16_t* name) {
  // Each iteration is one whole GetIDsOfNames call for a single name.
  for (auto _ : state) benchmark::DoNotOptimize(IdOf(dispatch, name));
  state.SetItemsProcessed(state.iterations());
}

void BM_GetIDsOfNamesSysInfo(benchmark::State& state) {
  ComPtr<CSysInfo> info = CSysInfo::Create();
  BM_GetIDsOfNames(state, static_cast<ISysInfo*>(info.Get()), u"update");
}
BENCHMARK(BM_GetIDsOfNamesSysInfo);

void BM_GetIDsOfNamesMessageColl(benchmark::State& state) {
  ComPtr<CMessageColl> messages = CMessageColl::Create();
  BM_GetIDsOfNames(state, static_cast<IMessageColl*>(messages.Get()), u"MESSAGES");
}
BENCHMARK(BM_GetIDsOfNamesMessageColl);

}  // namespace

BENCHMARK_MAIN();
