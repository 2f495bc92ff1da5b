/*
 * Builds chained errors: wrap prefixes the context to the cause's message, keeps the cause's
 * system code and holds the cause by shared pointer.
 */
#include "common/core/error.h"

namespace torvanel {

Error::Error(std::string text, std::uint32_t systemCode) : message_(std::move(text)), systemCode_(systemCode) {}

Error Error::wrap(std::string_view context, Error cause) {
  Error outer(std::string(context) + ": " + cause.message_, cause.systemCode_);
  outer.cause_ = std::make_shared<const Error>(std::move(cause));
  return outer;
}

}  // namespace torvanel
