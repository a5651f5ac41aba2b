// A value or the text of what went wrong; errors travel as values, never as exceptions.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "failure.hpp"

namespace tessaline {

// `message` is the text of what went wrong. A failure the page is told of is kept as a value as well,
// so that nobody has to take the text apart again to word it otherwise.
struct Error {
  Error(std::string text) : message(std::move(text)) {}
  Error(Failure value) : message(failure_text(value)), failure(std::move(value)) {}

  std::string message;
  std::optional<Failure> failure;
};

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}

  bool ok() const { return std::holds_alternative<T>(v_); }
  explicit operator bool() const { return ok(); }
  const T& value() const { return std::get<T>(v_); }
  T& value() { return std::get<T>(v_); }
  const std::string& error() const { return std::get<Error>(v_).message; }
  // The failure as a value, when it is one; failed() hands the whole error on, value and all.
  const std::optional<Failure>& failure() const { return std::get<Error>(v_).failure; }
  const Error& failed() const { return std::get<Error>(v_); }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};

}  // namespace tessaline
