#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "common/core/result.h"
#include "common/zip/zip_reader.h"
#include "setup/install/zip_paths.h"

namespace torvanel::setup {

// Writes the entries of `archive` below `dest` in archive order, each streamed into its file.
// Entries outside `stripPrefix` (empty or ending in "/") are skipped, the prefix is cut from
// the others. The first error ends the extraction; what was written stays.
Status extractZipReader(const zip::Archive& archive, std::string_view dest, std::string_view stripPrefix);

// The payload: an archive held in memory, extracted without stripping.
Status extractZipBytesSafe(std::span<const std::uint8_t> data, std::string_view dest);

// An archive file; with `stripRoot` the top-level folder shared by all entries is dropped.
Status extractZipFile(std::string_view archivePath, std::string_view dest, bool stripRoot);

}  // namespace torvanel::setup
