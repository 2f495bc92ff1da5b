#pragma once

#include <string>
#include <vector>

#include "common/core/result.h"

namespace torvanel::termspawn {

// Opens a console window that runs the script named by the only argument; does not wait for it.
Status startTerminal(const std::vector<std::string>& args);

// The whole program: starts the terminal and reports on the standard streams; the exit code.
int runTermspawn(const std::vector<std::string>& args);

}  // namespace torvanel::termspawn
