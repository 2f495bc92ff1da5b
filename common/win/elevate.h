#pragma once

#include <string>
#include <vector>

#include "common/core/result.h"

namespace torvanel::win {

// The arguments of the running process after the program name.
std::vector<std::string> processArguments();

// Starts a new instance of the running program with administrator rights (verb "runas") and
// returns without waiting. The new instance gets "--elevated" and the current arguments.
Status elevateSelf();

}  // namespace torvanel::win
