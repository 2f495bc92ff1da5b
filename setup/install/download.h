#pragma once

#include <string_view>

#include "common/core/result.h"

namespace torvanel::setup {

// Streams `url` into `destination`, computing its SHA-256 on the way, and reports progress
// through setInstallProgress inside the band from..to (texts start with `label`), at most every
// 250 ms and at once for the first piece. A status outside 200..299 gives "Download
// fehlgeschlagen: HTTP %d" before the destination is touched; a digest that differs from a
// non-empty `expectedDigest` gives the mismatch text. The whole exchange has 20 minutes. After
// a failure the destination may be left, complete or partial: removing it is the caller's
// business.
Status downloadVerified(std::string_view url, std::string_view destination, std::string_view expectedDigest, int from,
                        int to, std::string_view label);

}  // namespace torvanel::setup
