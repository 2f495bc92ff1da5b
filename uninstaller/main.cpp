#include "uninstaller/uninstaller.h"

int wmain() { return torvanel::uninstaller::runUninstaller(); }
