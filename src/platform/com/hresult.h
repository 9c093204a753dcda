// HRESULT values the program returns and expects, and the helpers to test
// and form them.
#pragma once

#include <cstdint>

#include "platform/com/types.h"

namespace qorv {

// Reinterprets the 32-bit pattern as the signed HRESULT, so every code with the top (severity) bit
// set, such as 0x80004005, is negative and FAILED reports it.
constexpr HRESULT MakeHResult(uint32_t value) { return static_cast<HRESULT>(value); }
// Success means a clear sign bit, so S_FALSE (1) and any other positive code count as success
// alongside S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The facility is bits 16 to 28 and the code is the low 16 bits; HRESULT_BUSY, 0x800700AA, splits
// into facility 7 and code 0xAA, which is 170.
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFF; }
constexpr uint32_t HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFF; }

inline constexpr uint32_t FACILITY_WIN32 = 7;
inline constexpr uint32_t FACILITY_CONTROL = 10;

// A Win32 error number as an HRESULT of the Win32 facility; 0 stays S_OK.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t code) {
  // Codes that read as zero or negative under a signed cast pass through unchanged, so S_OK and
  // values that already are failing HRESULTs survive a second conversion. Any other code keeps its
  // low 16 bits under facility 7 with the severity bit, so error 87 (0x57) becomes 0x80070057, the
  // value of E_INVALIDARG.
  return (static_cast<int32_t>(code) <= 0) ? static_cast<HRESULT>(code)
                                           : MakeHResult((code & 0xFFFF) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
// Requires a failing code; among the constants below it holds only for E_ACCESSDENIED, E_HANDLE,
// E_OUTOFMEMORY, E_INVALIDARG and HRESULT_BUSY.
constexpr bool IsWin32Facility(HRESULT hr) { return FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32; }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
inline constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);

// Every DISP_E value here lies in facility 2 with codes 1 to 0xF; TYPE_E_TYPEMISMATCH below shares
// that facility.
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHResult(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHResult(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHResult(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHResult(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHResult(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHResult(0x80020009u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHResult(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = MakeHResult(0x8002000Cu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHResult(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHResult(0x8002000Fu);

inline constexpr HRESULT TYPE_E_TYPEMISMATCH = MakeHResult(0x80028CA0u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = MakeHResult(0x80030009u);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(0x80030001u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
// Facility 10 (control), code 457: the key already belongs to an element of
// the collection.
inline constexpr HRESULT CTL_E_KEYALREADYEXISTS = MakeHResult(0x800A01C9u);
// Win32 error 170, "The requested resource is in use".
inline constexpr HRESULT HRESULT_BUSY = MakeHResult(0x800700AAu);

}  // namespace qorv
