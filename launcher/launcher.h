#pragma once
namespace torvanel::launcher {
int runLauncher();
}
