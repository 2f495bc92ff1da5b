/*
 * Checks the uninstaller's command-line rules as pure functions: which arguments select cleanup
 * mode or a quiet run, how a cleanup request travels as arguments to the temporary copy and is
 * read back, how a pid parses, which paths count as absolute or as the data folder, and when a
 * running program may take itself for the uninstaller's cleanup copy. Each table drives one
 * function, and buildCommandLine renders the arguments for failure messages. The last test injects
 * the process check and the pause into waitForPid, so its count of checks and sleeps can be traced
 * without a real process.
 */
#include "uninstaller/uninstall_command.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "common/core/command_line.h"
#include "common/core/text.h"

namespace torvanel::uninstaller {
namespace {

using Args = std::vector<std::string>;

TEST(UninstallCommand, ModeAndQuietFromTheArguments) {
  struct Case {
    Args args;
    bool cleanup;
    bool quiet;
  };
  // Matching is exact and case-sensitive. Cleanup mode holds only when --cleanup is the first
  // argument, as the --quiet and --elevated rows show. --quiet counts in any position, as the row
  // with it third shows.
  const Case cases[] = {
      {{}, false, false},
      {{"--cleanup", "C:\\x", "C:\\y", "0", "1"}, true, false},
      {{"--quiet", "--cleanup"}, false, true},
      {{"--elevated", "--cleanup", "a", "b", "1"}, false, false},
      {{"--elevated", "--quiet"}, false, true},
      {{"x", "y", "--quiet"}, false, true},
      {{"--Quiet", "-quiet", "--quiet "}, false, false},
      {{"--CLEANUP", "a", "b", "1"}, false, false},
  };
  for (const Case& c : cases) {
    const std::string shown = buildCommandLine(c.args);
    EXPECT_EQ(isCleanupMode(c.args), c.cleanup) << shown;
    EXPECT_EQ(isQuiet(c.args), c.quiet) << shown;
  }
}

TEST(UninstallCommand, CleanupRequestNeedsFourArgumentsAfterTheFlag) {
  // Fewer than three values after the flag gives no request, and so does any first argument other
  // than --cleanup.
  EXPECT_FALSE(readCleanupRequest({"--cleanup", "C:\\p", "C:\\d"}));
  EXPECT_FALSE(readCleanupRequest({"--quiet", "C:\\p", "C:\\d", "1", "5"}));

  // The pid is optional: with only three values after the flag it reads as 0.
  const auto withoutPid = readCleanupRequest({"--cleanup", "C:\\p", "C:\\d", "1"});
  ASSERT_TRUE(withoutPid);
  EXPECT_EQ(withoutPid->installDir, "C:\\p");
  EXPECT_EQ(withoutPid->dataDir, "C:\\d");
  EXPECT_TRUE(withoutPid->deleteData);
  EXPECT_EQ(withoutPid->pid, 0u);

  // Only the exact text 1 asks for the data to be deleted. Arguments past the pid are ignored.
  for (const char* flag : {"0", "", "true", "01", "1 "}) {
    const auto request = readCleanupRequest({"--cleanup", "C:\\p", "C:\\d", flag, "77", "extra"});
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->deleteData) << '"' << flag << '"';
    EXPECT_EQ(request->pid, 77u);
  }
}

TEST(UninstallCommand, ProcessIdIsDecimalOrZero) {
  // Only plain decimal digits that fit 32 bits count. 4294967295 is the largest, and one more
  // gives 0. A sign, a blank, hex or an exponent also gives 0, so 0 means both an actual 0 and
  // text that could not be read.
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"1234", 1234},   {"0", 0},           {"007", 7},    {"4294967295", 4294967295u}, {"4294967296", 0},
      {"abc", 0},       {"", 0},            {"12x", 0},    {"-5", 0},                   {"+5", 0},
      {" 5", 0},        {"5 ", 0},          {"0x10", 0},   {"1e3", 0},
  };
  for (const auto& [text, pid] : cases) EXPECT_EQ(parseProcessId(text), pid) << '"' << text << '"';
}

