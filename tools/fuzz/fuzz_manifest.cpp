// The manifest decoder meets whatever the update server (or someone in its place) sends, and
// the member names of an update package come from the same place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/text.h"
#include "updater/manifest.h"
#include "updater/package_rules.h"
#include "updater/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace torvanel::updater;
  if (auto manifest = decodeManifest(input)) {
    const std::string payload = signedPayload(*manifest);
    // Six lines, each ended by one line feed.
    std::size_t lines = 0;
    for (char c : payload) lines += c == '\n';
    if (lines < 6 || payload.back() != '\n') __builtin_trap();
    if (checkManifest(*manifest, "updates.example", "5.1.7")) {
      if (!validUpdateUrl(manifest->url, "updates.example")) __builtin_trap();
      // A manifest that passes has exactly six lines: no value brings a line of its own.
      if (lines != 6) __builtin_trap();
    }
    (void)verifyManifestSignature(*manifest, "", "");
  }
  (void)decodePackageInfo(input);
  if (auto path = safeRel(input)) {
    // A member path that passed never climbs out of the staging folder.
    if (!path->empty() && allowedUpdatePath(*path) && !insideFolder("C:\\s\\" + *path, "C:\\s")) __builtin_trap();
  }
  // The input as a list of member names: a member admitted once is refused a second time,
  // also when only the letter case of its ASCII letters differs.
  PackageMembers members;
  for (std::size_t start = 0; start <= input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view name = input.substr(start, end - start);
    start = end + 1;
    auto path = safeRel(name);
    if (!path || path->empty() || !members.admit(name, *path)) continue;
    if (members.admit(name, *path) || members.admit(name, torvanel::toLowerAscii(*path))) __builtin_trap();
  }
  return 0;
}
