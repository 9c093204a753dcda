// A read-only, forward-only stream over the bytes of a VARIANT. It holds a
// copy of the VARIANT (and, for an object, its default value), so the bytes
// stay valid as long as the stream lives.
#pragma once

#include "objects/streams/partial_stream.h"
#include "objects/streams/stream_storage.h"
#include "platform/com/variant_holder.h"

namespace qorv {

class CVariantReadStream final : public CPartialStream {
 public:
  // Born with one reference; Init must succeed before the stream is used.
  CVariantReadStream() = default;

  // Copies value and finds its bytes: the error of VariantBytes otherwise.
  HRESULT Init(const VARIANT& value);

  // The only member it implements; the rest are CPartialStream's.
  HRESULT Read(void* data, ULONG size, ULONG* read) override;

 private:
  ~CVariantReadStream() override = default;

  CVariant m_value;
  CVariant m_defaultValue;
  VariantByteView m_bytes;
  ULONG m_offset = 0;
};

}  // namespace qorv
