// The URL parser meets addresses from manifests and redirects.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/http/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = torvanel::http::parseUrl(input)) {
    // What goes into the request line never holds blanks or line breaks.
    if (url->pathAndQuery.find_first_of(" \r\n") != std::string_view::npos) __builtin_trap();
    if (url->host.empty()) __builtin_trap();
    (void)torvanel::http::isLoopbackHost(url->host);
  }
  const std::size_t split = size / 2;
  (void)torvanel::http::resolveReference(input.substr(0, split), input.substr(split));
  return 0;
}
