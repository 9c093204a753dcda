// An owning pointer to a reference-counted object: AddRef on copy, Release
// on destruction. Attach takes over a reference the caller already holds;
// Detach hands it back.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace qorv {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Adds a reference of its own.
  explicit ComPtr(T* object) : m_object(object) {
    if (m_object) m_object->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.m_object) {}
  ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}
  ~ComPtr() { Reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).Swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }

  // Takes over one reference the caller holds.
  static ComPtr Adopt(T* object) {
    ComPtr p;
    p.m_object = object;
    return p;
  }
  void Attach(T* object) {
    Reset();
    m_object = object;
  }
  // Gives up ownership without releasing.
  [[nodiscard]] T* Detach() { return std::exchange(m_object, nullptr); }
  void Reset() {
    if (T* old = std::exchange(m_object, nullptr)) old->Release();
  }
  void Swap(ComPtr& other) noexcept { std::swap(m_object, other.m_object); }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  // For out parameters: releases what is held and exposes the slot.
  T** Put() {
    Reset();
    return &m_object;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.m_object == b.m_object; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.m_object == nullptr; }

 private:
  T* m_object = nullptr;
};

// Creates an object whose constructor already gave it its first reference,
// and owns that reference.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  return ComPtr<T>::Adopt(new T(std::forward<Args>(args)...));
}

// The same for members that answer E_OUTOFMEMORY: empty when memory runs out.
template <class T, class... Args>
ComPtr<T> MakeObject(const std::nothrow_t&, Args&&... args) {
  return ComPtr<T>::Adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace qorv
