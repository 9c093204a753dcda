// Interface and class identifiers: a 32-bit field, two 16-bit fields and
// eight bytes, laid out as in memory and in streams (little-endian fields).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace qorv {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFIID = const GUID&;
using REFCLSID = const GUID&;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal, the
// form the system's class registration uses.
std::u16string StringFromCLSID(const GUID& id);
std::string GuidToString(const GUID& id);
// Reads the braced text form (either letter case); nothing for anything else.
std::optional<GUID> GuidFromString(std::string_view text);

// The 16 bytes of the in-memory layout, and back.
void GuidToBytes(const GUID& id, uint8_t out[16]);
GUID GuidFromBytes(const uint8_t in[16]);

// Standard interface identifiers.
inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IMarshal = {0x00000003, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_ISequentialStream = {0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
// The unmarshal class of the system's free-threaded marshaler.
inline constexpr CLSID CLSID_InProcFreeMarshaler = {0x0000033A, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The program's own identifiers: interfaces begin with 0x94659465, class
// identities with 0x94650000.
inline constexpr IID IID_IMessageManager = {0x94659465, 0x0049, 0x4D73, {0x67, 0x4D, 0x61, 0x6E, 0x61, 0x67, 0x65, 0x72}};
inline constexpr IID IID_IMessageColl = {0x94659465, 0x494D, 0x6573, {0x73, 0x61, 0x67, 0x65, 0x43, 0x6F, 0x6C, 0x6C}};
inline constexpr IID IID_IBaseStream = {0x94659465, 0x0049, 0x4261, {0x73, 0x65, 0x53, 0x74, 0x72, 0x65, 0x61, 0x6D}};
inline constexpr IID IID_IFileStream = {0x94659465, 0x0049, 0x4669, {0x6C, 0x65, 0x53, 0x74, 0x72, 0x65, 0x61, 0x6D}};
inline constexpr IID IID_ISysInfo = {0x94659465, 0x0000, 0x0000, {0x49, 0x53, 0x79, 0x73, 0x49, 0x6E, 0x66, 0x6F}};
inline constexpr IID IID_IDispatchProxy = {0x94659465, 0x0000, 0x0049, {0x44, 0x69, 0x73, 0x70, 0x53, 0x74, 0x75, 0x62}};
inline constexpr IID IID_IWeakLink = {0x94659465, 0x0049, 0x4F62, {0x6A, 0x65, 0x63, 0x74, 0x53, 0x74, 0x75, 0x62}};
inline constexpr IID IID_NativeObject = {0x94650000, 0x0000, 0x0000, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_PersistedCollection = {0x94650000, 0x7374, 0x4469, {0x63, 0x74, 0x69, 0x6F, 0x6E, 0x61, 0x72, 0x79}};
inline constexpr CLSID CLSID_BaseStream = {0x94650000, 0x0000, 0x0000, {0, 0, 0x53, 0x74, 0x72, 0x65, 0x61, 0x6D}};
inline constexpr CLSID CLSID_MessageManager = {0x94650000, 0x0000, 0x4D73, {0x67, 0x4D, 0x61, 0x6E, 0x61, 0x67, 0x65, 0x72}};
inline constexpr CLSID CLSID_FileStream = {0x94650000, 0x0000, 0x0000, {0, 0, 0, 0, 0x46, 0x69, 0x6C, 0x65}};

}  // namespace qorv
