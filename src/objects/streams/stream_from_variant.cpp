/*
 * Decides how an automation argument becomes a stream. A text that passes LooksLikeFilePath opens
 * a CFileStream, and an object that answers IStream is used directly. For reading, anything else
 * becomes a read stream over the value's own bytes.
 */
#include "objects/streams/stream_from_variant.h"

#include "objects/streams/file_stream.h"
#include "objects/streams/stream_storage.h"

namespace qorv {
namespace {

constexpr UINT kMaxPathLength = 260;

bool IsRefusedInPath(char16_t c) {
  if (c < 0x20) return true;
  switch (c) {
    case u'#': case u'%': case u'&': case u'*': case u'|': case u'"': case u'<': case u'>': return true;
    default: return false;
  }
}

HRESULT OpenPath(BSTR path, bool forReading, IStream** stream) {
  ComPtr<CFileStream> file = CFileStream::Create();
  IFileStream* face = file.Get();
  const HRESULT hr = forReading ? face->Open(path, 1, 3) : face->Create(path, VARIANT_TRUE);
  if (FAILED(hr)) return hr;
  *stream = file->StreamInterface();
  (*stream)->AddRef();
  return S_OK;
}

}  // namespace

bool LooksLikeFilePath(BSTR text) {
  if (!text) return false;
  const UINT bytes = SysStringByteLen(text);
  // An odd byte length cannot be UTF-16 text, and an empty string is no path.
  if (bytes == 0 || bytes % 2 != 0) return false;
  const UINT length = bytes / 2;
  // Length is at least 1 here, so checking the first and last characters before the per-character
  // scan is in range.
  if (length > kMaxPathLength || text[length - 1] == 0xFFFF || text[0] == u' ') return false;
  for (UINT i = 0; i < length; ++i)
    if (IsRefusedInPath(text[i])) return false;
  return true;
}

HRESULT StreamFromVariant(const VARIANT& value, bool forReading, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  if (value.vt == VT_BSTR && LooksLikeFilePath(value.bstrVal)) return OpenPath(value.bstrVal, forReading, stream);
  if ((value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) && value.punkVal &&
      SUCCEEDED(value.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream))))
    return S_OK;
  *stream = nullptr;
  if (!forReading) return TYPE_E_TYPEMISMATCH;
  return CreateVariantReadStream(value, stream);
}

}  // namespace qorv
