/*
 * Gives each SecretBuffer one sodium_malloc block, which moves between owners and goes back
 * through sodium_free. A buffer whose allocation failed, or that was moved from, holds null with
 * size and capacity zero, and Valid reports this.
 */
#include "package/signing/secret_buffer.h"

#include <sodium.h>

#include <utility>

#include "package/signing/sodium_init.h"

namespace qorv {

SecretBuffer::SecretBuffer(size_t size) {
  // Asking for zero bytes, or running without libsodium, leaves an invalid buffer rather than
  // failing loudly.
  if (!SodiumReady() || size == 0) return;
  m_data = static_cast<uint8_t*>(sodium_malloc(size));
  if (m_data == nullptr) return;
  // The block is zero-filled, so an unused tail never shows old heap contents.
  sodium_memzero(m_data, size);
  m_size = m_capacity = size;
}

SecretBuffer::~SecretBuffer() { Free(); }

SecretBuffer::SecretBuffer(SecretBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

SecretBuffer& SecretBuffer::operator=(SecretBuffer&& other) noexcept {
  // Without this guard, a self-move would free the block and then take the freed pointer back.
  if (this != &other) {
    Free();
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
    m_capacity = std::exchange(other.m_capacity, 0);
  }
  return *this;
}

// sodium_free wipes the memory before it gives it back.
void SecretBuffer::Free() {
  if (m_data != nullptr) sodium_free(m_data);
  m_data = nullptr;
  // Resetting the fields lets Free run twice, as the destructor does after a move assignment,
  // without freeing twice.
  m_size = m_capacity = 0;
}

void WipeMemory(void* data, size_t size) {
  // A zero size is skipped, so a null pointer with no length is accepted.
  if (size != 0) sodium_memzero(data, size);
}

}  // namespace qorv
