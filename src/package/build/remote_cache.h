// The shared layer behind the local build cache: a server that answers
// GET and PUT of URL/cas/<entry name> (a WebDAV-enabled nginx, or any
// cache server of the same plain protocol). What comes from it is outside
// input: the local cache checks every entry before use, as it does its own.
// A server that cannot be reached, or stalls, is given up for the rest of the
// build with one warning; the build goes on with the local cache. Each
// request runs on the thread that asks, on an easy handle of its own kept
// for the next one, so connections stay open between requests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv {

struct RemoteCacheSettings {
  std::string url;  // empty: no server; without the trailing '/'
  bool readOnly = false;
  std::chrono::milliseconds connectTimeout{2000};
  // A transfer that receives or sends no byte this long gives up.
  std::chrono::milliseconds stallTimeout{5000};
};

// QORV_CACHE_URL, else fallbackUrl (the profile's CacheUrl); read-only
// when QORV_CACHE_READONLY is 1.
RemoteCacheSettings RemoteCacheSettingsFromEnvironment(const std::string& fallbackUrl = {});

// url without its user part (user name and password), as every message shows it.
std::string UrlForDisplay(std::string_view url);
// Whether url's user part holds a password ("user:password@host").
bool UrlHasPassword(std::string_view url);

// What a build asked of the server.
struct RemoteCacheCounts {
  uint64_t bytesFetched = 0;
  uint64_t bytesSent = 0;
};

class CRemoteCache {
 public:
  enum class Fetched { kHit, kMiss, kFailed };
  // One transfer, as libcurl's callbacks see it.
  struct Request;

  explicit CRemoteCache(RemoteCacheSettings settings);
  ~CRemoteCache();
  CRemoteCache(const CRemoteCache&) = delete;
  CRemoteCache& operator=(const CRemoteCache&) = delete;

  // False once the server was given up (or when there is none).
  bool Enabled() const { return m_enabled.load(std::memory_order_relaxed); }
  bool Sends() const { return Enabled() && !m_settings.readOnly && m_sending.load(std::memory_order_relaxed); }
  const RemoteCacheSettings& Settings() const { return m_settings; }
  // The URL as messages show it.
  const std::string& DisplayUrl() const { return m_displayUrl; }

  // GETs name's entry and writes its bytes to fd, at most maxBytes of them:
  // kHit when the server had it (fd then holds it, unchecked), kMiss when it
  // had not, or sent more than maxBytes; kFailed when the request failed.
  Fetched Fetch(const std::string& name, int fd, uint64_t maxBytes);
  // PUTs size bytes read from fd (from its start) as name's entry.
  void Send(const std::string& name, int fd, uint64_t size);

  // Why the server was given up, or why nothing more was sent, once; empty
  // when neither happened or it was already taken. The build says it in one line.
  std::optional<std::string> TakeWarning();
  // The same, taken or not.
  std::optional<std::string> Warning() const;
  RemoteCacheCounts Counts() const;

 private:
  void* Acquire();
  void Release(void* handle);
  // Runs a prepared request; a transfer failure gives the server up.
  bool Perform(void* handle, Request& request, long& status);
  void GiveUp(const std::string& why);
  void StopSending(const std::string& why);
  void Warn(const std::string& why);
  std::string EntryUrl(const std::string& name) const { return m_settings.url + "/cas/" + name; }

  const RemoteCacheSettings m_settings;
  const std::string m_displayUrl;
  std::atomic<bool> m_enabled;
  std::atomic<bool> m_sending{true};
  std::atomic<uint64_t> m_fetched{0}, m_sent{0};
  mutable std::mutex m_lock;
  std::vector<void*> m_idle;  // easy handles not in use, each with its open connection
  std::optional<std::string> m_warning;
  bool m_warningTaken = false;
};

}  // namespace qorv
