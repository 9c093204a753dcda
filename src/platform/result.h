// A value or the Status of why there is none: the return type of core
// functions that produce something. It has the shape of std::expected<T,
// Status>, which the clang of the fuzz builds does not offer with Debian 12's
// standard library.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/status.h"

namespace qorv {

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Status>, "a Status alone is returned as Status");
  static_assert(!std::is_reference_v<T>, "hold a pointer instead");

 public:
  using value_type = T;

  Result(const T& value) : m_v(std::in_place_index<0>, value) {}
  Result(T&& value) : m_v(std::in_place_index<0>, std::move(value)) {}
  // A failure. A Status that says success has no value to go with it, so
  // it is turned into the general failure rather than an empty value.
  Result(Status failure) : m_v(std::in_place_index<1>, Failed(std::move(failure))) {}
  template <class... Args>
  explicit Result(std::in_place_t, Args&&... args) : m_v(std::in_place_index<0>, std::forward<Args>(args)...) {}

  bool has_value() const { return m_v.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { assert(has_value()); return std::get<0>(m_v); }
  const T& value() const& { assert(has_value()); return std::get<0>(m_v); }
  T&& value() && { assert(has_value()); return std::get<0>(std::move(m_v)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  template <class U>
  T value_or(U&& fallback) const& { return has_value() ? value() : T(std::forward<U>(fallback)); }

  // The failure; only when there is no value.
  const Status& error() const& { assert(!has_value()); return std::get<1>(m_v); }
  Status&& error() && { assert(!has_value()); return std::get<1>(std::move(m_v)); }
  // Success when there is a value, else the failure: for callers that only
  // pass the outcome on.
  Status status() const { return has_value() ? Status::Success() : error(); }

 private:
  static Status Failed(Status s) {
    if (s.ok()) s = Status::Failure(std::move(s.path), 0, "failed without a reason");
    return s;
  }

  std::variant<T, Status> m_v;
};

}  // namespace qorv
