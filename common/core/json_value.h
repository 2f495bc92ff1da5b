#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "common/core/result.h"

namespace torvanel {

// The first JSON value of a text; bytes after it are not looked at. A text that does not start
// with a readable value gives the reader's own message, or `unreadable` when it has none.
Result<nlohmann::json> parseFirstJsonValue(std::string_view text, std::string_view unreadable);

// "JSON-Typfehler: <where> ist <type>, erwartet <expected>".
Error jsonTypeError(std::string_view where, const nlohmann::json& value, std::string_view expected);

}  // namespace torvanel
