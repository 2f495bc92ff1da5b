#include "launcher/launcher.h"
namespace torvanel::launcher {
int runLauncher() { return 0; }
}
