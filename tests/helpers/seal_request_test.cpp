#include "helpers/ftpseal/seal_request.h"

#include <gtest/gtest.h>

namespace torvanel::ftpseal {
namespace {

TEST(ParseVerbTest, TakesExactlyOneVerbAsWritten) {
  EXPECT_EQ(parseVerb({"protect"}), Verb::Protect);
  EXPECT_EQ(parseVerb({"unprotect"}), Verb::Unprotect);
  for (const std::vector<std::string>& args : std::initializer_list<std::vector<std::string>>{
           {}, {"PROTECT"}, {"Unprotect"}, {"protect "}, {""}, {"protect", "protect"}, {"seal"}}) {
    EXPECT_FALSE(parseVerb(args).has_value()) << (args.empty() ? "(none)" : args.front());
  }
}

TEST(ProtectionInputTest, PassesBytesOrNamesTheExitCode) {
  using Outcome = std::variant<std::string, ExitCode>;
  EXPECT_EQ(protectionInput(Verb::Protect, "a\r\n\x1a"), Outcome(std::string("a\r\n\x1a")));
  EXPECT_EQ(protectionInput(Verb::Protect, ""), Outcome(kNothingToProcess));
  EXPECT_EQ(protectionInput(Verb::Unprotect, "YWJj\r\n"), Outcome(std::string("abc")));
  EXPECT_EQ(protectionInput(Verb::Unprotect, ""), Outcome(kNothingToProcess));
  EXPECT_EQ(protectionInput(Verb::Unprotect, "\r\n"), Outcome(kNothingToProcess));
  EXPECT_EQ(protectionInput(Verb::Unprotect, "YWI"), Outcome(kInvalidBase64));
  EXPECT_EQ(protectionInput(Verb::Unprotect, "YWJj "), Outcome(kInvalidBase64));
}

}  // namespace
}  // namespace torvanel::ftpseal
