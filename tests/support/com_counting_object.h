// A test object for the COM-compatible layer: counts its references and
// answers IUnknown and IDispatch; its default property (DISPID_VALUE, get)
// returns a copy of `value`. Tests check `references` to catch leaks and
// over-releases.
#pragma once

#include "platform/com/interfaces.h"

namespace qorv::test {

class CountingObject : public IDispatch {
 public:
  CountingObject() { VariantInit(&value); }
  ~CountingObject() { VariantClear(&value); }
  CountingObject(const CountingObject&) = delete;
  CountingObject& operator=(const CountingObject&) = delete;

  // One reference for the test that owns the object.
  ULONG references = 1;
  int defaultValueCalls = 0;
  bool answersDispatch = true;
  VARIANT value;

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IID_IUnknown || (answersDispatch && iid == IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  // The test owns the storage, so nothing is deleted at 0; an extra
  // Release wraps the count to a huge value and the test's check fails.
  ULONG Release() override { return --references; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT*) override {
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    if (params && params->cArgs) return DISP_E_BADPARAMCOUNT;
    ++defaultValueCalls;
    if (!result) return S_OK;
    VariantInit(result);
    return VariantCopy(result, &value);
  }
};

}  // namespace qorv::test
