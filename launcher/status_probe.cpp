#include "launcher/status_probe.h"

namespace torvanel::launcher {

std::optional<statusRecord> running() { return std::nullopt; }

}  // namespace torvanel::launcher
