// The launcher's reading of a status answer from the local server, which any program on the
// machine can play.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launcher/desktop_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto status = torvanel::launcher::decodeStatus(body);
  (void)torvanel::launcher::isThisVersion(status);
  return 0;
}
