#pragma once

namespace torvanel::setup {

// The whole run of the setup program, from the log path to the end of the message loop.
// Returns the exit code, which is 0 on every path.
int runSetup();

// Dispatches the window thread's messages until WM_QUIT or an error of GetMessageW.
void messageLoop();

}  // namespace torvanel::setup
