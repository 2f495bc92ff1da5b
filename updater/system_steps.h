#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"

// Small Windows edges of the updater.
namespace torvanel::updater {


// `path` made absolute against the current folder.
Result<std::string> absolutePath(std::string_view path);

// Starts `program` with `args` (each read back unchanged by the child) and does not wait.
Status startProcess(const std::string& program, const std::vector<std::string>& args);

// Reads a whole file of at most `limit` bytes.
Result<std::string> readSmallFile(std::string_view path, std::size_t limit);

// Has Windows delete the running program file at its next restart.
void scheduleSelfDelete();

}  // namespace torvanel::updater
