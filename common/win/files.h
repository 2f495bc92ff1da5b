#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"

namespace torvanel::win {

struct FileInfo {
  bool isDirectory = false;
  bool isRegularFile = false;  // neither a directory nor a device or reparse point
  std::uint64_t size = 0;
};

// The status of a path, following links; errors name the operation and the path.
Result<FileInfo> fileStatus(std::string_view path);

// Creates a directory with all missing parents; an existing directory is fine.
Status createDirectories(std::string_view path);

// The names of the entries of `dir` that match `pattern` ("*" and "?"), in ascending byte order.
Result<std::vector<std::string>> listDirectory(std::string_view dir, std::string_view pattern);

Status removeFile(std::string_view path);

// The full path of the running program.
Result<std::string> executablePath();

// An environment variable; nullopt when it is unset.
std::optional<std::string> environmentVariable(std::string_view name);

// How a copy is made: the updater opens the target for writing only and flushes it to disk
// before closing; setup opens it for reading and writing and does not flush.
enum class CopyFlavour { Updater, Setup };

// Copies the bytes of `source` to `target`, creating the target's folders first and truncating
// an existing target. Not atomic: a failure after the target was opened can leave part of it.
Status copyFile(std::string_view source, std::string_view target, CopyFlavour flavour);

// Removes the documentation files of earlier releases from `dir`; never fails.
void cleanLegacyDocs(std::string_view dir);

}  // namespace torvanel::win
