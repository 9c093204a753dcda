/*
 * Routes the file stream's create and open calls either to a shared-mode file descriptor or to a
 * URL stream, and hands the result to the base stream through TakeFile or TakeInner. Open sorts
 * the path first: a rooted path is refused, a URL opens for reading only, and anything else goes
 * to the sharing-aware file open. Each entry point closes whatever the stream held before it opens
 * anything, so once Close succeeds, a failed open leaves the stream closed.
 */
#include "objects/streams/file_stream.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "automation/class_table.h"
#include "objects/hresult_from.h"
#include "objects/streams/url_stream.h"
#include "platform/share_table.h"
#include "platform/text_conversion.h"
#include "platform/unicode.h"
#include "platform/win32_error.h"

namespace qorv {
namespace {

constexpr SHORT kModeRead = 1;
constexpr SHORT kModeAppend = 8;
constexpr SHORT kModeCreate = 16;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsSchemeChar(char16_t c) {
  return IsAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
}

bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    // ASCII-only case folding: adding 32 maps 'A' to 'Z' onto 'a' to 'z', and every other
    // character compares as it is.
    if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

bool IsRootedPath(std::u16string_view path) {
  // The path needs one backslash followed by a non-separator, or a lone backslash: "\x" and "\"
  // are rooted, while "\\server" and "\/x" are not.
  return !path.empty() && path[0] == u'\\' && (path.size() == 1 || !IsSeparator(path[1]));
}

bool IsUrl(std::u16string_view path) {
  const size_t colon = path.find(u':');
  // Requiring colon >= 2 keeps drive-letter paths out: in "C:\x" the colon is at index 1, so it
  // stays a file path, while "ab:x" is a URL.
  if (colon == std::u16string_view::npos || colon < 2 || !IsAsciiLetter(path[0])) return false;
  for (size_t i = 1; i < colon; ++i)
    if (!IsSchemeChar(path[i])) return false;
  return true;
}

CFileStream::CFileStream() {
  // IFileStream's names and ids fall back to IBaseStream's.
  static std::once_flag linked;
  // call_once links the two type informations once per process, however many streams are built and
  // on whichever threads.
  std::call_once(linked, [] { TypeInfoOf(ProgramInterface::kFileStream).SetBase(&TypeInfoOf(ProgramInterface::kBaseStream)); });
}

ComPtr<CFileStream> CFileStream::Create() { return MakeObject<CFileStream>(); }

void* CFileStream::OwnInterface(REFIID iid) {
  if (iid == IID_IDispatch || iid == IID_IFileStream) return static_cast<IFileStream*>(this);
  return CBaseStream::OwnInterface(iid);
}

HRESULT CFileStream::FindInterface(REFIID iid, void** object) {
  if (iid == CLSID_FileStream) return Hand(static_cast<IObjectSafety*>(this), object);
  return CBaseStream::FindInterface(iid, object);
}

HRESULT CFileStream::Attach(IUnknown*) { return E_NOTIMPL; }

HRESULT CFileStream::Create(BSTR path, VARIANT_BOOL overwrite) {
  HRESULT hr = Close();
  if (FAILED(hr)) return hr;
  const Result<int> fd = OpenSharedFile(Utf16ToUtf8(BstrView(path)), kGenericRead | kGenericWrite, kFileShareRead,
                                        overwrite ? CreateDisposition::kCreateAlways : CreateDisposition::kCreateNew);
  if (!fd) return ToHResult(fd.error());
  return TakeFile(*fd, kGenericRead | kGenericWrite);
}

HRESULT CFileStream::Open(BSTR path, SHORT mode, SHORT share) {
  HRESULT hr = Close();
  if (FAILED(hr)) return hr;
  const std::u16string_view text = BstrView(path);
  // Only a mode of exactly 1 gets E_NOTIMPL; any other mode, including 1 combined with the append
  // or create bit, gets E_INVALIDARG.
  if (IsRootedPath(text)) return mode == kModeRead ? E_NOTIMPL : E_INVALIDARG;
  if (IsUrl(text)) {
    if (mode != kModeRead) return E_INVALIDARG;
    // No resolver for the program's own scheme: like a rooted path.
    if (StartsWithNoCase(text, u"tarvel:/")) return E_NOTIMPL;
    return OpenUrl(text);
  }
  return OpenFile(text, mode, share);
}

HRESULT CFileStream::OpenRegular(BSTR path, SHORT share) {
  const std::u16string_view text = BstrView(path);
  if (IsRootedPath(text) || IsUrl(text)) return Open(path, kModeRead, share);
  HRESULT hr = Close();
  if (FAILED(hr)) return hr;
  // Casting through uint16_t keeps a negative SHORT from sign-extending: a share of -1 becomes
  // 0xFFFF, not 0xFFFFFFFF.
  const Result<int> fd = OpenSharedRegularFile(Utf16ToUtf8(text), uint32_t(uint16_t(share)));
  if (!fd) return ToHResult(fd.error());
  return TakeFile(*fd, kGenericRead);
}

HRESULT CFileStream::OpenUrl(std::u16string_view url) {
  ComPtr<IStream> stream;
  const HRESULT hr = OpenUrlStream(ToNarrow(url), stream.Put());
  if (FAILED(hr)) return hr;
  return TakeInner(std::move(stream));
}

HRESULT CFileStream::OpenFile(std::u16string_view path, SHORT mode, SHORT share) {
  // The low two mode bits pick the access: mode 17 (read plus create) gives kGenericRead with
  // kOpenAlways, and mode 0 asks for no access at all.
  static constexpr uint32_t kAccess[] = {0, kGenericRead, kGenericWrite, kGenericRead | kGenericWrite};
  const CreateDisposition disposition =
      (mode & kModeCreate) ? CreateDisposition::kOpenAlways : CreateDisposition::kOpenExisting;
  const Result<int> fd = OpenSharedFile(Utf16ToUtf8(path), kAccess[mode & 3], uint32_t(uint16_t(share)), disposition);
  if (!fd) return ToHResult(fd.error());
  // Append moves the descriptor to the end here, before the stream takes it over.
  if ((mode & kModeAppend) && ::lseek(*fd, 0, SEEK_END) < 0) {
    const HRESULT seekError = HResultFromErrno(errno);
    (void)CloseSharedFile(*fd);  // the failed seek is the one to report
    return seekError;
  }
  return TakeFile(*fd, kAccess[mode & 3]);
}

void RegisterStreamClasses() {
  RegisterCreatableClass(CLSID_BaseStream, [](IUnknown** object) {
    *object = CBaseStream::Create().Detach()->Identity();
    return S_OK;
  });
  RegisterCreatableClass(CLSID_FileStream, [](IUnknown** object) {
    *object = static_cast<CBaseStream*>(CFileStream::Create().Detach())->Identity();
    return S_OK;
  });
}

}  // namespace qorv
