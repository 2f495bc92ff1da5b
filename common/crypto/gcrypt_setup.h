#pragma once

#include <string>

namespace torvanel {

// Sets libgcrypt up once per process, ahead of its first use. Empty when it is ready; otherwise
// why it is not.
const std::string& gcryptSetupFailure();

}  // namespace torvanel
