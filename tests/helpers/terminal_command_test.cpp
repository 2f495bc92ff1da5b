/*
 * Unit tests for the pure parts of the termspawn helper: taking the single script argument,
 * judging a script name by its prefix and suffix, choosing the cmd.exe path from a SystemRoot
 * value, and building the command line that runs the script.
 */
#include "helpers/termspawn/terminal_command.h"

#include <gtest/gtest.h>

namespace torvanel::termspawn {
namespace {

TEST(ScriptArgumentTest, NeedsExactlyOneArgument) {
  EXPECT_EQ(*scriptArgument({"C:\\s\\quenmora-cli-a.cmd"}), "C:\\s\\quenmora-cli-a.cmd");
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
    Result<std::string> argument = scriptArgument(args);
    ASSERT_FALSE(argument.ok());
    // No argument and two arguments fail with the same message.
    EXPECT_EQ(argument.error().message(), "CLI-Skript fehlt");
  }
}

TEST(ScriptNameTest, AcceptsOnlyTheScriptPrefixAndSuffix) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // Matching ignores case and allows anything, spaces or nothing, between prefix and ".cmd". It
  // must cover the whole name, so a text before the prefix, a missing dash, a trailing space or an
  // extra extension each fail.
  for (const Case& c : std::initializer_list<Case>{
           {"quenmora-cli-build.cmd", true},
           {"Quenmora-CLI-Build.CMD", true},
           {"quenmora-cli-.cmd", true},
           {"quenmora-cli-mit Leerzeichen.cmd", true},
           {"quenmora-cli-x.bat", false},
           {"x-quenmora-cli-y.cmd", false},
           {"quenmora-cli.cmd", false},
           {"quenmora-cli-x.cmd.txt", false},
           {"quenmora-cli-x.cmd ", false},
           {"quenmora-cli-xcmd", false},
           {"", false},
       }) {
    EXPECT_EQ(isScriptName(c.name), c.accepted) << c.name;
  }
}

TEST(InterpreterPathTest, FollowsSystemRootOrFallsBackToCWindows) {
  // Both nullopt and an empty value fall back to C:\Windows.
  EXPECT_EQ(interpreterPath(std::nullopt), "C:\\Windows\\System32\\cmd.exe");
  EXPECT_EQ(interpreterPath(""), "C:\\Windows\\System32\\cmd.exe");
  EXPECT_EQ(interpreterPath("D:\\WinNT"), "D:\\WinNT\\System32\\cmd.exe");
  // A trailing backslash on the root is not doubled in the result.
  EXPECT_EQ(interpreterPath("D:\\WinNT\\"), "D:\\WinNT\\System32\\cmd.exe");
}

TEST(InterpreterCommandLineTest, CallsTheScriptInPlainQuotesAfterDAndK) {
  // Both paths are quoted; /d skips the AutoRun commands and /k keeps the interpreter running
  // after the call, so the console stays open for typing.
  EXPECT_EQ(interpreterCommandLine("C:\\Windows\\System32\\cmd.exe", "C:\\Program Files\\a b\\quenmora-cli-1.cmd"),
            "\"C:\\Windows\\System32\\cmd.exe\" /d /k call \"C:\\Program Files\\a b\\quenmora-cli-1.cmd\"");
  // Backslashes and "&" pass unchanged: inside the quotes cmd.exe treats neither specially.
  EXPECT_EQ(interpreterCommandLine("C:\\W\\System32\\cmd.exe", "\\\\host\\share\\R&D\\quenmora-cli-.cmd"),
            "\"C:\\W\\System32\\cmd.exe\" /d /k call \"\\\\host\\share\\R&D\\quenmora-cli-.cmd\"");
}

}  // namespace
}  // namespace torvanel::termspawn
