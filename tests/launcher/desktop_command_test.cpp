/*
 * Tests the launcher's pure helpers: decoding the local server's status JSON, the version check,
 * choosing cached JCEF jars, the class path, the Java arguments, the status URL and the log
 * header. decodeStatus accepts any object whose keys match in any letter case, and treats absent
 * or null fields as false and empty. It refuses anything else, including wrong value types,
 * truncated JSON and trailing text. isThisVersion demands ok together with the exact string 5.1.7.
 */
#include <gtest/gtest.h>

#include "launcher/desktop_command.h"

namespace torvanel::launcher {
namespace {

TEST(DecodeStatusTest, AcceptsObjectsWithKeysOfAnyCase) {
  const struct {
    const char* body;
    bool ok;
    const char* version;
  } cases[] = {
      {R"({"ok":true,"appServerVersion":"5.1.7"})", true, "5.1.7"},
      {R"({"OK":true,"AppServerVERSION":"5.1.6","other":[1,2]})", true, "5.1.6"},
      {R"( {"ok":false} )", false, ""},
      {R"({"appServerVersion":"5.1.7"})", false, "5.1.7"},
      {R"({"ok":null,"appServerVersion":null})", false, ""},
      {R"({})", false, ""},
  };
  for (const auto& c : cases) {
    const std::optional<StatusRecord> status = decodeStatus(c.body);
    ASSERT_TRUE(status.has_value()) << c.body;
    EXPECT_EQ(status->ok, c.ok) << c.body;
    EXPECT_EQ(status->version, c.version) << c.body;
  }
}

TEST(DecodeStatusTest, RefusesWhatIsNoStatusObject) {
  for (const char* body : {"", "garbage", "[]", "\"ok\"", R"({"ok":"true"})", R"({"ok":true,"appServerVersion":517})",
                           R"({"ok":true} trailing)", R"({"ok":tru)"}) {
    EXPECT_FALSE(decodeStatus(body).has_value()) << body;
  }
}

TEST(DecodeStatusTest, OnlyTheExactVersionCounts) {
  EXPECT_TRUE(isThisVersion(StatusRecord{true, "5.1.7"}));
  for (const char* version : {"5.1.70", " 5.1.7", "5.1.7 ", "5.1.6", ""}) {
    EXPECT_FALSE(isThisVersion(StatusRecord{true, version})) << version;
  }
  EXPECT_FALSE(isThisVersion(StatusRecord{false, "5.1.7"}));
  // No decoded status is never ready.
  EXPECT_FALSE(isReady(std::nullopt));
}

// Only entries with the flag set, a nonzero size and a ".jar" suffix in lowercase qualify, which
// is why UPPER.JAR, empty.jar and locked.jar drop out. Byte order puts "A.jar" (0x41) before
// "b.jar" (0x62). The class path is the runtime jar, then the lib wildcard, then the chosen jars,
// all joined with ";".
TEST(ClassPathTest, RuntimeJarLibWildcardThenQualifyingJcefJarsInByteOrder) {
  const std::vector<CacheEntry> entries = {
      {"b.jar", true, 10}, {"A.jar", true, 10}, {"empty.jar", true, 0}, {"locked.jar", false, 0},
      {"notes.txt", true, 5}, {"UPPER.JAR", true, 5},
  };
  const std::vector<std::string> jars = selectJcefJars("D:\\data\\jcef\\jcef-java-152.0.6", entries);
  ASSERT_EQ(jars, (std::vector<std::string>{"D:\\data\\jcef\\jcef-java-152.0.6\\A.jar",
                                            "D:\\data\\jcef\\jcef-java-152.0.6\\b.jar"}));
  EXPECT_EQ(buildClassPath("C:\\Program Files\\T", jars),
            "C:\\Program Files\\T\\server\\torvanel-runtime.jar;C:\\Program Files\\T\\lib\\*;"
            "D:\\data\\jcef\\jcef-java-152.0.6\\A.jar;D:\\data\\jcef\\jcef-java-152.0.6\\b.jar");
  EXPECT_EQ(buildClassPath("C:\\T", {}), "C:\\T\\server\\torvanel-runtime.jar;C:\\T\\lib\\*");
}

// A new instance gets --base with the data directory; joining gets only --connect.
TEST(DesktopArgumentsTest, NewInstanceGetsDataDirectoryJoinGetsConnect) {
  EXPECT_EQ(desktopArguments("cp", StartMode::NewInstance, "D:\\data"),
            (std::vector<std::string>{"-classpath", "cp", "de.vaqo.torvanellocal.DevelopmentTool", "--base", "D:\\data"}));
  EXPECT_EQ(desktopArguments("cp", StartMode::Join, "D:\\data"),
            (std::vector<std::string>{"-classpath", "cp", "de.vaqo.torvanellocal.DevelopmentTool", "--connect"}));
}

TEST(StatusUrlTest, LocalServerAddressAndPathOfTheStatus) {
  EXPECT_EQ(statusUrl(), "http://127.0.0.1:32191/api/status");
}

// The entry count counts ";"-separated parts: "a;b" gives 2 and "a;b;c;d" gives 4.
TEST(HeaderBlockTest, ExactTextWithLineFeedsAndEntryCount) {
  EXPECT_EQ(headerBlock("C:\\T\\runtime\\bin\\javaw.exe", "C:\\T\\server\\torvanel-runtime.jar", "D:\\j", "a;b"),
            "\n--- Torvanel Development Tool 5.1.7 ---\nJava: C:\\T\\runtime\\bin\\javaw.exe\n"
            "Server: C:\\T\\server\\torvanel-runtime.jar\nJCEF cached: D:\\j\nClasspath-Entries: 2\n");
  EXPECT_NE(headerBlock("j", "s", "d", "a;b;c;d").find("Classpath-Entries: 4\n"), std::string::npos);
}

}  // namespace
}  // namespace torvanel::launcher
