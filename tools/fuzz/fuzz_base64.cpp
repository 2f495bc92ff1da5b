// Base64 as the credential protector reads it from its caller: decoding never fails badly,
// and whatever decodes encodes back to text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/core/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (const auto decoded = torvanel::decodeBase64(input)) {
    const auto again = torvanel::decodeBase64(torvanel::encodeBase64(*decoded));
    if (!again || *again != *decoded) __builtin_trap();
  }
  const auto roundTrip = torvanel::decodeBase64(torvanel::encodeBase64(input));
  if (!roundTrip || *roundTrip != input) __builtin_trap();
  return 0;
}
