#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/install/zip_paths.h"

namespace torvanel::setup {
namespace {

struct JoinCase {
  std::string name;
  std::string expected;  // the path, or the refusal's text
};

TEST(SafeJoin, MapsNamesInsideTheTargetAndRefusesTheRest) {
  const std::string dest = "C:\\Programme\\Ziel";
  const std::vector<JoinCase> cases = {
      {"a.txt", "C:\\Programme\\Ziel\\a.txt"},
      {"sub\\file.txt", "C:\\Programme\\Ziel\\sub\\file.txt"},
      {"a\\..\\b.txt", "C:\\Programme\\Ziel\\b.txt"},
      {"a\\\\b\\.\\c", "C:\\Programme\\Ziel\\a\\b\\c"},
      {".\\", dest},
      {"a\\..", dest},
      {"..x\\y", "ungültiger ZIP-Pfad: ..x\\y"},  // the text starts with "..", not an element
      {"x..y\\z", "C:\\Programme\\Ziel\\x..y\\z"},
      {"...txt", "ungültiger ZIP-Pfad: ...txt"},
      {"..\\evil.txt", "ungültiger ZIP-Pfad: ..\\evil.txt"},
      {"a\\..\\..\\x", "ungültiger ZIP-Pfad: a\\..\\..\\x"},
      {"..\\Ziel\\x", "C:\\Programme\\Ziel\\x"},  // leaves and comes back: inside, as the text says
      {"..\\ZielX\\x", "ungültiger ZIP-Pfad: ..\\ZielX\\x"},
      // Roots, drives, UNC and device forms.
      {"\\readme.txt", "ungültiger ZIP-Pfad: \\readme.txt"},
      {"\\server\\share\\x", "ungültiger ZIP-Pfad: \\server\\share\\x"},
      {"\\?\\C:\\x", "ungültiger ZIP-Pfad: \\?\\C:\\x"},
      {"\\.\\pipe\\x", "ungültiger ZIP-Pfad: \\.\\pipe\\x"},
      {"C:x", "ungültiger ZIP-Pfad: C:x"},
      {"C:\\x", "ungültiger ZIP-Pfad: C:\\x"},
      {"d:\\Windows\\x.dll", "ungültiger ZIP-Pfad: d:\\Windows\\x.dll"},
      // Alternate data streams.
      {"a.txt:stream", "ungültiger ZIP-Pfad: a.txt:stream"},
      {"a.txt::$DATA", "ungültiger ZIP-Pfad: a.txt::$DATA"},
      {"dir:x\\y", "ungültiger ZIP-Pfad: dir:x\\y"},
      // Device names in any element, with any extension, any letter case.
      {"CON", "ungültiger ZIP-Pfad: CON"},
      {"nul.txt", "ungültiger ZIP-Pfad: nul.txt"},
      {"sub\\Com1.log", "ungültiger ZIP-Pfad: sub\\Com1.log"},
      {"lpt9", "ungültiger ZIP-Pfad: lpt9"},
      {"aux .txt", "ungültiger ZIP-Pfad: aux .txt"},
      {"prn\\x", "ungültiger ZIP-Pfad: prn\\x"},
      {"CONOUT$", "ungültiger ZIP-Pfad: CONOUT$"},
      {"COM\u00B9", "ungültiger ZIP-Pfad: COM\u00B9"},
      {"console.txt", "C:\\Programme\\Ziel\\console.txt"},
      {"COM10", "C:\\Programme\\Ziel\\COM10"},
      {"nul2\\lpt", "C:\\Programme\\Ziel\\nul2\\lpt"},
      // Trailing dots and blanks, which Windows drops: ".. " would climb.
      {".. \\x", "ungültiger ZIP-Pfad: .. \\x"},
      {"a\\.. \\..\\x", "ungültiger ZIP-Pfad: a\\.. \\..\\x"},
      {"name.", "ungültiger ZIP-Pfad: name."},
      {"Übersicht\\Grüße.txt", "C:\\Programme\\Ziel\\Übersicht\\Grüße.txt"},
  };
  for (const JoinCase& c : cases) {
    Result<std::string> joined = safeJoin(dest, c.name);
    EXPECT_EQ(joined.ok() ? *joined : joined.error().message(), c.expected) << c.name;
  }
}

TEST(SafeJoin, TargetsAtADriveRootAndWithOtherSpellings) {
  EXPECT_EQ(*safeJoin("D:\\", "x\\y"), "D:\\x\\y");
  EXPECT_EQ(*safeJoin("C:/Ziel/", "x"), "C:\\Ziel\\x");
  // Nothing lies above a root: ".." there stays at the root, inside the target.
  EXPECT_EQ(*safeJoin("D:\\", "..\\x"), "D:\\x");
}

std::vector<zip::Entry> entriesNamed(const std::vector<std::string>& names) {
  std::vector<zip::Entry> entries;
  for (const std::string& name : names) entries.push_back({.name = name});
  return entries;
}

TEST(CommonRoot, FindsTheOneSharedTopFolder) {
  struct Case {
    std::vector<std::string> names;
    std::string root;
  };
  const std::vector<Case> cases = {
      {{"jdk-21/", "jdk-21/bin/java.exe", "jdk-21/lib/x"}, "jdk-21/"},
      {{"jdk-21/bin/java.exe", "jdk-21\\lib\\x"}, "jdk-21/"},
      {{"/jdk-21/bin/java.exe", "jdk-21/lib/x"}, "jdk-21/"},
      {{"jdk-21/", "jdk-21/bin/java.exe", "README"}, ""},
      {{"a/", "b/"}, ""},
      {{"a/x", "A/y"}, ""},  // byte-wise
      {{}, ""},
      {{"", "/"}, ""},
      {{"//x", "r/y"}, "r/"},  // an empty first part does not fix the root
      {{"r/y", "//x"}, ""},
      {{"jdk-21"}, ""},
  };
  for (const Case& c : cases) {
    const std::vector<zip::Entry> entries = entriesNamed(c.names);
    EXPECT_EQ(commonRoot(entries), c.root) << ::testing::PrintToString(c.names);
  }
}

}  // namespace
}  // namespace torvanel::setup
