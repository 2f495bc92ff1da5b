#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/result.h"

namespace torvanel::http {

// The parts of an absolute http or https URL that a request needs.
struct Url {
  std::string scheme;        // lower case: "http" or "https"
  std::string host;          // as written, IPv6 literals without brackets
  std::uint16_t port = 0;    // the scheme's default when the URL names none
  std::string pathAndQuery;  // from the first "/" or "?" up to the fragment; "/" when empty
};

// Parses an absolute http(s) URL. User information is accepted and dropped; the fragment is
// never sent. Blanks and control characters make the URL invalid: they would end up raw in the
// request line.
Result<Url> parseUrl(std::string_view text);

// The absolute URL that a Location value names when read against `base` (an absolute URL).
// Dot segments stay as they are; servers resolve them.
std::string resolveReference(std::string_view base, std::string_view reference);

// True for the names of this machine's loopback interface, which no proxy may ever see.
bool isLoopbackHost(std::string_view host);

}  // namespace torvanel::http
