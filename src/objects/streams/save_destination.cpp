/*
 * Routes a Save member's output: a text that passes LooksLikeFilePath goes to a
 * CReplacingFileStream that is committed only after write succeeds, and any other value is turned
 * into a writing stream by StreamFromVariant.
 */
#include "objects/streams/save_destination.h"

#include "objects/streams/replacing_file_stream.h"
#include "objects/streams/stream_from_variant.h"
#include "platform/com/com_ptr.h"
#include "platform/unicode.h"

namespace qorv {

HRESULT SaveToDestination(const VARIANT& destination, const std::function<HRESULT(IStream*)>& write) {
  if (destination.vt == VT_BSTR && LooksLikeFilePath(destination.bstrVal)) {
    ComPtr<CReplacingFileStream> file;
    const Status status =
        CReplacingFileStream::Open(Utf16ToUtf8({destination.bstrVal, SysStringLen(destination.bstrVal)}), file);
    if (!status) return ToHResult(status);
    const HRESULT hr = write(file.Get());
    return FAILED(hr) ? hr : file->Commit(0);
  }
  ComPtr<IStream> stream;
  // With forReading false, a value that is neither a path nor a stream fails with
  // TYPE_E_TYPEMISMATCH before write is ever called.
  const HRESULT hr = StreamFromVariant(destination, false, stream.Put());
  return FAILED(hr) ? hr : write(stream.Get());
}

}  // namespace qorv
