/*
 * Decodes, checks and orders update manifests without touching the system. decodeManifest turns
 * the JSON body into a Manifest. checkManifest then fills in the package URL and enforces the
 * product, completeness, control-character, host and minimum-version rules. signedPayload builds
 * the exact text whose signature is verified elsewhere. Both checkManifest and signedPayload trim
 * values with the same trimSpace, so what is checked is what is signed.
 */
#include "updater/manifest.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/core/text.h"
#include "common/http/url.h"
#include "common/core/json_value.h"
#include "common/product.h"
#include "updater/messages.h"

namespace torvanel::updater {
namespace {

using Json = nlohmann::json;

Error typeError(std::string_view key, const Json& value, std::string_view expected) {
  return jsonTypeError(key, value, expected);
}

// The length of the white-space character at the start of `text`, 0 when it holds none there.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  // ASCII space and the controls from tab through carriage return take one byte. The remaining
  // cases match multi-byte UTF-8 sequences byte by byte, and at() yields 0 past the end, so a
  // sequence cut off at the end of the text never matches.
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
  auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
  if (b == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (b == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;
  if (b == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF)) {
    return 3;
  }
  if (b == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;
  if (b == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;
  return 0;
}

// The length of the white-space character that ends `text`, 0 when it holds none there.
std::size_t trailingSpace(std::string_view text) {
  // Tries the last 1, 2 and 3 bytes as one whole character, and stops at the first length that
  // leadingSpace consumes exactly. A tail ending in a three-byte space matches at length 3, while
  // a plain trailing space ends the search at length 1.
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    if (leadingSpace(tail) == length) return length;
  }
  return 0;
}

bool holdsControlCharacter(std::string_view text) {
  // Only the C0 controls and DEL count, so bytes of 0x80 and above pass and UTF-8 text is
  // accepted.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

struct ParsedVersion {
  std::vector<std::int64_t> parts;
  bool hasSuffix = false;
  std::string suffix;
};

// Reads one run of decimal digits after optional ASCII white space and a single '+', and ignores
// whatever follows. No digits, or a value too large for int64, gives 0, so "7rc" reads 7 and "x"
// reads 0.
std::int64_t partNumber(std::string_view part) {
  std::size_t i = 0;
  while (i < part.size() && (part[i] == ' ' || (part[i] >= '\t' && part[i] <= '\r'))) ++i;
  if (i < part.size() && part[i] == '+') ++i;
  std::int64_t value = 0;
  bool any = false;
  for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
    const int digit = part[i] - '0';
    // The test value*10+digit <= max is rearranged so that the multiplication itself never
    // overflows.
    if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return 0;
    value = value * 10 + digit;
    any = true;
  }
  return any ? value : 0;
}

ParsedVersion parseVersion(std::string_view text) {
  text = trimSpace(text);
  ParsedVersion parsed;
  std::string_view core = text;
  // Only the first dash splits: "1.2-beta-3" gives the core "1.2" and the suffix "beta-3". A
  // suffix is kept even when it is empty, so "1.2-" still counts as having one.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    parsed.hasSuffix = true;
    parsed.suffix = toLowerAscii(text.substr(dash + 1));
  }
  // Every dot starts a part, even an empty one: "1..2" gives the parts 1, 0, 2, and an empty core
  // gives a single 0.
  for (;;) {
    const std::size_t dot = core.find('.');
    parsed.parts.push_back(partNumber(core.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    core.remove_prefix(dot + 1);
  }
  return parsed;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  while (const std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (const std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  return text;
}

Status validUpdateUrl(std::string_view url, std::string_view updateHost) {
  Result<http::Url> parsed = http::parseUrl(url);
  if (!parsed) return parsed.error();
  // The scheme is compared exactly and the host without regard to case; port, path and query are
  // not looked at.
  if (parsed->scheme == "https" && equalsIgnoringAsciiCase(parsed->host, updateHost)) return {};
  return Error(std::string(text::kUrlNotOnHost) + std::string(updateHost) + "/");
}

Result<Manifest> decodeManifest(std::string_view body) {
  Result<Json> parsed = parseFirstJsonValue(body, "JSON ist unlesbar");
  if (!parsed) return parsed.error();
  const Json& document = *parsed;
  if (!document.is_object()) return typeError("update.json", document, "object");

  Manifest manifest;
  std::pair<std::string_view, std::string*> strings[] = {
      {"product", &manifest.product},   {"version", &manifest.version},
      {"minVersion", &manifest.minVersion}, {"url", &manifest.url},
      {"download", &manifest.download}, {"sha256", &manifest.sha256},
      {"signatureAlgorithm", &manifest.signatureAlgorithm}, {"keyId", &manifest.keyId},
      {"signature", &manifest.signature}};
  // items() runs in nlohmann's default sorted key order, and keys are matched regardless of case.
  // So when two keys differ only in letter case, the one that sorts last overwrites the other.
  for (const auto& [key, value] : document.items()) {
    // A null leaves the field at its default, just as a missing key would.
    if (value.is_null()) continue;
    bool known = false;
    for (auto& [name, field] : strings) {
      if (!equalsIgnoringAsciiCase(key, name)) continue;
      if (!value.is_string()) return typeError(key, value, "string");
      *field = value.get<std::string>();
      known = true;
      break;
    }
    // A key that is neither a listed string, "mandatory" nor "notes" is ignored without error.
    if (known) continue;
    if (equalsIgnoringAsciiCase(key, "mandatory")) {
      if (!value.is_boolean()) return typeError(key, value, "boolean");
      manifest.mandatory = value.get<bool>();
    } else if (equalsIgnoringAsciiCase(key, "notes")) {
      if (!value.is_array()) return typeError(key, value, "array");
      // Clearing first means a second notes key replaces the earlier list instead of adding to it.
      manifest.notes.clear();
      for (const Json& note : value) {
        if (!note.is_string()) return typeError(key, note, "string");
        manifest.notes.push_back(note.get<std::string>());
      }
    }
  }
  return manifest;
}

Status checkManifest(Manifest& manifest, std::string_view updateHost, std::string_view installedVersion) {
  // The fallback is written back into the manifest, which is why it is taken by reference;
  // signedPayload then sees the same URL.
  if (manifest.url.empty()) manifest.url = manifest.download;
  if (!manifest.product.empty() && manifest.product != product::kDisplayName) {
    return Error(std::string(text::kOtherProduct) + manifest.product);
  }
  // For sha256 only the trimmed length is checked, not the characters; 64 is the hex length of a
  // SHA-256 digest.
  if (manifest.version.empty() || manifest.url.empty() || trimSpace(manifest.sha256).size() != 64) {
    return Error(std::string(text::kManifestIncomplete));
  }
  // A line feed inside a signed value would let two different manifests share one signed text;
  // the other control characters have no business in these values either.
  const std::pair<std::string_view, std::string_view> signedValues[] = {
      {"version", trimSpace(manifest.version)},
      {"minVersion", trimSpace(manifest.minVersion)},
      {"url", trimSpace(manifest.url)},
      {"sha256", trimSpace(manifest.sha256)}};
  for (const auto& [key, value] : signedValues) {
    if (holdsControlCharacter(value)) {
      return Error::wrap(text::kManifestInvalid, Error(std::string(text::kControlCharacter) + std::string(key)));
    }
  }
  if (Status url = validUpdateUrl(manifest.url, updateHost); !url) return url;
  // A result below 0 means the installed version is older. Installed "1.4" against minVersion
  // "1.5" fails, while "1.5.0" passes because missing parts count as 0.
  if (!manifest.minVersion.empty() && compareVersions(installedVersion, manifest.minVersion) < 0) {
    return Error(std::string(text::kMinVersion) + manifest.minVersion);
  }
  return {};
}

std::string signedPayload(const Manifest& manifest) {
  // An empty product is signed as the display name and an empty url as the download value. This
  // matches checkManifest's defaults, so the text comes out the same whether or not the manifest
  // was checked first.
  std::string_view product = trimSpace(manifest.product);
  if (product.empty()) product = product::kDisplayName;
  std::string_view url = trimSpace(manifest.url);
  if (url.empty()) url = trimSpace(manifest.download);
  std::string payload;
  payload.append("product=").append(product).append("\n");
  payload.append("version=").append(trimSpace(manifest.version)).append("\n");
  payload.append("minVersion=").append(trimSpace(manifest.minVersion)).append("\n");
  payload.append("url=").append(url).append("\n");
  // Lower-casing the digest makes upper- and lower-case hex sign to identical text.
  payload.append("sha256=").append(toLowerAscii(trimSpace(manifest.sha256))).append("\n");
  payload.append("mandatory=").append(manifest.mandatory ? "true" : "false").append("\n");
  return payload;
}

int compareVersions(std::string_view a, std::string_view b) {
  const ParsedVersion left = parseVersion(a);
  const ParsedVersion right = parseVersion(b);
  const std::size_t count = std::max(left.parts.size(), right.parts.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t l = i < left.parts.size() ? left.parts[i] : 0;
    const std::int64_t r = i < right.parts.size() ? right.parts[i] : 0;
    if (l != r) return l < r ? -1 : 1;
  }
  // When both have a suffix or both lack one, the lower-cased suffixes are compared bytewise
  // (empty when absent), so "1.0-alpha" < "1.0-beta". Otherwise the side with a suffix is lower:
  // "1.0-rc" < "1.0".
  if (left.hasSuffix == right.hasSuffix) {
    const int order = left.suffix.compare(right.suffix);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  return left.hasSuffix ? -1 : 1;
}

}  // namespace torvanel::updater
