// The system-information object: a dictionary of text facts about the
// machine, the system and the user, gathered at construction and again on
// every Update. Pairs given through Add or SetValue survive every Update and
// win over collected values.
//
// It is an automation object (ISysInfo, with a persistence interface); C++
// code holds it through ComPtr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "automation/auto_object.h"
#include "objects/dictionary/dictionary_collection.h"
#include "objects/program_interfaces.h"
#include "objects/sysinfo/system_source.h"

namespace qorv {

class CSysInfo final : public CAutoObject, public ISysInfo, public IPersistStreamInit, public CDictionaryCollection {
 public:
  // Gathers the facts of this machine.
  CSysInfo();
  // Gathers the facts through the given source (tests pass fixtures).
  explicit CSysInfo(std::shared_ptr<const sysinfo::SystemSource> source);

  static ComPtr<CSysInfo> Create();
  static ComPtr<CSysInfo> Create(std::shared_ptr<const sysinfo::SystemSource> source);

  QORV_FORWARD_IUNKNOWN
  QORV_DUAL_DISPATCH(ISysInfo, TypeInfoOf(ProgramInterface::kSysInfo))

  // ISysInfo
  HRESULT get_Item(VARIANT selector, VARIANT* value) override;
  HRESULT get_Count(LONG* count) override;
  HRESULT get__NewEnum(IUnknown** enumerator) override;
  HRESULT get_Key(VARIANT selector, VARIANT* name) override;
  HRESULT Add(BSTR name, BSTR value) override;
  HRESULT Exists(BSTR name, VARIANT_BOOL* exists) override;
  // Writes the persisted form to a path (replaced once complete) or a stream.
  HRESULT Save(VARIANT destination) override;
  // Rebuilds every entry: the collectors in their fixed order, then the
  // remembered pairs. Always succeeds.
  HRESULT Update() override;

  // The persistence interface: the persisted form, write-only.
  HRESULT GetClassID(CLSID* id) override;
  HRESULT IsDirty() override { return S_OK; }
  HRESULT Load(IStream*) override { return E_NOTIMPL; }
  HRESULT Save(IStream* stream, BOOL clearDirty) override;
  HRESULT GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT InitNew() override { return E_NOTIMPL; }

  using CDictionaryCollection::Add;
  // Literals are plain text, never BSTRs.
  HRESULT Add(const char16_t* name, const char16_t* value) {
    return Add(std::u16string_view(name), std::u16string_view(value));
  }
  using CDictionaryCollection::Exists;

  // Sets a name (inserting it last when new) and remembers the pair.
  void SetValue(std::u16string_view name, std::u16string_view value);
  // The value of a name, or "" when it is absent.
  std::u16string GetValue(std::u16string_view name) const;
  // The entry at a 0-based position as 8-bit text; false past the end.
  bool GetAt(int32_t position, std::string& name, std::string& value) const;

 protected:
  ~CSysInfo() override = default;
  void* OwnInterface(REFIID iid) override;
  HRESULT FindInterface(REFIID iid, void** object) override;

 private:
  std::shared_ptr<const sysinfo::SystemSource> m_source;
};

// Reads a selector VARIANT (already dereferenced): VT_I2 and VT_I4 are
// positions counted from 1, anything else a name. E_INVALIDARG for a
// missing value; a failed text conversion is returned as it is.
HRESULT SelectorFromVariant(const VARIANT& value, CollectionSelector& selector);

}  // namespace qorv
