#pragma once

#include <string_view>

#include "common/core/result.h"

namespace torvanel::win {

// Removes a directory with everything below it, read-only files included. Links, junctions and
// mount points inside are removed themselves, never followed. What can be removed is removed even
// after a failure (a file in use, say); the first failure is returned. A path that does not exist
// is no error; a file at the path is removed like a one-entry tree. The folders above the path
// are taken as they are; below it nothing is reached through a link.
Status removeTree(std::string_view path);

// Removes `relative` (folder names joined by "\") below `base` like removeTree, for a tree whose
// folders someone else controls: no element of `relative` is followed when it is a link, junction
// or mount point (a link in the middle stops the removal with an error, a link at the end is
// removed itself), and a folder that is swapped for a link while the removal runs is not followed
// either. Every folder is opened by handle relative to its parent, never again by path. A missing
// element is no error: there is nothing to remove.
Status removeTreeBelow(std::string_view base, std::string_view relative);

}  // namespace torvanel::win
