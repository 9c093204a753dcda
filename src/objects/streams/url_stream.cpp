/*
 * Downloads a URL through libcurl on a worker thread and hands the bytes to Read through a
 * fixed-size ring buffer. Start sets up the handle, launches Transfer and waits until bytes arrive
 * or the transfer ends. OnData fills the ring on the worker thread and blocks while it is full;
 * Read drains it. m_lock guards all shared state and m_changed signals every change to it. The
 * destructor sets m_cancelled, which makes both callbacks abort the transfer, then joins the
 * worker.
 */
#include "objects/streams/url_stream.h"

#include "objects/hresult_from.h"
#include "objects/streams/curl_library.h"
#include "objects/streams/partial_stream.h"
#include "platform/com/com_ptr.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace qorv {
namespace {

// The status matters only for CURLE_HTTP_RETURNED_ERROR, which FAILONERROR produces for HTTP
// statuses of 400 and above.
HRESULT ResultOfTransfer(CURLcode code, long status) {
  switch (code) {
    case CURLE_OK: return S_OK;
    case CURLE_HTTP_RETURNED_ERROR:
      if (status == 404 || status == 410) return INET_E_OBJECT_NOT_FOUND;
      if (status == 401 || status == 403) return E_ACCESSDENIED;
      return INET_E_DOWNLOAD_FAILURE;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return INET_E_RESOURCE_NOT_FOUND;
    case CURLE_COULDNT_CONNECT: return INET_E_CANNOT_CONNECT;
    // Also a connected server that sends nothing for the stall time.
    case CURLE_OPERATION_TIMEDOUT: return INET_E_CONNECTION_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return INET_E_INVALID_CERTIFICATE;
    case CURLE_FILE_COULDNT_READ_FILE:
    case CURLE_REMOTE_FILE_NOT_FOUND: return INET_E_OBJECT_NOT_FOUND;
    case CURLE_REMOTE_ACCESS_DENIED: return E_ACCESSDENIED;
    case CURLE_UNSUPPORTED_PROTOCOL: return INET_E_UNKNOWN_PROTOCOL;
    case CURLE_URL_MALFORMAT: return INET_E_INVALID_URL;
    default: return INET_E_DOWNLOAD_FAILURE;
  }
}

// Read is the only member it implements; the rest are CPartialStream's.
class CUrlStream final : public CPartialStream {
 public:
  // A requested size of 0 still gets one byte, so the modulo on m_ring.size() never divides by
  // zero.
  explicit CUrlStream(size_t bufferSize) : m_ring(std::max<size_t>(bufferSize, 1)) {}

  // Starts the transfer and waits for its first bytes or its end.
  HRESULT Start(const std::string& url, UrlTimeouts timeouts) {
    m_lib = Curl();
    if (!m_lib) return HResultFromWin32(kErrorModNotFound);
    m_curl = m_lib->easyInit();
    if (!m_curl) return E_OUTOFMEMORY;
    m_lib->easySetopt(m_curl, CURLOPT_URL, url.c_str());
    m_lib->easySetopt(m_curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp,file");
    // A server may redirect to another server, never to a local file.
    m_lib->easySetopt(m_curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    m_lib->easySetopt(m_curl, CURLOPT_FOLLOWLOCATION, 1L);
    m_lib->easySetopt(m_curl, CURLOPT_MAXREDIRS, 10L);
    m_lib->easySetopt(m_curl, CURLOPT_FAILONERROR, 1L);
    m_lib->easySetopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    m_lib->easySetopt(m_curl, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
    // A transfer that moves nothing for the stall time has stalled.
    m_lib->easySetopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    m_lib->easySetopt(m_curl, CURLOPT_LOW_SPEED_TIME, timeouts.stallSeconds);
    m_lib->easySetopt(m_curl, CURLOPT_WRITEFUNCTION, &CUrlStream::OnData);
    m_lib->easySetopt(m_curl, CURLOPT_WRITEDATA, this);
    // Progress callbacks must be switched on for OnProgress to run at all.
    m_lib->easySetopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    m_lib->easySetopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CUrlStream::OnProgress);
    m_lib->easySetopt(m_curl, CURLOPT_XFERINFODATA, this);
    m_worker = std::thread([this] { Transfer(); });

    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_count > 0 || m_done; });
    // A transfer that ended without bytes reports its result; a successful empty body gives S_OK.
    return m_count > 0 ? S_OK : m_result;
  }

