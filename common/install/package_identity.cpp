#include "common/install/package_identity.h"

#include <nlohmann/json.hpp>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"

namespace torvanel {

bool namesThisProduct(std::string_view updatePackageJson) {
  // With exceptions turned off, invalid JSON parses to a discarded value, which is not an object,
  // so the result is false.
  const nlohmann::json document = nlohmann::json::parse(updatePackageJson, nullptr, false);
  if (!document.is_object()) return false;
  for (const auto& [key, value] : document.items()) {
    if (equalsIgnoringAsciiCase(key, "product")) {
      // The first key that matches "product" in any case decides. Its value must equal the name
      // exactly, case included.
      return value.is_string() && value.get_ref<const std::string&>() == product::kDisplayName;
    }
  }
  return false;
}

bool sameFolder(std::string_view a, std::string_view b) {
  auto clean = [](std::string_view path) {
    std::string cleaned = cleanPath(path);
    while (cleaned.size() > 1 && cleaned.back() == '\\' && cleaned[cleaned.size() - 2] != ':') cleaned.pop_back();
    return cleaned;
  };
  return !a.empty() && !b.empty() && equalsIgnoringAsciiCase(clean(a), clean(b));
}

}  // namespace torvanel
