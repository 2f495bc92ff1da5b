#include "launcher/launcher.h"

int wmain() { return torvanel::launcher::runLauncher(); }
