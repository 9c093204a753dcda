// The result codes the automation objects return, as plain 32-bit values
// until the COM-compatible layer brings its own HRESULT definitions.
#pragma once

#include <cstdint>

namespace qorv::hr {

using Result = int32_t;

inline constexpr Result kOk = 0x00000000;
inline constexpr Result kFalse = 0x00000001;
inline constexpr Result kNotImpl = static_cast<int32_t>(0x80004001u);
inline constexpr Result kOutOfMemory = static_cast<int32_t>(0x8007000Eu);
inline constexpr Result kInvalidArg = static_cast<int32_t>(0x80070057u);
inline constexpr Result kDispBadIndex = static_cast<int32_t>(0x8002000Bu);
inline constexpr Result kTypeMismatch = static_cast<int32_t>(0x80028CA0u);
// Facility 10 (control), code 457: "This key is already associated with an
// element of this collection".
inline constexpr Result kKeyAlreadyExists = static_cast<int32_t>(0x800A01C9u);

constexpr bool Succeeded(Result r) { return r >= 0; }
constexpr bool Failed(Result r) { return r < 0; }

}  // namespace qorv::hr
