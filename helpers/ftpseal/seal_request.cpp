/*
 * Checks the arguments and prepares the bytes to protect. The verb must be the only argument. For
 * unprotect, the input is Base64-decoded into the caller's string.
 */
#include "helpers/ftpseal/seal_request.h"

#include "common/core/base64.h"

namespace torvanel::ftpseal {

std::optional<Verb> parseVerb(const std::vector<std::string>& args) {
  if (args.size() != 1) return std::nullopt;
  if (args.front() == "protect") return Verb::Protect;
  if (args.front() == "unprotect") return Verb::Unprotect;
  return std::nullopt;
}

std::variant<std::string_view, ExitCode> protectionInput(Verb verb, std::string_view input, std::string& decoded) {
  std::string_view bytes = input;
  if (verb == Verb::Unprotect) {
    std::optional<std::string> text = decodeBase64(input);
    if (!text) return kInvalidBase64;
    // The returned view points into `decoded`, so the caller must keep that string alive while the
    // view is in use.
    decoded = std::move(*text);
    bytes = decoded;
  }
  // Empty input, or Base64 that decodes to nothing, ends the run here instead of reaching the
  // protection call.
  if (bytes.empty()) return kNothingToProcess;
  return bytes;
}

}  // namespace torvanel::ftpseal
