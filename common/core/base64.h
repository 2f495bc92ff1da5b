#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace torvanel {

// Base64 with the standard alphabet and "=" padding, on one line.
std::string encodeBase64(std::string_view bytes);

// The bytes of a Base64 text in the standard alphabet with the padding required. Carriage
// returns and line feeds anywhere are skipped, so wrapped text decodes too; any other
// character outside the alphabet, a missing or misplaced "=" or text after the padding gives
// nullopt. Bits left over in the last character are not checked.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace torvanel
