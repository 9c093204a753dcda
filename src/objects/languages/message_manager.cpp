/*
 * Implements the Languages collection: a map from language names to message collections, guarded
 * by a lock. It also loads and saves the language file. Every load ends in LoadSource, whether it
 * starts from a path, a byte buffer or an automation VARIANT. LoadSource turns the source into a
 * stream and hands it to LoadLines. LoadLines reads byte lines and replaces the old languages only
 * once the first line passes its checks. Every save goes through SaveToStream, which writes each
 * language's header, its messages and a blank line. A failure with a readable reason becomes a
 * raised automation error or a Status that carries that reason.
 */
#include "objects/languages/message_manager.h"

#include "automation/automation_values.h"
#include "automation/type_info.h"
#include "objects/hresult_from.h"
#include "objects/languages/language_file.h"
#include "objects/streams/base_stream.h"
#include "objects/streams/file_stream.h"
#include "objects/streams/replacing_file_stream.h"
#include "objects/streams/save_destination.h"
#include "objects/streams/stream_from_variant.h"
#include "objects/streams/stream_storage.h"
#include "platform/com/variant_holder.h"
#include "platform/text_conversion.h"
#include "platform/win32_error.h"

namespace qorv {

ComPtr<CMessageManager> CMessageManager::Create() { return MakeObject<CMessageManager>(); }

void* CMessageManager::OwnInterface(REFIID iid) {
  if (iid == IID_IDispatch || iid == IID_IMessageManager) return static_cast<IMessageManager*>(this);
  return nullptr;
}

HRESULT CMessageManager::FindInterface(REFIID iid, void** object) {
  // Asked for with CLSID_MessageManager as the interface id, the object hands out its
  // IObjectSafety interface; every other id goes to the base class.
  if (iid == CLSID_MessageManager) return Hand(static_cast<IObjectSafety*>(this), object);
  return CAutoObject::FindInterface(iid, object);
}

// The result is a counted reference, so the collection stays usable after RemoveLanguage or a
// reload drops it from the map.
ComPtr<CMessageColl> CMessageManager::Find(std::u16string_view name) const {
  std::lock_guard lock(m_lock);
  const auto it = m_languages.find(name);
  return it == m_languages.end() ? nullptr : it->second;
}

ComPtr<CMessageColl> CMessageManager::AddLanguage(std::u16string_view name, int32_t codePage) {
  // The collection is built before the lock is taken, so the allocation happens outside the locked
  // region.
  auto collection = CMessageColl::Create(std::u16string(name), codePage);
  std::lock_guard lock(m_lock);
  // An equal key stays as it is; only the collection is replaced.
  m_languages.insert_or_assign(std::u16string(name), collection);
  // The returned collection is new and empty even when the name existed. The old collection leaves
  // the map but lives on wherever a reference is held, for example as CLanguageChoice's current
  // language.
  return collection;
}

void CMessageManager::RemoveLanguage(std::u16string_view name) {
  std::lock_guard lock(m_lock);
  const auto it = m_languages.find(name);
  if (it != m_languages.end()) m_languages.erase(it);
}

size_t CMessageManager::Count() const {
  std::lock_guard lock(m_lock);
  return m_languages.size();
}

// Appends to names without clearing them; CopyLanguageNames clears the vector first.
void CMessageManager::CopyNames(std::vector<std::u16string>& names) const {
  std::lock_guard lock(m_lock);
  for (const auto& entry : m_languages) names.push_back(entry.first);
}

std::vector<ComPtr<CMessageColl>> CMessageManager::Languages() const {
  std::lock_guard lock(m_lock);
  std::vector<ComPtr<CMessageColl>> languages;
  languages.reserve(m_languages.size());
  for (const auto& entry : m_languages) languages.push_back(entry.second);
  return languages;
}

// --- Reading and writing the language file. Every way in goes through
// Load(VARIANT) and the stream's byte-line reader; every way out through
// SaveToStream.

namespace {

// The stream's own line reader when it is one of ours, else a new stream
// object attached to it.
HRESULT LineReaderFor(IStream* stream, ComPtr<CBaseStream>& lines) {
  // When NativeStream yields one of our own stream objects, its line reader is used directly;
  // otherwise a new CBaseStream is attached to the foreign stream, and the result of Attach
  // decides success.
  if (CBaseStream* own = NativeStream(stream)) {
    lines = ComPtr<CBaseStream>(own);
    return S_OK;
  }
  lines = CBaseStream::Create();
  return lines->Attach(stream);
}

// What the user reads for a failed load or save of the file at path.
Status LanguageFileStatus(HRESULT hr, const std::string& path, const char* what) {
  if (SUCCEEDED(hr)) return Status::Success(path);
  // For a Win32-facility HRESULT the low 16 bits are the Win32 number: 0x80070002 gives 2. Any
  // other failure, E_OUTOFMEMORY for example, is reported as kErrorGenFailure.
  const uint32_t code = IsWin32Facility(hr) ? uint32_t(hr & 0xFFFF) : kErrorGenFailure;
  return Status::FromError(path, code, what);
}

// The bounds of a language file: real ones hold a few languages of short
// lines, so these only stop a file that would fill the memory.
constexpr size_t kMaxLineBytes = size_t(1) << 20;
constexpr size_t kMaxLanguages = 1000;
constexpr HRESULT kRefusedData = HResultFromWin32(kErrorInvalidData);

constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";

// Why a line stops the load, or nothing.
std::string LineRefusal(std::string_view bytes, size_t number) {
  const std::string line = "line " + std::to_string(number);
  if (number == 1 && (bytes.starts_with(kUtf16LittleEndianMark) || bytes.starts_with(kUtf16BigEndianMark)))
    return "the file is UTF-16, not UTF-8; save it as UTF-8";
  // A zero byte in any later line also stops the load, which catches a UTF-16 file whose first
  // line passed the mark check.
  if (bytes.find('\0') != std::string_view::npos)
    return line + " holds a zero byte: the file is not UTF-8 text (UTF-16, perhaps); save it as UTF-8";
  return {};
}

HRESULT OpenLanguageFile(BSTR path, ComPtr<CFileStream>& file, std::string& refusal) {
  file = CFileStream::Create();
  constexpr SHORT kShareReadWrite = 3;
  const HRESULT hr = file->OpenRegular(path, kShareReadWrite);
  // Only kErrorOpenFailed gets a reason here; other open failures leave refusal empty, so the
  // caller falls back to its generic message.
  if (hr == HResultFromWin32(kErrorOpenFailed)) refusal = "not a regular file (a pipe, socket or device)";
  return hr;
}

}  // namespace

HRESULT CMessageManager::Load(VARIANT source) {
  std::string refusal;
  const HRESULT hr = LoadSource(source, refusal);
  // The readable reason is raised only for a failure that set one; other failures return their
  // HRESULT unchanged.
  if (FAILED(hr) && !refusal.empty()) return RaiseError(hr, ToWide(refusal).c_str());
  return hr;
}

HRESULT CMessageManager::LoadSource(const VARIANT& source, std::string& refusal) {
  CodePageScope utf8(kCodePageUtf8);  // the file is UTF-8 whatever the thread's page
  ComPtr<IStream> stream;
  // A BSTR that does not look like a path, and every other VARIANT type, is turned into a stream
  // by StreamFromVariant.
  if (source.vt == VT_BSTR && LooksLikeFilePath(source.bstrVal)) {
    // A path is opened without waiting for a pipe's writer.
    ComPtr<CFileStream> file;
    const HRESULT hr = OpenLanguageFile(source.bstrVal, file, refusal);
    if (FAILED(hr)) return hr;
    stream = ComPtr<IStream>(file->StreamInterface());
  } else {
    const HRESULT hr = StreamFromVariant(source, true, stream.Put());
    if (FAILED(hr)) return hr;
  }
  ComPtr<CBaseStream> lines;
  const HRESULT hr = LineReaderFor(stream.Get(), lines);
  if (FAILED(hr)) return hr;
  return LoadLines(*lines, refusal);
}

HRESULT CMessageManager::LoadLines(CBaseStream& lines, std::string& refusal) {
  // The lock is held for the whole read, so Find or Count on other threads wait until the load
  // ends and never see the map between clearing and the last line.
  std::lock_guard lock(m_lock);
  // The old languages go with the first line that is read and accepted, so
  // a file refused at its first line (UTF-16, say) leaves them.
  bool cleared = false;
  ComPtr<CMessageColl> section;
  std::string line;
  for (size_t number = 1;; ++number) {
    const HRESULT hr = lines.ReadByteLine(line, kMaxLineBytes);
    if (hr == kEndOfDataResult) {
      // An empty source reaches the end of data before any line, so a successful load of an empty
      // file leaves no languages at all.
      if (!cleared) m_languages.clear();
      return S_OK;
    }
    // ReadByteLine reports a line longer than kMaxLineBytes with kLineTooLongResult; the load
    // stops with kRefusedData and a reason that gives the line number.
    if (hr == kLineTooLongResult) {
      refusal = "line " + std::to_string(number) + " is longer than 1 MiB, the most a language file line may hold";
      return kRefusedData;
    }
    if (FAILED(hr)) return hr;  // what was read so far stays
    std::string_view bytes = line;
    if (number == 1 && bytes.starts_with(kUtf8ByteOrderMark)) bytes.remove_prefix(kUtf8ByteOrderMark.size());
    // refusal is reassigned on every line, so it is empty again once a line passes. A refusal
    // after the first line leaves the languages read up to that line in the map.
    refusal = LineRefusal(bytes, number);
    if (!refusal.empty()) return kRefusedData;
    if (!cleared) {
      m_languages.clear();
      cleared = true;
    }
    LanguageLine parsed = ParseLanguageLine(bytes);
    switch (parsed.kind) {
      case LanguageLine::Kind::kHeader:
        // A name already present passes even at the limit. With 1000 languages loaded, repeating
        // one of them replaces it, while a 1001st new name stops the load.
        if (m_languages.size() >= kMaxLanguages && !m_languages.contains(parsed.name)) {
          refusal = "line " + std::to_string(number) + " starts a language beyond the " +
                    std::to_string(kMaxLanguages) + " a language file may hold";
          return kRefusedData;
        }
        // A header that repeats an earlier name starts a fresh empty collection, so the messages
        // of that name's earlier section are lost.
        section = AddLanguage(parsed.name, parsed.codePage);
        break;
      case LanguageLine::Kind::kEntry:
        // Messages that come before the first header have no section and are dropped.
        if (section) section->AddMessage(parsed.name, parsed.text);
        break;
      case LanguageLine::Kind::kIgnored: break;
    }
  }
}

Status CMessageManager::Load(const std::string& path) {
  // The file goes in as an open stream rather than as its path text: a
  // folder name with '#', '%' or '&', or a path over 260 characters, does
  // not pass for a path and would be read as text.
  CBstr widePath(ToWide(path));
  ComPtr<CFileStream> file;
  std::string refusal;
  HRESULT hr = OpenLanguageFile(widePath.get(), file, refusal);
  if (SUCCEEDED(hr)) {
    CVariant source;
    source.vt = VT_UNKNOWN;
    source.punkVal = static_cast<IBaseStream*>(file.Get());
    source.punkVal->AddRef();
    hr = LoadSource(source, refusal);
  }
  // HRESULT_CODE recovers the Win32 number, so kRefusedData is reported as kErrorInvalidData
  // together with the refusal text.
  if (FAILED(hr) && !refusal.empty()) return Status::Failure(path, HRESULT_CODE(hr), refusal);
  return LanguageFileStatus(hr, path, "cannot read the language file");
}

Status CMessageManager::LoadBytes(std::string_view bytes) {
  CVariant source;
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  // The bytes reach LoadSource as a VARIANT made by StoreBytes, so they take the same
  // StreamFromVariant path as automation input.
  HRESULT hr = StoreBytes(copy, &source);
  std::string refusal;
  if (SUCCEEDED(hr)) hr = LoadSource(source, refusal);
  if (FAILED(hr) && !refusal.empty()) return Status::Failure({}, HRESULT_CODE(hr), refusal);
  return LanguageFileStatus(hr, {}, "cannot read the language bytes");
}

// The manager's lock is held for the whole save, so the output reflects one state of the map; each
// collection's own lock is taken by ForEachMessage.
HRESULT CMessageManager::SaveToStream(IStream* stream) const {
  CodePageScope utf8(kCodePageUtf8);
  std::lock_guard lock(m_lock);
  auto write = [stream](std::string_view bytes) {
    ULONG written = 0;
    return stream->Write(bytes.data(), ULONG(bytes.size()), &written);
  };
  for (const auto& entry : m_languages) {
    const CMessageColl& language = *entry.second;
    HRESULT hr = write(FormatLanguageHeader(language.Language(), language.CodePage()));
    if (FAILED(hr)) return hr;
    language.ForEachMessage([&](const std::u16string& name, const std::u16string& text) {
      // ForEachMessage cannot stop early, so the remaining entries are still visited after a
      // failure but are no longer written.
      if (SUCCEEDED(hr)) hr = write(FormatMessageLine(name, text));  // the first failure ends it
    });
    if (FAILED(hr)) return hr;
    // Each section ends with an empty line, giving for example "[en:1252]\r\nTitle=Qorv\r\n\r\n".
    hr = write(kLanguageLineEnd);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CMessageManager::Save(VARIANT destination) {
  // SaveToDestination provides the stream for the destination; SaveToStream writes to it.
  return SaveToDestination(destination, [this](IStream* stream) { return SaveToStream(stream); });
}

Status CMessageManager::Save(const std::string& path) const {
  ComPtr<CReplacingFileStream> file;
  Status status = CReplacingFileStream::Open(path, file);
  if (!status) return status;
  HRESULT hr = SaveToStream(file.Get());
  // Commit runs only after every write has succeeded.
  if (SUCCEEDED(hr)) hr = file->Commit(0);
  if (SUCCEEDED(hr)) return Status::Success(path);
  // A failure status recorded by the stream itself comes before the generic message built from hr.
  if (!file->LastStatus().ok()) return file->LastStatus();
  return LanguageFileStatus(hr, path, "cannot write the language file");
}

std::string CMessageManager::SaveBytes() const {
  ComPtr<IStream> memory;
  // A failure gives an empty string, the same bytes a manager with no languages produces.
  if (FAILED(CreateBufferStream(0, memory.Put())) || FAILED(SaveToStream(memory.Get()))) return {};
  LARGE_INTEGER start{};
  // Writing left the position at the end, so the stream is rewound before it is read back.
  memory->Seek(start, STREAM_SEEK_SET, nullptr);
  std::string bytes;
  // The buffer is read in 4096-byte pieces until a read fails or returns nothing.
  char piece[4096];
  ULONG read = 0;
  while (SUCCEEDED(memory->Read(piece, sizeof piece, &read)) && read > 0) bytes.append(piece, read);
  return bytes;
}

// --- IMessageManager

namespace {

// A null out pointer gives E_POINTER; an absent collection is S_OK with a null result, which the
// caller must test for.
HRESULT StoreCollection(const ComPtr<CMessageColl>& collection, IDispatch** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (collection) {
    // The added reference belongs to the caller, who receives the object through IDispatch.
    collection->AddRef();
    *out = static_cast<IMessageColl*>(collection.Get());
  }
  return S_OK;
}

}  // namespace

HRESULT CMessageManager::GetLanguage(BSTR name, IDispatch** language) {
  return StoreCollection(Find(TextUpToNul(name)), language);
}

HRESULT CMessageManager::AddLanguage(BSTR name, LONG codePage, IDispatch** language) {
  // The LONG code page is stored as int32_t; as with a loaded header, an existing name gets a new
  // empty collection.
  return StoreCollection(AddLanguage(TextUpToNul(name), codePage), language);
}

HRESULT CMessageManager::RemoveLanguage(BSTR name) {
  RemoveLanguage(TextUpToNul(name));
  return S_OK;
}

HRESULT CMessageManager::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = LONG(Count());
  return S_OK;
}

HRESULT CMessageManager::get_Languages(VARIANT* languages) {
  std::lock_guard lock(m_lock);
  auto it = m_languages.begin();
  return StoreVariantArray(
      m_languages.size(),
      [&it](size_t, VARIANT& element) {
        // Each array element gets its own reference, taken while the lock keeps the map from
        // changing.
        CMessageColl* collection = (it++)->second.Get();
        collection->AddRef();
        element.vt = VT_DISPATCH;
        element.pdispVal = static_cast<IMessageColl*>(collection);
      },
      languages);
}

}  // namespace qorv
