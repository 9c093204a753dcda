#include "package/format/block_cipher.h"

#include <algorithm>
#include <cstring>

namespace qorv {

CKeystream::CKeystream(const uint8_t* key, size_t length) : m_bytes(std::min(length, kMaxLength), 0) {
  RC4_set_key(&m_end, int(kKeySize), key);
  // RC4 of zero bytes is the keystream itself.
  RC4(&m_end, m_bytes.size(), m_bytes.data(), m_bytes.data());
}

namespace {

// out = in ^ stream, eight bytes at a time; in and out may be the same.
void XorInto(const uint8_t* in, const uint8_t* stream, uint8_t* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&b, stream + i, 8);
    a ^= b;
    std::memcpy(out + i, &a, 8);
  }
  for (; i < count; ++i) out[i] = uint8_t(in[i] ^ stream[i]);
}

}  // namespace

CRc4Stream::CRc4Stream(const uint8_t* key) : m_keyed(true) { RC4_set_key(&m_key, int(kKeySize), key); }

void CRc4Stream::Apply(const uint8_t* in, uint8_t* out, size_t count) {
  if (m_keystream && !m_keyed) {
    const size_t n = std::min(count, m_keystream->Length() - m_pos);
    const uint8_t* stream = m_keystream->Bytes() + m_pos;
    XorInto(in, stream, out, n);
    m_pos += n;
    in += n;
    out += n;
    count -= n;
    if (count == 0) return;
    // Past the shared bytes: RC4 goes on from where they end.
    m_key = m_keystream->StateAtEnd();
    m_keyed = true;
  }
  RC4(&m_key, count, in, out);
}

CBlockCipher::CBlockCipher(IByteSink& sink, const uint8_t* key) : m_sink(sink), m_rc4(key) {}

CBlockCipher::CBlockCipher(IByteSink& sink, const CKeystream& keystream) : m_sink(sink), m_rc4(keystream) {}

Status CBlockCipher::Put(uint8_t* data, size_t count) {
  m_rc4.Apply(data, count);
  if (Status put = m_sink.Put(data, count); !put) return put;
  m_written += count;
  return Status::Success();
}

Status CBlockCipher::Finish() {
  uint8_t extra = 0;
  return Put(&extra, 1);
}

}  // namespace qorv
