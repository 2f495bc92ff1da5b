#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/core/result.h"
#include "common/zip/zip_reader.h"

namespace torvanel::setup {

// The stored name with every "\" turned into "/".
std::string normalizeZipName(std::string_view stored);

// The top-level folder that all entries share, followed by "/"; empty when there is none
// (an entry at the top level, two different top folders, no entries).
std::string commonRoot(std::span<const zip::Entry> entries);

// Maps one entry name ("\" separators, prefix and one leading separator already removed) to a
// path inside `dest`, or refuses it with "ungültiger ZIP-Pfad: <name>": names that leave
// `dest`, and names Windows would not treat as a plain file below it (drive, UNC or device
// forms, reserved device names, ":" in an element, elements ending in a dot or a blank).
// A name that cleans to "." is `dest` itself.
Result<std::string> safeJoin(std::string_view dest, std::string_view name);

}  // namespace torvanel::setup
