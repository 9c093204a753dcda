// BSTR storage: [32-bit byte length][text][16-bit NUL]. The pointer handed
// out points at the text. malloc/free so that a BSTR freed with delete (or
// a foreign pointer passed to SysFreeString) shows up under the sanitizers.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/com/variant.h"
#include "platform/com/variant_internal.h"

namespace qorv {

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);
// The terminator plus one byte, so an odd byte length still ends with a
// whole zero code unit at the next even offset.
constexpr size_t kSuffix = 3;
constexpr uint64_t kMaxBytes = UINT32_MAX - kPrefix - kSuffix;

char* BlockOf(BSTR bstr) { return reinterpret_cast<char*>(bstr) - kPrefix; }

uint32_t StoredByteLength(BSTR bstr) {
  uint32_t length;
  std::memcpy(&length, BlockOf(bstr), sizeof length);
  return length;
}

// Allocates a BSTR of byteLength bytes, copying from bytes or zero-filling.
BSTR AllocateBytes(const void* bytes, uint64_t byteLength) {
  if (byteLength > kMaxBytes) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + byteLength + kSuffix));
  if (!block) return nullptr;
  const auto length32 = static_cast<uint32_t>(byteLength);
  std::memcpy(block, &length32, sizeof length32);
  char* text = block + kPrefix;
  if (bytes) std::memcpy(text, bytes, byteLength);
  else std::memset(text, 0, byteLength);
  std::memset(text + byteLength, 0, kSuffix);
  return reinterpret_cast<BSTR>(text);
}

size_t TextLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Replaces *bstr with a new string; the old one is freed only after the
// copy, so text may point into it.
int Replace(BSTR* bstr, BSTR fresh) {
  if (!fresh) return 0;
  SysFreeString(*bstr);
  *bstr = fresh;
  return 1;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return AllocateBytes(text, uint64_t(TextLength(text)) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return AllocateBytes(text, uint64_t(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) { return AllocateBytes(bytes, byteLength); }

BSTR SysAllocString(std::u16string_view text) {
  return AllocateBytes(text.data(), uint64_t(text.size()) * sizeof(OLECHAR));
}

int SysReAllocString(BSTR* bstr, const OLECHAR* text) {
  if (!bstr) return 0;
  if (!text) {
    SysFreeString(*bstr);
    *bstr = nullptr;
    return 1;
  }
  return Replace(bstr, SysAllocString(text));
}

int SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT length) {
  if (!bstr) return 0;
  return Replace(bstr, SysAllocStringLen(text, length));
}

void SysFreeString(BSTR bstr) {
  if (bstr) std::free(BlockOf(bstr));
}

UINT SysStringLen(BSTR bstr) { return bstr ? StoredByteLength(bstr) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR bstr) { return bstr ? StoredByteLength(bstr) : 0; }

std::u16string_view BstrView(BSTR bstr) { return {bstr ? bstr : u"", SysStringLen(bstr)}; }

namespace com_detail {

bool CopyBstr(BSTR source, BSTR* copy) {
  if (!source) {
    *copy = nullptr;
    return true;
  }
  *copy = AllocateBytes(source, StoredByteLength(source));
  return *copy != nullptr;
}

}  // namespace com_detail

}  // namespace qorv
