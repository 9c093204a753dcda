// The byte form of automation values in a stream: a 16-bit type word and
// little-endian data, arrays with their bounds, and objects that persist
// themselves, with back-references for objects met again in one operation.
#pragma once

#include "objects/hresult_from.h"
#include "platform/com/interfaces.h"

namespace qorv {

// The type word that ends a list of values, and the success code the
// reader returns when it meets it.
inline constexpr VARTYPE kEndOfValuesType = 0xFFFF;
inline constexpr HRESULT S_END_OF_VALUES = 0xFFFF;
// The stream ended inside a value.
inline constexpr HRESULT kStreamEndedError = kEndOfDataResult;
// Values nested deeper than kMaxValueNesting (arrays of VARIANTs, objects
// inside objects) are refused with this, so a stream cannot exhaust the stack.
inline constexpr HRESULT kNestingTooDeepError = HResultFromWin32(kErrorNestingTooDeep);
inline constexpr int kMaxValueNesting = 100;

// Serialisation flag bits, kept per thread.
inline constexpr WORD kSerialiseObjects = 0x1;         // objects may be written and read
inline constexpr WORD kSerialiseAnyClass = 0x2;        // any class; created through the system too
inline constexpr WORD kSerialiseBackReferences = 0x4;  // a repeated object becomes a back-reference
inline constexpr WORD kDefaultSerialisationFlags = 0x7;

WORD SerialisationFlags();
void SetSerialisationFlags(WORD flags);

// One value; a VARTYPE the format does not carry gives DISP_E_BADVARTYPE
// after its type word was written.
HRESULT WriteVariantData(const VARIANT& value, IStream* stream);
// Writes the end marker of a list.
HRESULT WriteEndOfValues(IStream* stream);
// Reads one value into value, which is cleared first. S_END_OF_VALUES (and
// an empty value) at the end marker.
HRESULT ReadVariantData(VARIANT* value, IStream* stream);

// The object part: a class identifier (when withClass) and what the
// object's Save writes; a null object is the null class identifier.
HRESULT WriteObjectData(IUnknown* object, IStream* stream, bool withClass);
// Reads an object record and gives the object asked for iid (null for the
// null class identifier).
HRESULT ReadObjectData(IStream* stream, REFIID iid, void** object);

// The object's persisted bytes (without its class) as an array of bytes
// with lower bound 0; sets the thread's flags to the default.
HRESULT ObjectToBytes(IUnknown* object, VARIANT* bytes);

}  // namespace qorv
