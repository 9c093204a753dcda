#include "package/format/block_cipher.h"

namespace qorv {

CRc4Stream::CRc4Stream(const uint8_t* key) { RC4_set_key(&m_key, int(kKeySize), key); }

void CRc4Stream::Apply(const uint8_t* in, uint8_t* out, size_t count) { RC4(&m_key, count, in, out); }

CBlockCipher::CBlockCipher(IByteSink& sink, const uint8_t* key) : m_sink(sink), m_rc4(key) {}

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
