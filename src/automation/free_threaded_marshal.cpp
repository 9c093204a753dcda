/*
 * Builds and reads in-process marshal packets, all little-endian: 4 bytes of marshal flags, the
 * object's address in kPacketPointerSize bytes at kPacketPointerOffset, then 8 bytes of process
 * id. The shared template is made once from a packet for a dummy address. The reader accepts only
 * packets of the exact size that carry this process's id.
 */
#include "automation/free_threaded_marshal.h"

#include <unistd.h>

#include <mutex>

#include "automation/auto_object.h"

namespace qorv {
namespace {

// Writes the low width bytes of value, least significant first; 0x0102 with width 4 gives 02 01 00
// 00.
void PutLittleEndian(std::vector<uint8_t>& out, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

uint64_t GetLittleEndian(const std::vector<uint8_t>& in, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= uint64_t(in[at + i]) << (8 * i);
  return value;
}

// With the declared constants this is 4 + 8 + 8 = 20 bytes.
constexpr size_t kPacketSize = kPacketPointerOffset + kPacketPointerSize + 8;

struct TemplateSlot {
  std::atomic<bool> filled{false};
  MarshalTemplate value;
};

TemplateSlot& Slot() {
  static TemplateSlot slot;
  return slot;
}

bool FillTemplate(MarshalTemplate& out) {
  // Marshal a dummy object the way the system marshaler would and keep
  // the packet; only the address differs from object to object.
  static const int dummy = 0;
  std::vector<uint8_t> packet = FreeThreadedPacket(&dummy, MSHLFLAGS_NORMAL);
  if (packet.size() > kMaxMarshalTemplate) return false;
  out.unmarshalClass = CLSID_InProcFreeMarshaler;
  out.bytes = std::move(packet);
  return true;
}

}  // namespace

const MarshalTemplate* InProcessMarshalTemplate() {
  TemplateSlot& slot = Slot();
  // The acquire load pairs with the release store, so a thread that sees filled also sees the
  // template. The second check under the lock keeps two threads from filling it twice. A failed
  // fill leaves filled false, so later calls try again.
  if (!slot.filled.load(std::memory_order_acquire)) {
    std::lock_guard<std::recursive_mutex> guard(AutomationLock());
    if (!slot.filled.load(std::memory_order_relaxed)) {
      if (!FillTemplate(slot.value)) return nullptr;
      slot.filled.store(true, std::memory_order_release);
    }
  }
  return &slot.value;
}

std::vector<uint8_t> FreeThreadedPacket(const void* object, DWORD marshalFlags) {
  std::vector<uint8_t> packet;
  packet.reserve(kPacketSize);
  PutLittleEndian(packet, marshalFlags, 4);
  PutLittleEndian(packet, reinterpret_cast<uintptr_t>(object), kPacketPointerSize);
  PutLittleEndian(packet, uint64_t(getpid()), 8);
  return packet;
}

std::optional<uintptr_t> ReadFreeThreadedPacket(const std::vector<uint8_t>& packet) {
  // A packet of another length, or one written by another process, yields nothing.
  if (packet.size() != kPacketSize) return std::nullopt;
  if (GetLittleEndian(packet, kPacketPointerOffset + kPacketPointerSize, 8) != uint64_t(getpid()))
    return std::nullopt;
  return uintptr_t(GetLittleEndian(packet, kPacketPointerOffset, kPacketPointerSize));
}

HRESULT CoGetStandardMarshal(REFIID, IUnknown*, DWORD, void*, DWORD, IMarshal** marshal) {
  if (marshal) *marshal = nullptr;
  return E_NOTIMPL;
}

}  // namespace qorv
