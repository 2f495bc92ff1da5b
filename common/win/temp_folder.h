#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::win {

// The user's temporary folder as Windows reports it (TMP, TEMP, ...); nullopt when it cannot.
std::optional<std::string> temporaryDirectory();

}  // namespace torvanel::win
