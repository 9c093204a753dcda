// libFuzzer target: any bytes read through the stream object. The first
// byte picks how many bytes each underlying read delivers (short reads
// stress the read-ahead refills). Lines must equal those of a plain
// splitter over the whole input; text reading and loading the saved form
// must end without crashing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "objects/streams/base_stream.h"
#include "fuzz_support.h"

using qorv::fuzz::Require;

namespace {

using namespace qorv;

// Delivers the bytes at most `step` at a time; nothing else works.
class TrickleStream final : public IStream {
 public:
  TrickleStream(std::string_view bytes, ULONG step) : m_bytes(bytes), m_step(step) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    *object = (iid == IID_IUnknown || iid == IID_IStream || iid == IID_ISequentialStream) ? this : nullptr;
    return *object ? S_OK : E_NOTIMPL;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    const size_t n = std::min<size_t>({size, m_step, m_bytes.size() - m_at});
    std::memcpy(data, m_bytes.data() + m_at, n);
    m_at += n;
    *read = ULONG(n);
    return n < size ? S_FALSE : S_OK;
  }
  HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT Revert() override { return E_NOTIMPL; }
  HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT Clone(IStream**) override { return E_NOTIMPL; }

 private:
  std::string_view m_bytes;
  size_t m_at = 0;
  ULONG m_step;
};

// The lines of the whole input at once: a line ends at CR, LF, CR LF or
// LF CR, and the last line needs no line end.
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') continue;
    lines.emplace_back(bytes.substr(start, i - start));
    const char partner = c == '\r' ? '\n' : '\r';
    if (i + 1 < bytes.size() && bytes[i + 1] == partner) ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ULONG step = ULONG(data[0] % 16) + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  {
    TrickleStream inner(bytes, step);
    ComPtr<CBaseStream> stream = CBaseStream::Create();
    Require(stream->Attach(static_cast<IStream*>(&inner)) == S_OK, "attach");
    const std::vector<std::string> expected = SplitLines(bytes);
    std::string line;
    for (size_t i = 0;; ++i) {
      const HRESULT hr = stream->ReadByteLine(line);
      const bool more = i < expected.size();
      Require(SUCCEEDED(hr) == more, "the stream ends at the same line as the splitter");
      if (!more) break;
      Require(line == expected[i], "lines equal those of the splitter");
    }
  }
  for (LONG codePage : {65001, 932, 1252}) {
    TrickleStream inner(bytes, step);
    ComPtr<CBaseStream> stream = CBaseStream::Create();
    stream->Attach(static_cast<IStream*>(&inner));
    stream->put_CodePage(codePage);
    BSTR text = nullptr;
    for (LONG count = 1; SUCCEEDED(stream->ReadText(count % 5, &text)); ++count) SysFreeString(text);
  }
  {
    TrickleStream inner(bytes, step);
    ComPtr<CBaseStream> stream = CBaseStream::Create();
    stream->InitNew();
    if (SUCCEEDED(stream->Load(&inner))) {
      double loaded = 0;
      stream->get_Size(&loaded);
      Require(loaded + 16 <= double(bytes.size()), "a loaded stream holds no more than its saved bytes");
    }
  }
  return 0;
}
