#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/core/result.h"

// What an update package may hold, free of Windows calls.
namespace torvanel::updater {

// A package must be smaller than this (300 MiB).
inline constexpr std::uint64_t kPackageSizeLimit = 314'572'800;
// A member's content must be smaller than this (100 MiB): one that reaches it refuses the
// whole package, so nothing is ever installed cut short.
inline constexpr std::uint64_t kMemberSizeLimit = 104'857'600;

struct PackageInfo {
  std::string product;
  std::string version;
};

// The member path (backslashes, cleaned) of an archive member name; empty for a name that
// names nothing to extract ("", ".", "/"). Names that are absolute or leave their folder fail
// with the unsafe-path text naming the member as stored.
Result<std::string> safeRel(std::string_view memberName);

// The seven root files, and everything below "server/" and "desktop/app/" (exact case).
bool allowedUpdatePath(std::string_view memberPath);

// The file members of one package, checked one by one before each is written: a member must
// name a plain file (no ":" in an element, no device name such as NUL or COM1) and a file that
// no earlier member names, also not under another spelling that Windows reads as the same
// name (letter case, trailing dots and blanks). Otherwise the later member would overwrite
// the earlier one in staging, and in the install folder it would overwrite the only backup of
// the old file with new content.
class PackageMembers {
 public:
  // `storedName` as the archive holds it (for the messages), `memberPath` from safeRel.
  Status admit(std::string_view storedName, std::string_view memberPath);

 private:
  std::map<std::string, std::string> stored_;  // Windows name key -> name as stored
};

// True when the cleaned `target` lies below the cleaned `folder` (byte for byte).
bool insideFolder(std::string_view target, std::string_view folder);

// update-package.json: one JSON object (only white space may follow), keys matched without
// regard to letter case, string values.
Result<PackageInfo> decodePackageInfo(std::string_view text);

// Product of this package's update-package.json must be ours (exactly).
Status checkPackageProduct(const PackageInfo& info);

}  // namespace torvanel::updater
