// Object records: the class identifier, then what the object's own Save
// writes; back-references for objects met again in one outermost operation.
#include <algorithm>

#include "automation/class_table.h"
#include "objects/streams/serialisation_io.h"
#include "objects/streams/stream_storage.h"
#include "objects/streams/variant_serialisation.h"
#include "automation/type_info.h"
#include "platform/com/variant_holder.h"

namespace qorv {

using serialisation::CurrentObjectList;
using serialisation::NestingGuard;
using serialisation::ObjectList;
using serialisation::ObjectListScope;
using serialisation::ReadExact;
using serialisation::ReadValue;
using serialisation::WriteExact;
using serialisation::WriteValue;

namespace {

// Raised when an object already recorded in this operation comes up again and a back-reference
// cannot be used.
constexpr char16_t kDuplicateObject[] = u"Duplicate object.";
constexpr DWORD kEveryContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

HRESULT WriteClassId(IStream* stream, const CLSID& clsid) {
  uint8_t bytes[16];
  GuidToBytes(clsid, bytes);
  return WriteExact(stream, bytes, sizeof bytes);
}

HRESULT ReadClassId(IStream* stream, CLSID& clsid) {
  uint8_t bytes[16];
  const HRESULT hr = ReadExact(stream, bytes, sizeof bytes);
  if (SUCCEEDED(hr)) clsid = GuidFromBytes(bytes);
  return hr;
}

// Whether the thread's flags allow writing or reading an object of clsid.
bool ClassAllowed(WORD flags, const CLSID& clsid) {
  if (!(flags & kSerialiseObjects)) return false;
  return (flags & kSerialiseAnyClass) || IsRegisteredClass(clsid);
}

// Index of the object in the list, or -1.
ptrdiff_t IndexOf(const ObjectList& list, IUnknown* object) {
  // Matching is by pointer identity, so the same object reached through a different interface
  // pointer is not found.
  const auto found = std::find_if(list.objects.begin(), list.objects.end(),
                                  [&](const ComPtr<IUnknown>& listed) { return listed.Get() == object; });
  return found == list.objects.end() ? -1 : found - list.objects.begin();
}

// The persistence interface of an object: IPersistStream, else
// IPersistStreamInit (which has the same slots).
HRESULT PersistenceOf(IUnknown* object, ComPtr<IPersistStream>& persist) {
  HRESULT hr = object->QueryInterface(IID_IPersistStream, persist.PutVoid());
  if (FAILED(hr)) hr = object->QueryInterface(IID_IPersistStreamInit, persist.PutVoid());
  return hr;
}

// A back-reference record puts IID_IPersistStream where the class identifier goes, followed by the
// object's ULONG index in the current list. With no list, or an index past its end, the read fails
// with DISP_E_UNKNOWNINTERFACE.
HRESULT ReadBackReference(IStream* stream, WORD flags, REFIID iid, void** object) {
  if (!(flags & kSerialiseBackReferences)) return RaiseError(kDuplicateObject);
  ULONG index = 0;
  const HRESULT hr = ReadValue(stream, index);
  if (FAILED(hr)) return hr;
  ObjectList* list = CurrentObjectList();
  if (!list || index >= list->objects.size()) return DISP_E_UNKNOWNINTERFACE;
  return list->objects[index]->QueryInterface(iid, object);
}

HRESULT CreateObject(const CLSID& clsid, WORD flags, REFIID iid, ComPtr<IUnknown>& object) {
  void* created = nullptr;
  // kSerialiseAnyClass widens creation from the class table to the system's classes.
  const HRESULT hr = (flags & kSerialiseAnyClass)
                         ? CreateFromClassTableOrSystem(clsid, nullptr, kEveryContext, iid, &created)
                         : CreateFromClassTable(clsid, nullptr, kEveryContext, iid, &created);
  if (FAILED(hr)) return hr;
  if (!created) return E_NOINTERFACE;
  // iid is an interface that derives from IUnknown, so the pointer is one.
  object = ComPtr<IUnknown>::Adopt(static_cast<IUnknown*>(created));
  return S_OK;
}

// InitNew when the object has it; otherwise the IPersistStream it needs.
HRESULT PrepareForLoad(IUnknown* object, ComPtr<IPersistStream>& persist) {
  // An object that has IPersistStreamInit is initialised with InitNew before Load and is loaded
  // through that interface.
  ComPtr<IPersistStreamInit> init;
  if (SUCCEEDED(object->QueryInterface(IID_IPersistStreamInit, init.PutVoid()))) {
    const HRESULT hr = init->InitNew();
    if (FAILED(hr)) return hr;
    persist = init;
    return S_OK;
  }
  return object->QueryInterface(IID_IPersistStream, persist.PutVoid());
}

}  // namespace

HRESULT WriteObjectData(IUnknown* object, IStream* stream, bool withClass) {
  if (!stream) return E_POINTER;
  // A null object is written as GUID_NULL alone, even when withClass is false. ReadObjectData
  // turns that record back into S_OK with a null pointer.
  if (!object) return WriteClassId(stream, GUID_NULL);
  NestingGuard nesting;
  if (!nesting.Entered()) return kNestingTooDeepError;
  ComPtr<IPersistStream> persist;
  HRESULT hr = PersistenceOf(object, persist);
  if (FAILED(hr)) return hr;
  CLSID clsid = GUID_NULL;
  hr = persist->GetClassID(&clsid);
  if (FAILED(hr)) return hr;

  const WORD flags = SerialisationFlags();
  // A list exists only while an outer write is running. The class is checked before the lookup,
  // and a repeated object needs withClass because its marker takes the class identifier's place.
  if (ObjectList* list = CurrentObjectList()) {
    if (!ClassAllowed(flags, clsid)) return E_ACCESSDENIED;
    const ptrdiff_t index = IndexOf(*list, persist.Get());
    if (index >= 0) {
      if (!(flags & kSerialiseBackReferences) || !withClass) return RaiseError(kDuplicateObject);
      hr = WriteClassId(stream, IID_IPersistStream);
      if (SUCCEEDED(hr)) hr = WriteValue(stream, ULONG(index));
      return hr;
    }
  }
  // Without withClass the record holds only the object's own data, and the class check is then
  // made only when a list exists.
  if (withClass) {
    if (!ClassAllowed(flags, clsid)) return E_ACCESSDENIED;
    hr = WriteClassId(stream, clsid);
    if (FAILED(hr)) return hr;
  }
  ObjectListScope scope;
  // The object joins the list before Save, so objects that its Save writes can refer back to it.
  // The reader appends before Load in the same order, which keeps the indexes equal on both sides.
  try {  // the list reports a failed allocation only by throwing
    scope.List().objects.emplace_back(persist.Get());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // Save's second argument clears the object's dirty flag.
  return persist->Save(stream, 1);
}

HRESULT ReadObjectData(IStream* stream, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!stream) return E_POINTER;
  NestingGuard nesting;
  if (!nesting.Entered()) return kNestingTooDeepError;
  CLSID clsid = GUID_NULL;
  HRESULT hr = ReadClassId(stream, clsid);
  if (FAILED(hr)) return hr;
  if (clsid == GUID_NULL) return S_OK;
  const WORD flags = SerialisationFlags();
  // The objects flag is checked before either a back-reference or a creation is attempted.
  if (!(flags & kSerialiseObjects)) return E_ACCESSDENIED;
  if (clsid == IID_IPersistStream) return ReadBackReference(stream, flags, iid, object);

  ComPtr<IUnknown> created;
  hr = CreateObject(clsid, flags, iid, created);
  if (FAILED(hr)) return hr;
  ComPtr<IPersistStream> persist;
  hr = PrepareForLoad(created.Get(), persist);
  if (FAILED(hr)) return hr;
  ObjectListScope scope;
  try {  // the list reports a failed allocation only by throwing
    // The list holds the pointer created for iid, and a later back-reference queries that pointer
    // for its own iid.
    scope.List().objects.push_back(created);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  hr = persist->Load(stream);
  if (FAILED(hr)) return hr;
  *object = created.Detach();
  return S_OK;
}

HRESULT ObjectToBytes(IUnknown* object, VARIANT* bytes) {
  if (!bytes) return E_POINTER;
  VariantInit(bytes);
  // Replaces the thread's serialisation flags with the defaults before writing.
  SetSerialisationFlags(kDefaultSerialisationFlags);
  ComPtr<IStream> buffer;
  // A limit of 0 keeps every byte in memory, and withClass false leaves the class identifier out,
  // so the bytes begin with what Save wrote.
  HRESULT hr = CreateBufferStream(0, buffer.Put());
  if (FAILED(hr)) return hr;
  hr = WriteObjectData(object, buffer.Get(), false);
  if (FAILED(hr)) return hr;
  STATSTG stat{};
  hr = buffer->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  const ULONG size = ULONG(stat.cbSize.QuadPart);
  // The array is sized from Stat and filled from the start of the buffer. On any failure the array
  // is destroyed and bytes stays VT_EMPTY from VariantInit.
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, size);
  if (!array) return E_OUTOFMEMORY;
  LARGE_INTEGER start{};
  hr = buffer->Seek(start, STREAM_SEEK_SET, nullptr);
  if (SUCCEEDED(hr)) hr = ReadExact(buffer.Get(), array->pvData, size);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  bytes->parray = array;
  bytes->vt = VT_ARRAY | VT_UI1;
  return S_OK;
}

}  // namespace qorv
