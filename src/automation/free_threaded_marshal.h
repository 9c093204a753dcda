// In-process marshaling without the system's free-threaded marshaler: a
// stand-in writes the packet such a marshaler writes (marshal flags, the
// object's address, the process identity), and the objects copy it as their
// template. Marshaling to other contexts would need the standard marshaler,
// which does not exist here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/com/interfaces.h"

namespace qorv {

// The template every object's in-process packet is made from; filled once.
struct MarshalTemplate {
  CLSID unmarshalClass;
  std::vector<uint8_t> bytes;  // at most kMaxMarshalTemplate
};
inline constexpr size_t kMaxMarshalTemplate = 1024;
// Offset and width of the object's address in a packet. The address is
// 64 bits wide here, so the packet is 4 bytes longer than a 32-bit one.
inline constexpr size_t kPacketPointerOffset = 4;
inline constexpr size_t kPacketPointerSize = 8;

// The filled template, or nothing when it could not be filled.
const MarshalTemplate* InProcessMarshalTemplate();

// The stand-in marshaler's packet for one object.
std::vector<uint8_t> FreeThreadedPacket(const void* object, DWORD marshalFlags);

// Reads a packet back: the object address, when the packet is one of this
// process's. For tests and diagnostics.
std::optional<uintptr_t> ReadFreeThreadedPacket(const std::vector<uint8_t>& packet);

// The standard marshaler for out-of-process contexts is unavailable.
HRESULT CoGetStandardMarshal(REFIID iid, IUnknown* object, DWORD destContext, void* destContextData,
                             DWORD flags, IMarshal** marshal);

}  // namespace qorv
