#include "helpers/ftpseal/seal_request.h"

#include "common/core/base64.h"

namespace torvanel::ftpseal {

std::optional<Verb> parseVerb(const std::vector<std::string>& args) {
  if (args.size() != 1) return std::nullopt;
  if (args.front() == "protect") return Verb::Protect;
  if (args.front() == "unprotect") return Verb::Unprotect;
  return std::nullopt;
}

std::variant<std::string, ExitCode> protectionInput(Verb verb, std::string_view input) {
  std::string bytes(input);
  if (verb == Verb::Unprotect) {
    std::optional<std::string> decoded = decodeBase64(input);
    if (!decoded) return kInvalidBase64;
    bytes = std::move(*decoded);
  }
  if (bytes.empty()) return kNothingToProcess;
  return bytes;
}

}  // namespace torvanel::ftpseal
