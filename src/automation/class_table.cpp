/*
 * Keeps two process-wide registries, each a map behind its own mutex, allocated on first use and
 * never destroyed. The class table maps CLSID text to a class object. The system table maps GUID
 * text to a creator function, and CoGetClassObject wraps a copy of that creator in a new
 * CClassFactory on each call. The creation functions look in the class table first, and
 * CreateFromClassTableOrSystem falls back to CoGetClassObject. Every lookup copies what it needs
 * under the lock and calls into objects only after releasing it.
 */
#include "automation/class_table.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

#include "automation/auto_object.h"

namespace qorv {
namespace {

// The program's own table: class identifier text to class object. It stays
// empty; the lookups exist for the object reader.
struct ClassTable {
  std::mutex lock;
  std::map<std::u16string, ComPtr<IUnknown>> entries;
};

// Never destroyed, so lookups during the static clean-up at exit still find a live table.
ClassTable& TheClassTable() {
  static auto* table = new ClassTable;
  return *table;
}

struct SystemClasses {
  std::mutex lock;
  std::map<std::string, CreateObjectFn> creators;
};

SystemClasses& TheSystemClasses() {
  static auto* classes = new SystemClasses;
  return *classes;
}

// A class factory over one registered creator.
class CClassFactory final : public CAutoObject, public IClassFactory {
 public:
  explicit CClassFactory(CreateObjectFn create) : m_create(std::move(create)) {}

  QORV_FORWARD_IUNKNOWN
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Aggregation is not supported, so any outer object fails before the creator runs.
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<IUnknown> created;
    // The creator's reference is held by created and released when this returns, leaving the
    // caller only the reference QueryInterface adds.
    const HRESULT hr = m_create(created.Put());
    if (FAILED(hr)) return hr;
    return created->QueryInterface(iid, object);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 protected:
  ~CClassFactory() override = default;
  void* OwnInterface(REFIID iid) override {
    return iid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
  }
  // Factories are not offered as dispatch proxies.
  bool OffersDispatchProxy() const override { return false; }

 private:
  CreateObjectFn m_create;
};

}  // namespace

HRESULT FindClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const std::u16string key = StringFromCLSID(clsid);
  ComPtr<IUnknown> classObject;
  {
    ClassTable& table = TheClassTable();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.entries.find(key);
    // The entry is copied out so QueryInterface runs without the table lock held.
    if (found != table.entries.end()) classObject = found->second;
  }
  if (!classObject) return CO_E_CLASSSTRING;
  return classObject->QueryInterface(iid, object);
}

bool IsRegisteredClass(REFCLSID clsid) {
  ClassTable& table = TheClassTable();
  std::lock_guard<std::mutex> guard(table.lock);
  return table.entries.count(StringFromCLSID(clsid)) != 0;
}

HRESULT CreateFromClassTable(REFCLSID clsid, IUnknown* outer, DWORD, REFIID iid, void** object) {
  ComPtr<IClassFactory> factory;
  const HRESULT hr = FindClassObject(clsid, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CreateFromClassTableOrSystem(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  ComPtr<IClassFactory> factory;
  HRESULT hr = FindClassObject(clsid, IID_IClassFactory, factory.PutVoid());
  // Any failure in the table, not only a missing entry, falls through to the system's
  // registration.
  if (FAILED(hr)) hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

bool RegisterCreatableClass(REFCLSID clsid, CreateObjectFn create) {
  SystemClasses& classes = TheSystemClasses();
  std::lock_guard<std::mutex> guard(classes.lock);
  // insert_or_assign reports true for a new key and false when it replaced an existing one.
  return classes.creators.insert_or_assign(GuidToString(clsid), std::move(create)).second;
}

void UnregisterCreatableClass(REFCLSID clsid) {
  SystemClasses& classes = TheSystemClasses();
  std::lock_guard<std::mutex> guard(classes.lock);
  classes.creators.erase(GuidToString(clsid));
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  CreateObjectFn create;
  {
    SystemClasses& classes = TheSystemClasses();
    std::lock_guard<std::mutex> guard(classes.lock);
    const auto found = classes.creators.find(GuidToString(clsid));
    if (found == classes.creators.end()) return REGDB_E_CLASSNOTREG;
    // The creator is copied, so it runs outside the lock and stays usable even if the class is
    // unregistered meanwhile.
    create = found->second;
  }
  // Each call makes a new factory. The ComPtr holds its creation reference, and QueryInterface
  // adds the caller's.
  ComPtr<CClassFactory> factory = MakeObject<CClassFactory>(std::nothrow, std::move(create));
  if (!factory) return E_OUTOFMEMORY;
  return factory->QueryInterface(iid, object);
}

}  // namespace qorv
