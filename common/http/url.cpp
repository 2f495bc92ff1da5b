/*
 * Splits absolute http and https URLs into the parts that a WinHTTP request needs, and resolves
 * redirect targets against a base URL; isLoopbackHost tells which hosts must bypass any proxy.
 * Both the parser and the resolver work by finding "://" and then "/", "?" and "#", with no
 * percent-decoding.
 */
#include "common/http/url.h"

#include <algorithm>

#include "common/core/text.h"

namespace torvanel::http {
namespace {

Error invalid(std::string_view text) { return Error("Ungültige URL: " + std::string(text)); }

}  // namespace

Result<Url> parseUrl(std::string_view text) {
  for (unsigned char c : text) {
    // Bytes are compared as unsigned char, so UTF-8 bytes above 0x7F pass; only blanks, control
    // characters and DEL are refused.
    if (c <= 0x20 || c == 0x7F) return invalid(text);
  }
  const std::size_t schemeEnd = text.find("://");
  if (schemeEnd == std::string_view::npos || schemeEnd == 0) return invalid(text);
  Url url;
  url.scheme = toLowerAscii(text.substr(0, schemeEnd));
  if (url.scheme == "http") {
    url.port = 80;
  } else if (url.scheme == "https") {
    url.port = 443;
  } else {
    return Error("URL-Schema wird nicht unterstützt: " + std::string(text.substr(0, schemeEnd)));
  }

  std::string_view rest = text.substr(schemeEnd + 3);
  rest = rest.substr(0, rest.find('#'));
  const std::size_t authorityEnd = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, authorityEnd);
  url.pathAndQuery = authorityEnd == std::string_view::npos ? "/" : std::string(rest.substr(authorityEnd));
  if (url.pathAndQuery.front() == '?') url.pathAndQuery.insert(0, 1, '/');

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return invalid(text);
    // "[::1]:8080" gives the host "::1" and the port text "8080". Anything after "]" other than a
    // colon is invalid.
    url.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return invalid(text);
      portText = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.host.empty()) return invalid(text);

  if (!portText.empty()) {
    if (portText.size() > 5) return invalid(text);
    unsigned value = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return invalid(text);
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return invalid(text);
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

std::string resolveReference(std::string_view base, std::string_view reference) {
  const std::size_t colon = reference.find(':');
  const std::size_t firstDelimiter = reference.find_first_of("/?#");
  // A colon before any "/", "?" or "#" marks a reference with its own scheme, which is returned
  // unchanged. "./a:b" is relative, because its "/" comes first.
  if (colon != std::string_view::npos && colon > 0 && colon < firstDelimiter) return std::string(reference);

  base = base.substr(0, base.find('#'));
  const std::size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(reference);
  const std::size_t authorityEnd = std::min(base.find_first_of("/?", schemeEnd + 3), base.size());
  const std::size_t pathEnd = std::min(base.find('?', authorityEnd), base.size());
  if (reference.starts_with("//")) return std::string(base.substr(0, schemeEnd + 1)) + std::string(reference);
  if (reference.starts_with("/")) return std::string(base.substr(0, authorityEnd)) + std::string(reference);
  if (reference.empty()) return std::string(base);
  if (reference.starts_with("#")) return std::string(base) + std::string(reference);
  if (reference.starts_with("?")) return std::string(base.substr(0, pathEnd)) + std::string(reference);
  const std::string_view path = base.substr(authorityEnd, pathEnd - authorityEnd);
  const std::size_t lastSlash = path.rfind('/');
  const std::string_view directory = lastSlash == std::string_view::npos ? std::string_view("/") : path.substr(0, lastSlash + 1);
  return std::string(base.substr(0, authorityEnd)) + std::string(directory) + std::string(reference);
}

bool isLoopbackHost(std::string_view host) {
  // The name is lower-cased first, so "LOCALHOST" counts. "::1" matches only without brackets, as
  // Url stores hosts, and "127.example" fails the test for digits and dots.
  const std::string name = toLowerAscii(host);
  if (name == "localhost" || name == "::1") return true;
  // 127.0.0.0/8, written as a dotted address (a host name may start with "127." too).
  return name.starts_with("127.") &&
         std::all_of(name.begin(), name.end(), [](char c) { return c == '.' || (c >= '0' && c <= '9'); });
}

}  // namespace torvanel::http
