// The storage the stream objects stand on: a memory stream that keeps its
// first bytes in pages and spills the rest into a nameless temporary file,
// a read-only stream over the bytes of a VARIANT, and the byte form of a
// VARIANT itself.
#pragma once

#include "platform/com/interfaces.h"
#include "platform/com/variant.h"

namespace qorv {

// What a memory stream keeps in memory unless told otherwise: 1 MiB.
inline constexpr ULONG kDefaultMemoryLimit = 1048576;

// A new, empty memory stream with one reference. memoryLimit bytes stay in
// 4096-byte pages (0 = everything in memory); the bytes beyond go to a
// temporary file that exists only while the stream does.
HRESULT CreateBufferStream(ULONG memoryLimit, IStream** stream);

// The bytes a VARIANT stands for. For an object they are those of its
// default value, which is fetched into holder; the view then points into
// holder, so holder must outlive it. Otherwise the view points into value.
struct VariantByteView {
  const BYTE* data = nullptr;
  ULONG size = 0;
};
HRESULT VariantBytes(const VARIANT& value, VARIANT& holder, VariantByteView& bytes);

// A forward-only stream that reads the bytes of a copy of value; every
// member but Read answers E_NOTIMPL. The error of VariantBytes otherwise.
HRESULT CreateVariantReadStream(const VARIANT& value, IStream** stream);

}  // namespace qorv
