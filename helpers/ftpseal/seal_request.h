#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// What the credential protector decides, apart from the standard streams and Windows.
namespace torvanel::ftpseal {

// The exit codes are the whole answer that the desktop application gets.
enum ExitCode : int {
  kSuccess = 0,
  kUsage = 2,
  kReadFailed = 3,
  kInvalidBase64 = 4,
  kNothingToProcess = 5,
  kProtectionFailed = 6,
};

// More standard input than this is left unread.
inline constexpr std::size_t kInputLimit = 131072;

enum class Verb { Protect, Unprotect };

// The verb: exactly one argument, "protect" or "unprotect" as written.
std::optional<Verb> parseVerb(const std::vector<std::string>& args);

// The bytes to hand to the data protection call, or the exit code that ends the run. For
// "protect" they are the input itself, so the secret is never copied; for "unprotect" they are
// the decoded Base64 text, kept in `decoded`.
std::variant<std::string_view, ExitCode> protectionInput(Verb verb, std::string_view input, std::string& decoded);

}  // namespace torvanel::ftpseal
