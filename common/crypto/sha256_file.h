#pragma once

#include <string>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::win {

// Streams a whole file through SHA-256 with a fixed buffer; returns the 64-character hex digest.
// A file that cannot be opened or read gives that file error.
Result<std::string> sha256File(std::string_view path);

}  // namespace torvanel::win
