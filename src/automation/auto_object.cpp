/*
 * Provides the shared base of automation objects. QueryInterface tries the class's own interfaces,
 * then a fresh dispatch proxy, then IUnknown/IObjectSafety, and finally the virtual FindInterface
 * for the native identity, the weak link and IMarshal. The nested CMarshalFace forwards its
 * IUnknown calls to the owner. In-process it marshals by copying a template packet with the
 * interface pointer patched in, and for every other context it delegates to a standard marshaler
 * made on the object's identity. The weak link is created lazily under AutomationLock and is
 * detached before deletion.
 */
#include "automation/auto_object.h"

#include "automation/dispatch_proxy.h"
#include "automation/free_threaded_marshal.h"
#include <new>

#include "automation/weak_link.h"

namespace qorv {
std::recursive_mutex& AutomationLock() {
  // Constructed on first use and never destroyed, so objects released
  // during the static clean-up at exit can still take it.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// IMarshal of every object: in-process packets from the template, the
// standard marshaler for anything else.
class CAutoObject::CMarshalFace final : public IMarshal {
 public:
  explicit CMarshalFace(CAutoObject& owner) : m_owner(owner) {}

  HRESULT QueryInterface(REFIID iid, void** object) override { return m_owner.QueryInterface(iid, object); }
  ULONG AddRef() override { return m_owner.AddRef(); }
  ULONG Release() override { return m_owner.Release(); }

  HRESULT GetUnmarshalClass(REFIID iid, void* object, DWORD context, void* contextData, DWORD flags,
                            CLSID* unmarshalClass) override {
    // Any context other than in-process gets a new standard marshaler per call, built over the
    // owner's identity rather than over this face.
    if (context != MSHCTX_INPROC) {
      ComPtr<IMarshal> standard;
      const HRESULT hr = CoGetStandardMarshal(iid, m_owner.Identity(), context, contextData, flags, standard.Put());
      return FAILED(hr) ? hr : standard->GetUnmarshalClass(iid, object, context, contextData, flags, unmarshalClass);
    }
    if (!unmarshalClass) return E_POINTER;
    const MarshalTemplate* tmpl = InProcessMarshalTemplate();
    // Without a template, in-process marshaling cannot proceed, so every in-process method here
    // fails the same way.
    if (!tmpl) return E_UNEXPECTED;
    *unmarshalClass = tmpl->unmarshalClass;
    return S_OK;
  }

  HRESULT GetMarshalSizeMax(REFIID iid, void* object, DWORD context, void* contextData, DWORD flags,
                            DWORD* size) override {
    if (context != MSHCTX_INPROC) {
      ComPtr<IMarshal> standard;
      const HRESULT hr = CoGetStandardMarshal(iid, m_owner.Identity(), context, contextData, flags, standard.Put());
      return FAILED(hr) ? hr : standard->GetMarshalSizeMax(iid, object, context, contextData, flags, size);
    }
    if (!size) return E_POINTER;
    const MarshalTemplate* tmpl = InProcessMarshalTemplate();
    if (!tmpl) return E_UNEXPECTED;
    *size = DWORD(tmpl->bytes.size());
    return S_OK;
  }

  HRESULT MarshalInterface(IStream* stream, REFIID iid, void* object, DWORD context, void* contextData,
                           DWORD flags) override {
    if (context != MSHCTX_INPROC) {
      ComPtr<IMarshal> standard;
      const HRESULT hr = CoGetStandardMarshal(iid, m_owner.Identity(), context, contextData, flags, standard.Put());
      return FAILED(hr) ? hr : standard->MarshalInterface(stream, iid, object, context, contextData, flags);
    }
    if (!stream) return STG_E_INVALIDPOINTER;
    const MarshalTemplate* tmpl = InProcessMarshalTemplate();
    if (!tmpl) return E_UNEXPECTED;
    // The template with this object's interface pointer in place of the
    // dummy's address.
    std::vector<uint8_t> packet(tmpl->bytes);
    const auto address = reinterpret_cast<uintptr_t>(object);
    // Writes the address lowest byte first. For example, an address ending in 0x1234 puts 0x34 at
    // kPacketPointerOffset and 0x12 in the byte after it.
    for (size_t i = 0; i < kPacketPointerSize; ++i) packet[kPacketPointerOffset + i] = uint8_t(address >> (8 * i));
    // The reader of the packet takes over this reference.
    m_owner.AddRef();
    ULONG written = 0;
    const HRESULT hr = stream->Write(packet.data(), ULONG(packet.size()), &written);
    // Undoes the reference taken above, so a failed write leaves the count as it was.
    if (FAILED(hr)) m_owner.Release();
    return hr;
  }

  // This face only writes packets; it never reads them back.
  HRESULT UnmarshalInterface(IStream*, REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_UNEXPECTED;
  }
  HRESULT ReleaseMarshalData(IStream*) override { return E_UNEXPECTED; }
  HRESULT DisconnectObject(DWORD) override { return E_UNEXPECTED; }

 private:
  CAutoObject& m_owner;
};

// The marshal face is owned by the object and deleted in the destructor. All its IUnknown calls go
// to this object's one count.
CAutoObject::CAutoObject() : m_marshal(new CMarshalFace(*this)) {}

CAutoObject::~CAutoObject() {
  // After LastReferenceGone this finds no link and does nothing.
  DetachWeakLink();
  delete m_marshal;
}

void CAutoObject::DetachWeakLink() {
  std::lock_guard<std::recursive_mutex> guard(AutomationLock());
  // The link is told to drop its owner before this object releases the one reference it holds on
  // the link.
  if (m_weakLink) {
    m_weakLink->DetachOwner();
    m_weakLink->Release();
    m_weakLink = nullptr;
  }
}

void CAutoObject::LastReferenceGone() {
  // The link lets go before destruction starts: a query through it
  // holds the same lock, so it either finishes first (and finds the count
  // at 0) or finds no owner; it never calls into a half-destroyed object.
  DetachWeakLink();
  delete this;
}

// Every interface pointer shares the object's single count, so handing out any face adds one
// reference to the object.
HRESULT CAutoObject::Hand(void* face, void** object) {
  AddRef();
  *object = face;
  return S_OK;
}

void* CAutoObject::OwnInterface(REFIID) { return nullptr; }

HRESULT CAutoObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Own interfaces come first, so a class's answer for IID_IDispatch or its own identifiers wins
  // over everything below.
  if (void* own = OwnInterface(iid)) return Hand(own, object);
  if (iid == IID_IDispatchProxy && OffersDispatchProxy()) {
    // Each request makes a new proxy over this object's identity. The nothrow allocation yields
    // null on failure instead of throwing.
    CDispatchProxy* proxy = MakeObject<CDispatchProxy>(std::nothrow, Identity()).Detach();
    if (!proxy) return E_OUTOFMEMORY;
    *object = static_cast<IDispatch*>(proxy);  // its creation reference is the caller's
    return S_OK;
  }
  // IUnknown is answered with the IObjectSafety base, the same pointer Identity() returns, so
  // identity comparisons agree.
  if (iid == IID_IUnknown || iid == IID_IObjectSafety) return Hand(static_cast<IObjectSafety*>(this), object);
  return FindInterface(iid, object);
}

HRESULT CAutoObject::FindInterface(REFIID iid, void** object) {
  if (iid == IID_NativeObject) return Hand(static_cast<IObjectSafety*>(this), object);
  if (iid == IID_IWeakLink) return WeakLinkInterface(object);
  // A class that overrides IsAgile to return false gets E_NOTIMPL for IMarshal.
  if (iid == IID_IMarshal && IsAgile()) return Hand(static_cast<IMarshal*>(m_marshal), object);
  return E_NOTIMPL;
}

// One link exists per object, created on first request. The object keeps its own reference, and
// each caller gets an extra one.
HRESULT CAutoObject::WeakLinkInterface(void** object) {
  std::lock_guard<std::recursive_mutex> guard(AutomationLock());
  if (!m_weakLink) {
    m_weakLink = new (std::nothrow) CWeakLink(this);
    if (!m_weakLink) return E_OUTOFMEMORY;
  }
  m_weakLink->AddRef();
  *object = static_cast<IUnknown*>(m_weakLink);
  return S_OK;
}

HRESULT CAutoObject::GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  *enabled = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
  return S_OK;
}

// Every request is accepted, and nothing changes what Get reports.
HRESULT CAutoObject::SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) { return S_OK; }

}  // namespace qorv
