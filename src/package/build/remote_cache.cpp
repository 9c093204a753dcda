/*
 * Reaches the shared cache server over libcurl. Fetch and Send each borrow a pooled easy handle,
 * set up a GET or PUT, and run it through Perform, which adds the shared options and blocks the
 * calling thread. A Request carries the descriptor, byte count and failure flags between them and
 * the WriteBody, ReadBody and Progress callbacks. Atomic flags say whether the server and sending
 * are still wanted, and a mutex guards the idle handles and the first warning.
 */
#include "package/build/remote_cache.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <mutex>

namespace qorv {
namespace {

// libcurl's global set-up is not safe to run on two threads at once.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only the exact text "1" counts; "true" or "yes" leave writing on.
bool IsOne(const char* value) { return value && std::strcmp(value, "1") == 0; }

}  // namespace

RemoteCacheSettings RemoteCacheSettingsFromEnvironment(const std::string& fallbackUrl) {
  RemoteCacheSettings settings;
  const char* url = std::getenv("QORV_CACHE_URL");
  settings.url = url && *url ? url : fallbackUrl;
  while (!settings.url.empty() && settings.url.back() == '/') settings.url.pop_back();
  settings.readOnly = IsOne(std::getenv("QORV_CACHE_READONLY"));
  return settings;
}

namespace {

// The user part of url ("user:password"), and where the host starts.
std::string_view UserPart(std::string_view url, size_t& start, size_t& host) {
  const size_t scheme = url.find("://");
  start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  const size_t at = url.substr(start, end - start).rfind('@');
  host = at == std::string_view::npos ? start : start + at + 1;
  return at == std::string_view::npos ? std::string_view() : url.substr(start, at);
}

}  // namespace

std::string UrlForDisplay(std::string_view url) {
  size_t start = 0, host = 0;
  UserPart(url, start, host);
  return std::string(url.substr(0, start)) + std::string(url.substr(host));
}

bool UrlHasPassword(std::string_view url) {
  size_t start = 0, host = 0;
  // A user name alone, as in "u@h", has no ':' and gives false.
  return UserPart(url, start, host).find(':') != std::string_view::npos;
}

// One transfer's state, seen by libcurl's callbacks.
struct CRemoteCache::Request {
  CRemoteCache* owner = nullptr;
  // Lets WriteBody ask for the response code while the body arrives.
  CURL* handle = nullptr;
  int fd = -1;
  uint64_t limit = 0;     // GET: the most bytes taken
  uint64_t done = 0;      // bytes written to fd or read from it
  bool tooLarge = false;  // GET: the body passed the limit
  bool ioFailed = false;  // fd could not be written or read
  char error[CURL_ERROR_SIZE] = {};
};

namespace {

size_t WriteBody(char* data, size_t size, size_t count, void* context);
size_t ReadBody(char* data, size_t size, size_t count, void* context);
int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

}  // namespace

CRemoteCache::CRemoteCache(RemoteCacheSettings settings)
    : m_settings(std::move(settings)), m_displayUrl(UrlForDisplay(m_settings.url)), m_enabled(!m_settings.url.empty()) {
  if (Enabled()) InitCurlOnce();
}

CRemoteCache::~CRemoteCache() {
  // The list holds only idle handles; one still held by a running request is not freed here.
  for (void* handle : m_idle) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* CRemoteCache::Acquire() {
  {
    // The lock covers only the list; a new handle is created outside it.
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_idle.empty()) {
      void* handle = m_idle.back();
      m_idle.pop_back();
      return handle;
    }
  }
  return curl_easy_init();
}

void CRemoteCache::Release(void* handle) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_idle.push_back(handle);
}

std::optional<std::string> CRemoteCache::Warning() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_warning;
}

RemoteCacheCounts CRemoteCache::Counts() const {
  return {m_fetched.load(std::memory_order_relaxed), m_sent.load(std::memory_order_relaxed)};
}

void CRemoteCache::Warn(const std::string& why) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_warning) m_warning = why;
}

void CRemoteCache::GiveUp(const std::string& why) {
  // exchange lets exactly one caller turn the server off and record the reason.
  if (!m_enabled.exchange(false)) return;  // another worker already said why
  Warn(why);
}

void CRemoteCache::StopSending(const std::string& why) {
  // Only PUTs stop; Fetch goes on using the server.
  if (!m_sending.exchange(false)) return;
  Warn(why);
}

std::optional<std::string> CRemoteCache::TakeWarning() {
  std::lock_guard<std::mutex> lock(m_lock);
  // Later calls give nothing; Warning still shows the text.
  if (!m_warning || m_warningTaken) return std::nullopt;
  m_warningTaken = true;
  return m_warning;
}

