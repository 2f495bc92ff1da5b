#pragma once

#include "common/core/result.h"

namespace torvanel::setup {

// Is a local server of the desktop application answering? One status request of at most 500 ms.
bool appServerResponds();

// Asks a running desktop application to end and waits up to 6 s until its server no longer
// answers. Success at once when nothing answers.
Status stopServer();

}  // namespace torvanel::setup
