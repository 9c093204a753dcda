// A persistable automation object for the serialisation tests and the
// fuzz target: a number and child objects, saved as value records (the
// number, the child count, then each child as an object value). It answers
// IPersistStreamInit, so the reader calls InitNew before Load.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "automation/auto_object.h"
#include "automation/class_table.h"
#include "objects/streams/variant_serialisation.h"
#include "platform/com/variant_holder.h"

namespace qorv::test {

inline constexpr CLSID kPersistentNodeClass = {0x51A7E0DE, 0x0001, 0x4E0D, {0x8E, 0x5E, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}};

class PersistentNode final : public CAutoObject, public IPersistStreamInit {
 public:
  QORV_FORWARD_IUNKNOWN_TO(CAutoObject)

  explicit PersistentNode(LONG number = 0) : value(number) { Live().insert(this); }

  LONG value;
  std::vector<ComPtr<IUnknown>> children;
  // What happened to the object, in order: 'I' InitNew, 'L' Load, 'S' Save.
  std::string calls;

  // Every node alive; a reader of hostile bytes can build cycles through
  // back-references, which BreakAllCycles ends.
  static std::set<PersistentNode*>& Live() {
    static std::set<PersistentNode*> live;
    return live;
  }
  static void BreakAllCycles() {
    std::vector<ComPtr<IUnknown>> dropped;
    for (PersistentNode* node : Live())
      for (auto& child : node->children) dropped.push_back(std::move(child));
    for (PersistentNode* node : Live()) node->children.clear();
  }

  // Registers the class with the stand-in for the system's class registration.
  static void Register() {
    RegisterCreatableClass(kPersistentNodeClass, [](IUnknown** object) {
      *object = (new PersistentNode)->Identity();
      return S_OK;
    });
  }
  static void Unregister() { UnregisterCreatableClass(kPersistentNodeClass); }

  HRESULT GetClassID(CLSID* id) override {
    *id = kPersistentNodeClass;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT InitNew() override {
    calls += 'I';
    value = 0;
    children.clear();
    return S_OK;
  }
  HRESULT Save(IStream* stream, BOOL) override {
    calls += 'S';
    HRESULT hr = WriteNumber(stream, value);
    if (SUCCEEDED(hr)) hr = WriteNumber(stream, LONG(children.size()));
    for (size_t i = 0; SUCCEEDED(hr) && i < children.size(); ++i) {
      VARIANT child;
      child.vt = VT_UNKNOWN;
      child.punkVal = children[i].Get();
      hr = WriteVariantData(child, stream);
    }
    return hr;
  }
  HRESULT Load(IStream* stream) override {
    calls += 'L';
    LONG count = 0;
    HRESULT hr = ReadNumber(stream, value);
    if (SUCCEEDED(hr)) hr = ReadNumber(stream, count);
    if (SUCCEEDED(hr) && count < 0) hr = E_UNEXPECTED;
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
      CVariant child;
      hr = ReadVariantData(&child, stream);
      if (SUCCEEDED(hr) && child.vt != VT_UNKNOWN && child.vt != VT_DISPATCH) hr = E_UNEXPECTED;
      if (SUCCEEDED(hr)) children.push_back(ComPtr<IUnknown>(child.punkVal));
    }
    return hr;
  }

 protected:
  ~PersistentNode() override { Live().erase(this); }
  void* OwnInterface(REFIID iid) override {
    if (iid == IID_IPersist || iid == IID_IPersistStream || iid == IID_IPersistStreamInit)
      return static_cast<IPersistStreamInit*>(this);
    return nullptr;
  }

 private:
  static HRESULT WriteNumber(IStream* stream, LONG number) {
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = number;
    return WriteVariantData(v, stream);
  }
  static HRESULT ReadNumber(IStream* stream, LONG& number) {
    CVariant v;
    HRESULT hr = ReadVariantData(&v, stream);
    if (SUCCEEDED(hr) && v.vt != VT_I4) hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) number = v.lVal;
    return hr;
  }
};

}  // namespace qorv::test
