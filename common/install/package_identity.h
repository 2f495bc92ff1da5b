#pragma once

#include <string_view>

namespace torvanel {

// True when the text of an update-package.json names this product: a JSON object whose
// "product" member (key matched without regard to letter case) is the product name exactly.
bool namesThisProduct(std::string_view updatePackageJson);

// Two Windows paths that name the same folder once cleaned lexically and compared without
// regard to the case of ASCII letters ("C:\A\" and "c:\a").
bool sameFolder(std::string_view a, std::string_view b);

}  // namespace torvanel
