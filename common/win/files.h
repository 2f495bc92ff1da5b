#pragma once

#include <windows.h>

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

// Creates a directory with all missing parents; an existing directory is fine, also where
// nothing may be created (read-only media).
Status createDirectories(std::string_view path);

// The names of the entries of `dir` that match `pattern` ("*" and "?"), in ascending byte order.
// A listing that the system ends early with an error is that error, never a shorter list.
Result<std::vector<std::string>> listDirectory(std::string_view dir, std::string_view pattern);

Status removeFile(std::string_view path);

// Writes all bytes to an open file, continuing after partial writes; errors name `path`.
Status writeAll(HANDLE file, std::string_view path, const char* data, std::size_t size);

// The full path of the running program.
Result<std::string> executablePath();

// An environment variable; nullopt when it is unset.
std::optional<std::string> environmentVariable(std::string_view name);

// How a copy is made: the updater opens the target for writing only and flushes it to disk
// before closing; setup opens it for reading and writing and does not flush.
enum class CopyFlavour { Updater, Setup };

// Copies the bytes of `source` to `target`, creating the target's folders first. An existing
// target keeps its attributes (hidden, system) and gets the new content in place; a new one is
// an ordinary writable file. Not atomic: a failure after the target was opened can leave part
// of it.
Status copyFile(std::string_view source, std::string_view target, CopyFlavour flavour);
// The same; `targetOpened` becomes true once the target is open for writing, the point from
// which its old content may be gone. A copy that fails before it leaves the target unchanged.
Status copyFile(std::string_view source, std::string_view target, CopyFlavour flavour, bool& targetOpened);

// Removes the documentation files of earlier releases from `dir`; never fails.
void cleanLegacyDocs(std::string_view dir);

}  // namespace torvanel::win
