#pragma once

#include <optional>

#include "launcher/desktop_command.h"

namespace torvanel::launcher {

// One GET of the local server's status within 900 ms for the whole exchange. The answer counts
// only with status 200, a body that decodes and "ok" true; everything else is nullopt.
std::optional<StatusRecord> probeLocalServer();

}  // namespace torvanel::launcher