// The cleanup copy must read back exactly what the uninstaller meant, whatever the folders are called.
TEST(UninstallCommand, CleanupArgumentsSurviveTheCommandLine) {
  // The trailing backslash and the embedded quotes are the cases that CommandLineToArgvW treats
  // specially. A backslash before a closing quote must be doubled, so quoteArg has to escape both
  // for the values to come back unchanged.
  const CleanupRequest sent{"C:\\Program Files\\Torvanel Development Tool\\", "C:\\Users\\A \"B\"\\AppData\\Local\\olvex\\x",
                            true, 4242};
  const std::string line = buildCommandLine({"C:\\Temp dir\\copy.exe"}) + " " + [&] {
    std::string joined;
    for (const std::string& arg : cleanupArguments(sent)) joined += quoteArg(arg) + " ";
    return joined;
  }();
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(toWide(line).c_str(), &count);
  ASSERT_NE(argv, nullptr);
  Args received;
  // Index 0 is the program path, so received holds only the arguments.
  for (int i = 1; i < count; ++i) received.push_back(fromWide(argv[i]));
  ::LocalFree(argv);
  // Five values: the flag, both folders, the delete flag and the pid.
  ASSERT_EQ(received.size(), 5u) << line;
  const auto request = readCleanupRequest(received);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->installDir, sent.installDir);
  EXPECT_EQ(request->dataDir, sent.dataDir);
  EXPECT_TRUE(request->deleteData);
  EXPECT_EQ(request->pid, 4242u);
}

TEST(UninstallCommand, DataDirectoryOnlyBelowAFullLocalAppData) {
  // The data folder is olvex\Torvanel Local DuzUzazoz below LOCALAPPDATA. An empty LOCALAPPDATA
  // gives an empty result rather than a relative path.
  EXPECT_EQ(dataDirectory("C:\\Users\\a\\AppData\\Local"), "C:\\Users\\a\\AppData\\Local\\olvex\\Torvanel Local DuzUzazoz");
  EXPECT_EQ(dataDirectory(""), "");

  // A path may be removed only when it is absolute (a drive with a backslash, or UNC) and ends in
  // exactly those two folders, with an optional trailing backslash. Any parent will do, even C:\.
  // A trailing .., a shorter path, a relative path, a rooted path or a drive-relative path is
  // refused.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\Users\\a\\AppData\\Local\\olvex\\Torvanel Local DuzUzazoz", true},
      {"C:\\Users\\a\\AppData\\Local\\olvex\\Torvanel Local DuzUzazoz\\", true},
      {"\\\\server\\share\\olvex\\Torvanel Local DuzUzazoz", true},
      {"C:\\olvex\\Torvanel Local DuzUzazoz", true},
      {"olvex\\Torvanel Local DuzUzazoz", false},
      {"\\olvex\\Torvanel Local DuzUzazoz", false},
      {"C:olvex\\Torvanel Local DuzUzazoz", false},
      {"C:\\Users\\a\\AppData\\Local\\olvex", false},
      {"C:\\Users\\a\\AppData\\Local", false},
      {"C:\\Users\\a\\AppData\\Local\\olvex\\Torvanel Local DuzUzazoz\\..", false},
      {"C:\\Users\\a\\Documents", false},
      {"C:\\", false},
      {"", false},
  };
  for (const auto& [path, allowed] : cases) EXPECT_EQ(mayRemoveDataDirectory(path), allowed) << '"' << path << '"';
}

TEST(UninstallCommand, AbsolutePaths) {
  // Absolute means a letter drive followed by a separator, or a UNC path that names at least a
  // server and a share, with either slash. A bare drive, C:x, a rooted \x, a lone server, three
  // leading backslashes and a digit drive are not absolute.
  const std::pair<const char*, bool> cases[] = {
      {"C:\\", true},   {"c:/x", true},        {"\\\\srv\\share", true}, {"//srv/share/x", true},
      {"C:", false},    {"C:x", false},        {"\\x", false},           {"\\\\srv", false},
      {"\\\\\\x", false}, {"x\\y", false},     {"", false},              {"1:\\x", false},
  };
  for (const auto& [path, absolute] : cases) EXPECT_EQ(isAbsolutePath(path), absolute) << '"' << path << '"';
}

