// A read-only stream over a URL (http, https, ftp, file) through libcurl.
//
// Opening blocks until the first bytes of the body have arrived or the
// transfer has ended, so that an unreachable host or an HTTP error status
// fails the open instead of giving an empty stream. A transfer thread then
// feeds a ring buffer of fixed size that Read drains: memory stays bounded
// whatever the size of the download, and a reader that stops reading
// stalls the transfer instead of growing the buffer.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com/interfaces.h"

namespace qorv {

// URL-moniker style failures.
inline constexpr HRESULT INET_E_INVALID_URL = MakeHResult(0x800C0002u);
inline constexpr HRESULT INET_E_CANNOT_CONNECT = MakeHResult(0x800C0004u);
inline constexpr HRESULT INET_E_RESOURCE_NOT_FOUND = MakeHResult(0x800C0005u);
inline constexpr HRESULT INET_E_OBJECT_NOT_FOUND = MakeHResult(0x800C0006u);
inline constexpr HRESULT INET_E_DOWNLOAD_FAILURE = MakeHResult(0x800C0008u);
inline constexpr HRESULT INET_E_CONNECTION_TIMEOUT = MakeHResult(0x800C000Bu);
inline constexpr HRESULT INET_E_INVALID_CERTIFICATE = MakeHResult(0x800C0019u);
inline constexpr HRESULT INET_E_UNKNOWN_PROTOCOL = MakeHResult(0x800C000Du);

// Bytes the ring buffer holds between the transfer and the reader.
inline constexpr size_t kUrlBufferSize = 1 << 20;

// How long a transfer may wait: for the connection, and for any byte once
// connected. Either running out fails with INET_E_CONNECTION_TIMEOUT.
struct UrlTimeouts {
  long connectSeconds = 30;
  long stallSeconds = 60;
};

// Opens url (8-bit, as libcurl takes it) and hands back the stream with one
// reference. Read is the only member that works; the rest answer E_NOTIMPL.
// Without libcurl installed every open fails with ERROR_MOD_NOT_FOUND; a
// server whose certificate is not trusted fails with
// INET_E_INVALID_CERTIFICATE.
HRESULT OpenUrlStream(const std::string& url, IStream** stream, size_t bufferSize = kUrlBufferSize,
                      UrlTimeouts timeouts = {});

}  // namespace qorv
