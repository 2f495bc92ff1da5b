/*
 * Holds either a value or an Error in one variant, where index 0 means success. Result<void> keeps
 * only an optional Error, and default construction means success. Callers test ok() or the bool
 * conversion before calling value() or error(), since both accessors assert the matching state.
 */
#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "common/core/error.h"

namespace torvanel {

// A value or an error. Nothing in our code throws; operations return this.
template <typename T>
class [[nodiscard]] Result {
 public:
  // The implicit constructors let a function return either a T or an Error directly, as
  // parseFirstJsonValue does.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  // The rvalue overload moves the value out, so std::move(result).value() takes it without a copy.
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// Success or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(!ok()); return *error_; }

 private:
  std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace torvanel