  HRESULT Read(void* data, ULONG size, ULONG* read) override {
    if (read) *read = 0;
    if (!data) return STG_E_INVALIDPOINTER;
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this, size] { return m_count > 0 || m_done || size == 0; });
    ULONG got = 0;
    auto* out = static_cast<uint8_t*>(data);
    while (got < size && m_count > 0) {
      // Each piece stops at the end of the ring, so a wrapped span takes two passes: ring 8, head
      // 6, count 4, size 4 copies 2 bytes, then from head 0 the other 2.
      const size_t piece = std::min({size_t(size - got), m_count, m_ring.size() - m_head});
      std::memcpy(out + got, m_ring.data() + m_head, piece);
      m_head = (m_head + piece) % m_ring.size();
      m_count -= piece;
      got += ULONG(piece);
    }
    // Wakes OnData, which may be waiting for room.
    m_changed.notify_all();
    if (read) *read = got;
    // The error surfaces only once the ring is empty, so bytes that arrived before a failure are
    // still delivered.
    if (got == 0 && size > 0 && FAILED(m_result)) return m_result;
    // S_FALSE marks any short read, including one that only drained what had arrived so far.
    return got < size ? S_FALSE : S_OK;
  }

 private:
  ~CUrlStream() override {
    {
      std::lock_guard lock(m_lock);
      m_cancelled = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable()) m_worker.join();
    // The handle is cleaned up only after the join, once the worker no longer uses it.
    if (m_curl) m_lib->easyCleanup(m_curl);
  }

  void Transfer() {
    const CURLcode code = m_lib->easyPerform(m_curl);
    long status = 0;
    m_lib->easyGetinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    std::lock_guard lock(m_lock);
    // Published under the lock together with m_done, so Start and Read never see one without the
    // other.
    m_result = ResultOfTransfer(code, status);
    m_done = true;
    m_changed.notify_all();
  }

  // Copies the transfer's bytes into the ring, waiting for room; 0 (which
  // aborts the transfer) once the stream is being released.
  static size_t OnData(char* data, size_t size, size_t count, void* self) {
    auto* stream = static_cast<CUrlStream*>(self);
    const size_t total = size * count;
    std::unique_lock lock(stream->m_lock);
    for (size_t done = 0; done < total;) {
      stream->m_changed.wait(lock, [stream] { return stream->m_cancelled || stream->m_count < stream->m_ring.size(); });
      if (stream->m_cancelled) return 0;
      std::vector<uint8_t>& ring = stream->m_ring;
      // The free space starts after the last stored byte: ring 8, head 5, count 4 gives tail 1.
      const size_t tail = (stream->m_head + stream->m_count) % ring.size();
      const size_t piece = std::min({total - done, ring.size() - stream->m_count, ring.size() - tail});
      std::memcpy(ring.data() + tail, data + done, piece);
      stream->m_count += piece;
      done += piece;
      stream->m_changed.notify_all();
    }
    return total;
  }

  static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* stream = static_cast<CUrlStream*>(self);
    std::lock_guard lock(stream->m_lock);
    // A nonzero return aborts the transfer, so releasing the stream also ends a transfer that is
    // waiting on the network rather than on ring space.
    return stream->m_cancelled ? 1 : 0;
  }

  const CurlLibrary* m_lib = nullptr;
  CURL* m_curl = nullptr;
  std::thread m_worker;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<uint8_t> m_ring;
  size_t m_head = 0;
  size_t m_count = 0;
  bool m_done = false;
  bool m_cancelled = false;
  HRESULT m_result = S_OK;
};

}  // namespace

HRESULT OpenUrlStream(const std::string& url, IStream** stream, size_t bufferSize, UrlTimeouts timeouts) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  // If Start fails, created releases the stream, and its destructor joins any worker it started.
  ComPtr<CUrlStream> created = MakeObject<CUrlStream>(bufferSize);
  const HRESULT hr = created->Start(url, timeouts);
  if (FAILED(hr)) return hr;
  *stream = created.Detach();
  return S_OK;
}

}  // namespace qorv