bool CRemoteCache::Perform(void* handle, Request& request, long& status) {
  CURL* curl = static_cast<CURL*>(handle);
  request.owner = this;
  request.handle = curl;
  // Without signals, libcurl can run on worker threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
  // Credentials: the URL's user part, else the user's netrc file.
  curl_easy_setopt(curl, CURLOPT_NETRC, long(CURL_NETRC_OPTIONAL));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(m_settings.connectTimeout.count()));
  // A stall: under one byte a second for the whole stall time.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // The stall time in whole seconds, rounded up and at least 1: 5000 ms gives 5, 1500 ms gives 2,
  // and 0 gives 1.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   long(std::max<int64_t>(1, (m_settings.stallTimeout.count() + 999) / 1000)));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, request.error);
  // Turns the progress callback on, so Progress can end the transfer.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
  const CURLcode result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // A body over the limit or a local fd error is stopped by a callback; the server did nothing
  // wrong, so it is kept.
  if (result == CURLE_OK || request.tooLarge || request.ioFailed) return result == CURLE_OK;
  // Another worker gave the server up while this request ran: it already said why.
  if (result != CURLE_ABORTED_BY_CALLBACK) {
    // The message may quote the URL, so it gets the same user-part stripping.
    const char* what = request.error[0] ? request.error : curl_easy_strerror(result);
    GiveUp(m_displayUrl + ": " + UrlForDisplay(what));
  }
  return false;
}

CRemoteCache::Fetched CRemoteCache::Fetch(const std::string& name, int fd, uint64_t maxBytes) {
  if (!Enabled()) return Fetched::kFailed;
  void* handle = Acquire();
  if (!handle) return Fetched::kFailed;
  CURL* curl = static_cast<CURL*>(handle);
  // Reset clears options that an earlier request left on this pooled handle, such as UPLOAD from
  // Send.
  curl_easy_reset(curl);
  Request request;
  request.fd = fd;
  request.limit = maxBytes;
  const std::string url = EntryUrl(name);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
  long status = 0;
  const bool performed = Perform(handle, request, status);
  Release(handle);
  // Bytes written count even when the request then fails.
  m_fetched.fetch_add(request.done, std::memory_order_relaxed);
  // Checked first: an oversized body ends the transfer with an error, yet it only means the entry
  // is not used.
  if (request.tooLarge) return Fetched::kMiss;
  if (!performed) return Fetched::kFailed;
  if (status == 200) return Fetched::kHit;
  if (status == 404) return Fetched::kMiss;
  // Any other status, such as 403 or 500, turns the server off for every worker.
  GiveUp(m_displayUrl + ": the server answered HTTP " + std::to_string(status) + " to GET");
  return Fetched::kFailed;
}

void CRemoteCache::Send(const std::string& name, int fd, uint64_t size) {
  if (!Sends()) return;
  void* handle = Acquire();
  if (!handle) return;
  CURL* curl = static_cast<CURL*>(handle);
  curl_easy_reset(curl);
  Request request;
  request.fd = fd;
  const std::string url = EntryUrl(name);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(size));
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
  curl_easy_setopt(curl, CURLOPT_READDATA, &request);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);  // the answer's body is dropped
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
  // No wait for "100 Continue": entries are small and the answer comes anyway.
  curl_slist* headers = curl_slist_append(nullptr, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  long status = 0;
  const bool performed = Perform(handle, request, status);
  // Cleared before the list is freed, so the pooled handle keeps no pointer to it.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  Release(handle);
  // A transport failure already gave the server up in Perform.
  if (!performed) return;
  if (status >= 200 && status < 300) {
    m_sent.fetch_add(size, std::memory_order_relaxed);
    return;
  }
  StopSending(m_displayUrl + ": the server answered HTTP " + std::to_string(status) + " to PUT; nothing more is sent");
}

namespace {

size_t WriteBody(char* data, size_t size, size_t count, void* context) {
  auto& request = *static_cast<CRemoteCache::Request*>(context);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(request.handle, CURLINFO_RESPONSE_CODE, &status);
  // Non-200 bodies, Send's answer (its limit stays 0) and a Fetch with maxBytes 0 are taken and
  // dropped so the transfer can finish.
  if (status != 200 || request.fd < 0 || request.limit == 0) return bytes;  // an answer that is no entry
  // done never passes limit, so this cannot wrap. With limit 100 and done 90, a 20-byte piece sets
  // tooLarge, and returning 0 makes libcurl abort.
  if (bytes > request.limit - request.done) {
    request.tooLarge = true;
    return 0;
  }
  // write may take only part of the piece; the loop goes on until all of it is out, retrying on
  // EINTR.
  for (size_t at = 0; at < bytes;) {
    const ssize_t wrote = ::write(request.fd, data + at, bytes - at);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      request.ioFailed = true;
      return 0;
    }
    at += size_t(wrote);
  }
  request.done += bytes;
  return bytes;
}

size_t ReadBody(char* data, size_t size, size_t count, void* context) {
  auto& request = *static_cast<CRemoteCache::Request*>(context);
  for (;;) {
    // pread at done reads from the file's start whatever the fd offset is, and leaves that offset
    // alone; 0 at end of file ends the upload.
    const ssize_t got = ::pread(request.fd, data, size * count, off_t(request.done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      request.ioFailed = true;
      return CURL_READFUNC_ABORT;
    }
    request.done += uint64_t(got);
    return size_t(got);
  }
}

// Ends a transfer as soon as another worker gave the server up.
int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A non-zero return aborts with CURLE_ABORTED_BY_CALLBACK, which Perform does not report again.
  return static_cast<CRemoteCache::Request*>(context)->owner->Enabled() ? 0 : 1;
}

}  // namespace

}  // namespace qorv
