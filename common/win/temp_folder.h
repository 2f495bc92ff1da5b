#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::win {

// The user's temporary folder as Windows reports it (TMP, TEMP, ...); nullopt when it cannot.
std::optional<std::string> temporaryDirectory();

// A new folder in the temporary folder named `prefix` followed by a random decimal number,
// made unique by its creation.
Result<std::string> makeTemporaryFolder(std::string_view prefix);

}  // namespace torvanel::win
