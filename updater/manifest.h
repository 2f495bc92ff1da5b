#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"

// The update manifest (update.json) and the rules around it, free of Windows calls.
namespace torvanel::updater {

// At most this much of a manifest body is read.
inline constexpr std::size_t kManifestReadLimit = 1024 * 1024;

struct Manifest {
  std::string product;
  std::string version;
  std::string minVersion;
  std::string url;
  std::string download;
  std::string sha256;
  bool mandatory = false;
  std::vector<std::string> notes;
  std::string signatureAlgorithm;
  std::string keyId;
  std::string signature;
};

// Every URL the updater fetches: https on the update host (any port, path and query).
Status validUpdateUrl(std::string_view url, std::string_view updateHost);

// Decodes the first JSON value of `body` (what follows it is ignored) into a manifest. Keys
// match without regard to letter case; missing keys and nulls leave a field empty; a value of
// another type is an error.
Result<Manifest> decodeManifest(std::string_view body);

// The checks after decoding, in their order: the package URL from `download` when `url` is
// empty, product, completeness, no control character in a signed value (trimmed), the URL rule
// on the package URL, the minimum version against `installedVersion`. The signature is checked
// apart (verifyManifestSignature).
Status checkManifest(Manifest& manifest, std::string_view updateHost, std::string_view installedVersion);

// The six lines the update server signs.
std::string signedPayload(const Manifest& manifest);

// -1, 0 or +1: numeric parts first (missing ones count 0), then a suffix after the first "-"
// sorts below none and suffixes compare lower-cased as bytes.
int compareVersions(std::string_view a, std::string_view b);

// Leading and trailing white space removed, Unicode white space included.
std::string_view trimSpace(std::string_view text);

}  // namespace torvanel::updater
