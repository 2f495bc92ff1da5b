#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace torvanel {

// The one error value of all programs: a German message, optionally wrapping the error
// that caused it. The full text of a wrapping error is "<context>: <cause's full text>".
class Error {
 public:
  explicit Error(std::string text, std::uint32_t systemCode = 0);

  // Puts `context` in front of `cause`: the ": %w" rule.
  static Error wrap(std::string_view context, Error cause);

  // The full text, as shown to the user.
  const std::string& message() const { return message_; }
  // The Windows error code at the root of the chain, 0 if none.
  std::uint32_t systemCode() const { return systemCode_; }
  const Error* cause() const { return cause_.get(); }

 private:
  std::string message_;
  std::uint32_t systemCode_ = 0;
  std::shared_ptr<const Error> cause_;
};

}  // namespace torvanel
