/*
 * Implements the system-information collection. Update clears the dictionary under its recursive
 * lock, runs each collector in a fixed order through a sink that widens their 8-bit text, and then
 * reapplies the remembered pairs. The automation members turn VARIANT selectors into
 * CollectionSelector values and hand the dictionary's answers back as VARIANTs. The persistence
 * members only write the persisted form.
 */
#include "objects/sysinfo/sys_info.h"

#include <new>

#include "objects/streams/save_destination.h"
#include "objects/streams/variant_serialisation.h"
#include "automation/automation_values.h"
#include "platform/text_conversion.h"
#include "platform/unicode.h"
#include "objects/sysinfo/key_enumerator.h"
#include "objects/sysinfo/disk_collector.h"
#include "objects/sysinfo/display_collector.h"
#include "objects/sysinfo/fact_sink.h"
#include "objects/sysinfo/module_collector.h"
#include "objects/sysinfo/network_collector.h"
#include "objects/sysinfo/processor_collector.h"
#include "objects/sysinfo/system_collector.h"
#include "objects/sysinfo/version_collector.h"
#include "objects/sysinfo/volume_collector.h"

namespace qorv {
namespace {

// Hands the collectors' 8-bit values to a setter that stores wide text.
template <typename Setter>
class ConvertingSink : public sysinfo::FactSink {
 public:
  explicit ConvertingSink(Setter setter) : m_setter(std::move(setter)) {}
  // Both the name and the value are widened before reaching the setter, so collectors stay in
  // 8-bit text.
  void Set(std::string_view name, std::string_view value) override { m_setter(ToWide(name), ToWide(value)); }

 private:
  Setter m_setter;
};

}  // namespace

CSysInfo::CSysInfo() : CSysInfo(std::make_shared<sysinfo::SystemSource>()) {}

// Update runs here so the facts exist as soon as the object does; m_source must not be null,
// because Update dereferences it.
CSysInfo::CSysInfo(std::shared_ptr<const sysinfo::SystemSource> source) : m_source(std::move(source)) { Update(); }

ComPtr<CSysInfo> CSysInfo::Create() { return MakeObject<CSysInfo>(); }

ComPtr<CSysInfo> CSysInfo::Create(std::shared_ptr<const sysinfo::SystemSource> source) {
  return MakeObject<CSysInfo>(std::move(source));
}

void* CSysInfo::OwnInterface(REFIID iid) {
  // IDispatch and ISysInfo share one pointer, and all three persistence IIDs are answered by
  // IPersistStreamInit, which derives from the other two.
  if (iid == IID_IDispatch || iid == IID_ISysInfo) return static_cast<ISysInfo*>(this);
  if (iid == IID_IPersist || iid == IID_IPersistStream || iid == IID_IPersistStreamInit)
    return static_cast<IPersistStreamInit*>(this);
  return nullptr;
}

HRESULT CSysInfo::FindInterface(REFIID iid, void** object) {
  if (iid == CLSID_PersistedCollection) return Hand(static_cast<IObjectSafety*>(this), object);
  return CAutoObject::FindInterface(iid, object);
}

HRESULT CSysInfo::Update() {
  // The lock is held across the whole rebuild, so a reader never sees a half-filled dictionary.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Clearing first drops any fact that a collector no longer reports.
  ClearLocked();
  ConvertingSink sink([this](const std::u16string& name, const std::u16string& value) { SetLocked(name, value); });
  const sysinfo::SystemSource& source = *m_source;
  sysinfo::CollectVersionInfo(source, sink);
  sysinfo::CollectModules(source, sink);
  sysinfo::CollectSystemInfo(source, sink);
  sysinfo::CollectDisplayInfo(source, sink);
  sysinfo::CollectProcessorInfo(source, sink);
  sysinfo::CollectNetworkAdapters(source, sink);
  sysinfo::CollectDiskSerials(source, sink);
  sysinfo::CollectVolumeSerials(source, sink);
  // Runs after every collector, so a remembered pair overrides a collected value with the same
  // name.
  ReapplyAddedLocked();
  return S_OK;
}

void CSysInfo::SetValue(std::u16string_view name, std::u16string_view value) {
  // Taking the lock costs nothing at start-up and keeps a late caller safe.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  SetLocked(name, value);
  // Remembered so that every later Update reapplies the pair.
  RememberAddedLocked(name, value);
}

std::u16string CSysInfo::GetValue(std::u16string_view name) const {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  return ValueLocked(name);
}

bool CSysInfo::GetAt(int32_t position, std::string& name, std::string& value) const {
  // Negative positions are rejected before the size_t cast, which would otherwise turn -1 into a
  // huge position.
  if (position < 0) return false;
  std::u16string wideName, wideValue;
  if (!EntryAt(size_t(position), wideName, wideValue)) return false;
  name = ToNarrow(wideName);
  value = ToNarrow(wideValue);
  return true;
}

HRESULT SelectorFromVariant(const VARIANT& value, CollectionSelector& selector) {
  switch (value.vt) {
    case VT_I2: selector = CollectionSelector::Position16(value.iVal); return S_OK;
    case VT_I4: selector = CollectionSelector::Position(value.lVal); return S_OK;
    // VT_EMPTY selects by the empty name, while VT_ERROR, the marker for an omitted argument, is
    // refused.
    case VT_EMPTY: selector = CollectionSelector::Name({}); return S_OK;
    case VT_ERROR: return E_INVALIDARG;
    case VT_BSTR: selector = CollectionSelector::Name(std::u16string(BstrView(value.bstrVal))); return S_OK;
    default: break;
  }
  VARIANT text;
  VariantInit(&text);
  // Any other type is converted to text; VARIANT_ALPHABOOL makes booleans "True" or "False" rather
  // than numbers.
  const HRESULT hr = VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR);
  if (FAILED(hr)) return hr;
  // The name is copied out before VariantClear frees the converted string.
  selector = CollectionSelector::Name(std::u16string(BstrView(text.bstrVal)));
  VariantClear(&text);
  return S_OK;
}