TEST(UninstallCommand, TemporaryCopyIsNamedAfterTheProcess) {
  // The copy's file name carries the uninstaller's pid, so a copy can be found again from that pid
  // alone.
  EXPECT_EQ(temporaryCopyPath("C:\\Temp\\", 812), "C:\\Temp\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe");
}

// The copy may take the uninstaller's word for the install directory only when it is the
// uninstaller's own copy, in a cleanup folder of its own directly below Windows' Temp folder.
TEST(UninstallCommand, UninstallersOwnCleanupCopy) {
  // The Temp root is passed in rather than read from the system, so the rule can be checked
  // against any fixed path.
  const std::string root = "C:\\Windows\\Temp";
  const std::string folder = root + "\\olvex-TorvanelDevelopmentTool-Cleanup-3141";
  CleanupRequest request{"C:\\Program Files\\Torvanel Development Tool", "", false, 812};
  // A copy is trusted only when all of these hold: its name carries request.pid, and that pid is
  // nonzero; it sits directly in a folder named with the cleanup prefix plus a nonempty rest; and
  // that folder sits directly in root. Letter case is ignored throughout, as the upper-case row
  // shows.
  const struct {
    std::string self;
    std::uint32_t pid;
    bool trusted;
  } cases[] = {
      {folder + "\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 812, true},
      {"c:\\windows\\TEMP\\OLVEX-TorvanelDevelopmentTool-Cleanup-3141\\olvex-TorvanelDevelopmentTool-Uninstall-812.EXE",
       812, true},
      {folder + "\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 813, false},  // another uninstaller's
      {folder + "\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 0, false},
      {folder + "\\Uninstall.exe", 812, false},
      {root + "\\olvex-TorvanelDevelopmentTool-Cleanup-\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 812, false},
      {root + "\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 812, false},
      {root + "\\other-3141\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 812, false},
      {folder + "\\sub\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 812, false},
      {"C:\\Users\\a\\AppData\\Local\\Temp\\olvex-TorvanelDevelopmentTool-Cleanup-3141\\"
       "olvex-TorvanelDevelopmentTool-Uninstall-812.exe",
       812, false},  // the user's own temporary folder
      {"Temp\\olvex-TorvanelDevelopmentTool-Cleanup-3141\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", 812, false},
  };
  for (const auto& c : cases) {
    // The pid is set per case because the expected copy name is built from it.
    request.pid = c.pid;
    EXPECT_EQ(isUninstallersCleanupCopy(c.self, root, request), c.trusted) << c.self << " " << c.pid;
  }
  request.pid = 812;
  // An empty root, as when the Temp folder cannot be found, trusts nothing.
  EXPECT_FALSE(isUninstallersCleanupCopy(folder + "\\olvex-TorvanelDevelopmentTool-Uninstall-812.exe", "", request));
}

TEST(UninstallCommand, WaitForPidChecksAtMostElevenTimes) {
  struct Case {
    std::uint32_t pid;
    int runningChecks;  // how many checks still find the process
    int checks;
    int sleeps;
  };
  // Pid 0 is never checked. Otherwise each check that still finds the process is followed by a 100
  // ms pause, up to eleven checks. With 3 running checks, checks 1 to 3 find the process and each
  // sleeps, and the 4th finds it gone: 4 checks and 3 sleeps. A process that never leaves gets 11
  // checks and 11 sleeps.
  const Case cases[] = {{0, 100, 0, 0}, {9, 0, 1, 0}, {9, 3, 4, 3}, {9, 10, 11, 10}, {9, 100, 11, 11}};
  for (const Case& c : cases) {
    int asked = 0;
    int slept = 0;
    const int checks = waitForPid(
        c.pid,
        [&](std::uint32_t pid) {
          EXPECT_EQ(pid, c.pid);
          // The first runningChecks calls report the process as alive, and every later call
          // reports it gone.
          return asked++ < c.runningChecks;
        },
        [&](std::chrono::milliseconds pause) {
          EXPECT_EQ(pause.count(), 100);
          ++slept;
        });
    EXPECT_EQ(checks, c.checks) << c.pid << " " << c.runningChecks;
    EXPECT_EQ(slept, c.sleeps) << c.pid << " " << c.runningChecks;
  }
}

}  // namespace
}  // namespace torvanel::uninstaller
