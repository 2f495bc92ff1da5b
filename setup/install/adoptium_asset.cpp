#include "setup/install/adoptium_asset.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>
#include <vector>

#include "common/core/json_value.h"

namespace torvanel::setup {
namespace {

using Json = nlohmann::json;

Error typeError(const std::string& where, const Json& value, std::string_view expected) {
  return jsonTypeError(where, value, expected);
}

// A member that is missing or null leaves `out` as it is; another type than a string fails.
Status readString(const Json& object, const char* key, const std::string& where, std::string& out) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return {};
  if (!member->is_string()) return typeError(where + "." + key, *member, "string");
  out = member->get<std::string>();
  return {};
}

Status readInt64(const Json& object, const char* key, const std::string& where, std::int64_t& out) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return {};
  if (member->is_number_unsigned()) {
    if (member->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return typeError(where + "." + key, *member, "64-Bit-Ganzzahl");
    }
  } else if (!member->is_number_integer()) {
    return typeError(where + "." + key, *member, "64-Bit-Ganzzahl");
  }
  out = member->get<std::int64_t>();
  return {};
}

// The object under `key`, or null when it is missing or null; another type fails.
Result<const Json*> readObject(const Json& object, const char* key, const std::string& where) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return static_cast<const Json*>(nullptr);
  if (!member->is_object()) return typeError(where + "." + key, *member, "object");
  return &*member;
}

Result<AdoptiumAsset> decodeAsset(const Json& element, const std::string& where) {
  AdoptiumAsset asset;
  if (element.is_null()) return asset;
  if (!element.is_object()) return typeError(where, element, "object");
  if (Status s = readString(element, "release_name", where, asset.releaseName); !s) return s.error();
  Result<const Json*> binary = readObject(element, "binary", where);
  if (!binary) return binary.error();
  if (*binary == nullptr) return asset;
  const std::string binaryWhere = where + ".binary";
  Result<const Json*> package = readObject(**binary, "package", binaryWhere);
  if (!package) return package.error();
  if (*package == nullptr) return asset;
  const std::string packageWhere = binaryWhere + ".package";
  const Json& p = **package;
  if (Status s = readString(p, "checksum", packageWhere, asset.checksum); !s) return s.error();
  if (Status s = readString(p, "link", packageWhere, asset.link); !s) return s.error();
  if (Status s = readString(p, "name", packageWhere, asset.name); !s) return s.error();
  if (Status s = readInt64(p, "size", packageWhere, asset.size); !s) return s.error();
  return asset;
}

}  // namespace

Result<AdoptiumAsset> chooseTemurinAsset(std::string_view body) {
  Result<Json> parsed = parseFirstJsonValue(body, "JSON-Antwort ist unlesbar");
  if (!parsed) return parsed.error();
  const Json& document = *parsed;
  if (document.is_null()) return Error(std::string(kNoMatchingRuntime));
  if (!document.is_array()) return typeError("Antwort", document, "array");

  // The whole answer is decoded before the choice: a malformed element anywhere fails it.
  std::vector<AdoptiumAsset> assets;
  assets.reserve(document.size());
  for (std::size_t i = 0; i < document.size(); ++i) {
    // GCC 12 at -O3 takes the inlined copy of `"[" + std::to_string(i)` for a memcpy that may
    // overlap itself: a known false positive of its -Wrestrict (GCC bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    Result<AdoptiumAsset> asset = decodeAsset(document[i], "[" + std::to_string(i) + "]");
#pragma GCC diagnostic pop
    if (!asset) return asset.error();
    assets.push_back(std::move(*asset));
  }
  for (AdoptiumAsset& asset : assets) {
    if (!asset.link.empty() && !asset.checksum.empty()) return std::move(asset);
  }
  return Error(std::string(kNoMatchingRuntime));
}

}  // namespace torvanel::setup
