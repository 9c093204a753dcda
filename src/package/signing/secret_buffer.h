// Memory for secret key material: locked so that it is not swapped out,
// guarded by inaccessible pages, and wiped when it is freed. Every byte of a
// secret key, a decrypted key file and a password lives in one of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorv {

class SecretBuffer {
 public:
  SecretBuffer() = default;
  // size bytes, zero-filled; Valid() is false when the memory could not be had.
  explicit SecretBuffer(size_t size);
  ~SecretBuffer();
  SecretBuffer(SecretBuffer&& other) noexcept;
  SecretBuffer& operator=(SecretBuffer&& other) noexcept;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;

  bool Valid() const { return m_data != nullptr; }
  uint8_t* Data() { return m_data; }
  const uint8_t* Data() const { return m_data; }
  // The bytes in use, at most the capacity asked for.
  size_t Size() const { return m_size; }
  size_t Capacity() const { return m_capacity; }
  void SetSize(size_t size) { m_size = size < m_capacity ? size : m_capacity; }
  std::string_view View() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

 private:
  void Free();
  uint8_t* m_data = nullptr;
  size_t m_size = 0;
  size_t m_capacity = 0;
};

// Wipes memory the compiler may not optimise the wiping away from.
void WipeMemory(void* data, size_t size);

}  // namespace qorv
