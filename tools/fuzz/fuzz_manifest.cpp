// The manifest decoder meets whatever the update server (or someone in its place) sends, and
// the member names of an update package come from the same place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
  return 0;
}
