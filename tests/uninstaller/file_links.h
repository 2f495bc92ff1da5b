#pragma once

#include <string>

namespace torvanel::testing {

// Links for tests of code that must not follow them. Wine's CreateSymbolicLinkW makes nothing,
// but Wine lists a Unix symbolic link as a reparse point, so under Wine the link is a Unix one
// (made by /bin/ln); on Windows it is a symbolic link. Both paths are Windows paths.
// False when this system could not make it (Windows without the right to create links).
bool makeLink(const std::string& link, const std::string& target, bool directory);

// Removes the link itself (under Wine through /bin/rm, as Wine's own deletion follows it).
void removeLink(const std::string& link);

bool runningUnderWine();

}  // namespace torvanel::testing
