/*
 * Unit tests for the argument and input rules of the ftpseal helper, run without starting a
 * process. parseVerb must take exactly one argument that matches protect or unprotect as written.
 * protectionInput must either hand on the bytes to work on or name an exit code.
 */
#include "helpers/ftpseal/seal_request.h"

#include <gtest/gtest.h>

namespace torvanel::ftpseal {
namespace {

TEST(ParseVerbTest, TakesExactlyOneVerbAsWritten) {
  EXPECT_EQ(parseVerb({"protect"}), Verb::Protect);
  EXPECT_EQ(parseVerb({"unprotect"}), Verb::Unprotect);
  // A case change, a trailing space, an empty string, a repeated verb and an unknown word each
  // fail.
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {}, {"PROTECT"}, {"Unprotect"}, {"protect "}, {""}, {"protect", "protect"}, {"seal"}}) {
    EXPECT_FALSE(parseVerb(args).has_value()) << (args.empty() ? "(none)" : args.front());
  }
}

TEST(ProtectionInputTest, PassesBytesOrNamesTheExitCode) {
  struct Case {
    Verb verb;
    std::string input;
    std::variant<std::string, ExitCode> outcome;
  };
  // Protect passes the input as it stands, control bytes included; unprotect decodes Base64 and
  // skips CR LF, so CR LF alone counts as nothing to process, while a space makes the input
  // invalid.
  for (const Case& c : std::vector<Case>{
           {Verb::Protect, "a\r\n\x1a", std::string("a\r\n\x1a")},
           {Verb::Protect, "", kNothingToProcess},
           {Verb::Unprotect, "YWJj\r\n", std::string("abc")},
           {Verb::Unprotect, "", kNothingToProcess},
           {Verb::Unprotect, "\r\n", kNothingToProcess},
           {Verb::Unprotect, "YWI", kInvalidBase64},
           {Verb::Unprotect, "YWJj ", kInvalidBase64},
       }) {
    SCOPED_TRACE(c.input);
    std::string decoded;
    const auto outcome = protectionInput(c.verb, c.input, decoded);
    if (const ExitCode* code = std::get_if<ExitCode>(&c.outcome)) {
      // When text comes back instead of a code, kSuccess takes its place, so the check fails with
      // a readable value.
      EXPECT_EQ(std::get_if<ExitCode>(&outcome) ? *std::get_if<ExitCode>(&outcome) : kSuccess, *code);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string_view>(outcome));
      EXPECT_EQ(std::get<std::string_view>(outcome), std::get<std::string>(c.outcome));
    }
  }
}

// The secret itself is handed on, not a copy of it that would outlive the wiped input buffer.
TEST(ProtectionInputTest, ProtectUsesTheInputInPlace) {
  const std::string secret = "geheim";
  std::string decoded;
  const auto outcome = protectionInput(Verb::Protect, secret, decoded);
  ASSERT_TRUE(std::holds_alternative<std::string_view>(outcome));
  // The same data pointer shows that the view refers to the caller's buffer and not to decoded,
  // which stays empty.
  EXPECT_EQ(std::get<std::string_view>(outcome).data(), secret.data());
  EXPECT_TRUE(decoded.empty());
}

}  // namespace
}  // namespace torvanel::ftpseal
