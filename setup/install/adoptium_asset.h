#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::setup {

// One element of the Adoptium API's answer: binary.package.{checksum, link, name, size} and
// release_name. A missing member or JSON null leaves its field empty.
struct AdoptiumAsset {
  std::string checksum;  // SHA-256 of the package, hexadecimal
  std::string link;      // URL of the ZIP archive
  std::string name;
  std::int64_t size = 0;
  std::string releaseName;
};

inline constexpr std::string_view kNoMatchingRuntime = "Adoptium API lieferte keine passende Windows-x64-JRE-21-Runtime";

// Decodes the first JSON value of `body` as an array of assets (null counts as empty) and
// picks the first one with both a link and a checksum. A member of another JSON type than its
// field fails the decoding.
Result<AdoptiumAsset> chooseTemurinAsset(std::string_view body);

}  // namespace torvanel::setup
