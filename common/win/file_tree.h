#pragma once

#include <string_view>

#include "common/core/result.h"

namespace torvanel::win {

// Removes a directory with everything below it, read-only files included. Links and junctions
// inside are removed themselves, never followed. What can be removed is removed even after a
// failure (a file in use, say); the first failure is returned. A path that does not exist is
// no error; a file at the path is removed like a one-entry tree.
Status removeTree(std::string_view path);

}  // namespace torvanel::win
