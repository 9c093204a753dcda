// libFuzzer target: the first byte is the thread's serialisation flags, the
// rest a stream of value records read until the end marker, an error or the
// end. Reading must never crash, leak an object or leave the object list
// behind; a value that was read writes and reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "objects/streams/stream_storage.h"
#include "objects/streams/variant_serialisation.h"
#include "fuzz_support.h"
#include "platform/com/thread_context.h"
#include "platform/com/variant_holder.h"
#include "support/persistent_node.h"

using qorv::fuzz::Require;

namespace {

using namespace qorv;

ComPtr<IStream> StreamOver(const uint8_t* data, size_t size) {
  ComPtr<IStream> stream;
  CreateBufferStream(0, stream.Put());
  if (size) stream->Write(data, ULONG(size), nullptr);
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  return stream;
}

std::vector<uint8_t> Contents(IStream* stream) {
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  std::vector<uint8_t> bytes(size_t(stat.cbSize.QuadPart));
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  if (!bytes.empty()) stream->Read(bytes.data(), ULONG(bytes.size()), &read);
  bytes.resize(read);
  return bytes;
}

// The bytes of value written under the thread's flags, or nothing.
bool Rewrite(const VARIANT& value, std::vector<uint8_t>& bytes) {
  ComPtr<IStream> stream;
  CreateBufferStream(0, stream.Put());
  if (FAILED(WriteVariantData(value, stream.Get()))) return false;
  bytes = Contents(stream.Get());
  return true;
}

void CheckRoundTrip(const VARIANT& value) {
  std::vector<uint8_t> first;
  if (!Rewrite(value, first)) return;
  auto stream = StreamOver(first.data(), first.size());
  CVariant again;
  Require(ReadVariantData(&again, stream.Get()) == S_OK, "written bytes read back");
  std::vector<uint8_t> second;
  Require(Rewrite(again, second), "a value read back writes again");
  Require(first == second, "a value read back writes the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (test::PersistentNode::Register(), true);
  (void)registered;
  if (size == 0) return 0;
  SetSerialisationFlags(data[0]);
  auto stream = StreamOver(data + 1, size - 1);
  for (;;) {
    CVariant value;
    const HRESULT hr = ReadVariantData(&value, stream.Get());
    Require(CurrentThreadContext().pSerialisation == nullptr, "the object list ends with the operation");
    if (hr != S_OK) {
      Require(value.vt == VT_EMPTY, "a failed or final read leaves the value empty");
      break;
    }
    CheckRoundTrip(value);
  }
  // Back-references can make cycles; once they are broken nothing may stay.
  test::PersistentNode::BreakAllCycles();
  Require(test::PersistentNode::Live().empty(), "every object read is released");
  return 0;
}
