// Version texts come from the update manifest's minVersion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view a = input.substr(0, size / 2);
  const std::string_view b = input.substr(size / 2);
  using torvanel::updater::compareVersions;
  const int ab = compareVersions(a, b);
  // An order: antisymmetric and reflexive.
  if (ab != -compareVersions(b, a) || compareVersions(a, a) != 0 || ab < -1 || ab > 1) __builtin_trap();
  return 0;
}
