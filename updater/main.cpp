#include "updater/update_steps.h"

int wmain() { return torvanel::updater::runUpdater(); }
