#include "setup/setup_main.h"

int wmain() { return torvanel::setup::runSetup(); }
