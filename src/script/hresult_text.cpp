/*
 * Turns an HRESULT into short English text for script error messages. HResultText first looks the
 * value up in a fixed table of automation, storage, class and internet codes. Failing that, a
 * Win32-facility value gets the platform's Win32 error text. Anything left falls back to "Error
 * 0x….", built by HResultHex.
 */
#include "script/hresult_text.h"

#include <cstdio>

#include "objects/streams/url_stream.h"
#include "platform/win32_error.h"

namespace qorv::script {
namespace {

struct KnownResult {
  HRESULT hr;
  const char* text;
};

// The table is searched front to back and the first match wins. E_HANDLE is worded for streams, so
// every E_HANDLE reads as a stream that is not open, whatever object gave it.
constexpr KnownResult kKnown[] = {
    {E_NOTIMPL, "Not implemented."},
    {E_NOINTERFACE, "The object does not support this interface."},
    {E_POINTER, "Invalid pointer."},
    {E_ABORT, "The operation was aborted."},
    {E_FAIL, "Unspecified error."},
    {E_UNEXPECTED, "Unexpected failure."},
    {E_OUTOFMEMORY, "Out of memory."},
    {E_INVALIDARG, "Invalid argument."},
    {E_HANDLE, "The stream is not open."},
    {DISP_E_UNKNOWNINTERFACE, "Unknown interface."},
    {DISP_E_MEMBERNOTFOUND, "The object has no such member for this kind of call."},
    {DISP_E_PARAMNOTFOUND, "Parameter not found."},
    {DISP_E_TYPEMISMATCH, "Type mismatch."},
    {DISP_E_UNKNOWNNAME, "Unknown name."},
    {DISP_E_NONAMEDARGS, "The member takes no named arguments."},
    {DISP_E_BADVARTYPE, "Unsupported value type."},
    {DISP_E_EXCEPTION, "The member failed."},
    {DISP_E_OVERFLOW, "Value out of range."},
    {DISP_E_BADINDEX, "Invalid index."},
    {DISP_E_ARRAYISLOCKED, "The array is locked."},
    {DISP_E_BADPARAMCOUNT, "Wrong number of arguments."},
    {DISP_E_PARAMNOTOPTIONAL, "A required argument is missing."},
    {TYPE_E_TYPEMISMATCH, "Type mismatch."},
    {STG_E_INVALIDPOINTER, "Invalid pointer."},
    {CO_E_CLASSSTRING, "Invalid class identifier."},
    {REGDB_E_CLASSNOTREG, "Class not registered."},
    {CLASS_E_NOAGGREGATION, "The class cannot be aggregated."},
    {CTL_E_KEYALREADYEXISTS, "The name is already in the collection."},
    {INET_E_INVALID_URL, "The URL is not valid."},
    {INET_E_CANNOT_CONNECT, "Cannot connect to the server."},
    {INET_E_RESOURCE_NOT_FOUND, "The server was not found."},
    {INET_E_OBJECT_NOT_FOUND, "The server has no such file."},
    {INET_E_DOWNLOAD_FAILURE, "The download failed."},
    {INET_E_CONNECTION_TIMEOUT, "The server did not answer in time: the connection timed out."},
    {INET_E_INVALID_CERTIFICATE, "The server's certificate is not trusted."},
    {INET_E_UNKNOWN_PROTOCOL, "The URL's protocol is not supported."},
};

}  // namespace

std::string HResultText(HRESULT hr) {
  for (const KnownResult& known : kKnown)
    if (known.hr == hr) return known.text;
  // HRESULT_CODE keeps the low 16 bits, the Win32 error number. If the platform gives empty text,
  // control falls through to the hexadecimal form rather than returning nothing.
  if (IsWin32Facility(hr)) {
    std::string text = Win32ErrorText(HRESULT_CODE(hr));
    if (!text.empty()) return text;
  }
  return "Error " + HResultHex(hr) + ".";
}

std::string HResultHex(HRESULT hr) {
  char text[16];
  // The cast to unsigned prints failure codes as their 32-bit pattern: E_FAIL gives "0x80004005".
  // Ten characters plus the terminator fit the 16-byte buffer.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace qorv::script
