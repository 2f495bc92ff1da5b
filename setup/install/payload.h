#pragma once

#include <cstdint>
#include <span>

#include "common/core/result.h"

namespace torvanel::setup {

// The payload archive embedded in the running program (RCDATA resource "PAYLOAD"). The bytes
// belong to the loaded module and stay valid for as long as the program runs.
Result<std::span<const std::uint8_t>> embeddedPayload();

}  // namespace torvanel::setup