namespace {

// A selected text as the result VARIANT: VT_BSTR, or VT_ERROR holding
// E_OUTOFMEMORY when the string cannot be made; nothing when absent.
void StoreSelected(const std::optional<std::u16string>& text, VARIANT* out) {
  VariantInit(out);
  // When the text is absent, the result stays VT_EMPTY.
  if (text) FillText(*out, *text);
}

}  // namespace

HRESULT CSysInfo::get_Item(VARIANT selector, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  // Without a selector the whole collection comes back in its persisted form.
  if (selector.vt == VT_ERROR) return ObjectToBytes(static_cast<ISysInfo*>(this), value);
  CollectionSelector chosen = CollectionSelector::Name({});
  HRESULT hr = SelectorFromVariant(selector, chosen);
  if (FAILED(hr)) return hr;
  std::optional<std::u16string> text;
  hr = Item(chosen, text);
  // The result is stored whatever Item returned, so a failing hr goes back with a VT_EMPTY result.
  StoreSelected(text, value);
  return hr;
}

HRESULT CSysInfo::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = Count();
  return S_OK;
}

HRESULT CSysInfo::get__NewEnum(IUnknown** enumerator) {
  if (!enumerator) return E_POINTER;
  // The nothrow form yields null on allocation failure; Detach hands the creation reference to the
  // caller through Identity.
  CKeyEnumerator* created = MakeObject<CKeyEnumerator>(std::nothrow, this).Detach();
  *enumerator = created ? created->Identity() : nullptr;
  return created ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSysInfo::get_Key(VARIANT selector, VARIANT* name) {
  if (!name) return E_POINTER;
  VariantInit(name);
  CollectionSelector chosen = CollectionSelector::Name({});
  HRESULT hr = SelectorFromVariant(selector, chosen);
  if (FAILED(hr)) return hr;
  std::optional<std::u16string> key;
  hr = Key(chosen, key);
  StoreSelected(key, name);
  return hr;
}

HRESULT CSysInfo::Add(BSTR name, BSTR value) { return Add(BstrView(name), BstrView(value)); }

HRESULT CSysInfo::Exists(BSTR name, VARIANT_BOOL* exists) {
  if (!exists) return E_POINTER;
  *exists = Exists(BstrView(name)) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CSysInfo::Save(VARIANT destination) {
  // The persisted form alone, without the class identifier in front.
  return SaveToDestination(destination, [this](IStream* stream) {
    return WriteObjectData(static_cast<ISysInfo*>(this), stream, false);
  });
}

HRESULT CSysInfo::GetClassID(CLSID* id) {
  if (!id) return E_POINTER;
  *id = CLSID_PersistedCollection;
  return S_OK;
}

HRESULT CSysInfo::Save(IStream* stream, BOOL) {
  // Failing HRESULTs from Write pass through, and any success code is reported as S_OK.
  if (!stream) return STG_E_INVALIDPOINTER;
  return SavePersisted([stream](const uint8_t* data, size_t size) {
    ULONG written = 0;
    const HRESULT hr = stream->Write(data, ULONG(size), &written);
    return FAILED(hr) ? hr : S_OK;
  });
}

}  // namespace qorv
