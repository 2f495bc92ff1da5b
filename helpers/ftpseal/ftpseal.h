#pragma once

#include <string>
#include <vector>

namespace torvanel::ftpseal {

// The whole program: a filter from standard input to standard output that protects or
// recovers data for the current Windows user. Returns the exit code; prints nothing on failure.
int runFtpseal(const std::vector<std::string>& args);

}  // namespace torvanel::ftpseal
