#include "package/format/block_cipher.h"

namespace qorv {

CBlockCipher::CBlockCipher(IByteSink& sink, const uint8_t* key) : m_sink(sink) {
  RC4_set_key(&m_rc4, int(kKeySize), key);
}

Status CBlockCipher::Put(uint8_t* data, size_t count) {
  RC4(&m_rc4, count, data, data);
  if (Status put = m_sink.Put(data, count); !put) return put;
  m_written += count;
  return Status::Success();
}

Status CBlockCipher::Finish() {
  uint8_t extra = 0;
  return Put(&extra, 1);
}

}  // namespace qorv
