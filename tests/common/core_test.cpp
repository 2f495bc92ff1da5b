#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <type_traits>

#include "common/core/command_line.h"
#include "common/core/error.h"
#include "common/core/path.h"
#include "common/core/result.h"
#include "common/core/text.h"
#include "common/crypto/sha256.h"
#include "common/win/handles.h"

namespace torvanel {
namespace {

TEST(ErrorTest, WrapPutsContextBeforeCauseAndKeepsSystemCode) {
  const Error root("Zugriff verweigert", 5);
  const Error outer = Error::wrap("Kopieren fehlgeschlagen", Error::wrap("open C:\\x", root));
  EXPECT_EQ(outer.message(), "Kopieren fehlgeschlagen: open C:\\x: Zugriff verweigert");
  EXPECT_EQ(outer.systemCode(), 5u);
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->message(), "open C:\\x: Zugriff verweigert");
}

TEST(TextTest, Utf8AndUtf16RoundTrip) {
  const std::string text = "Größe – Ü … \xF0\x9F\x98\x80 C:\\Programme";
  EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(text)), text);
  EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);  // surrogate pair
  EXPECT_EQ(utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");        // invalid byte
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");     // overlong form
}

TEST(TextTest, AsciiCaseOnlyForAsciiLetters) {
  EXPECT_EQ(toLowerAscii("HTTPS://Ä.Example-Z@[]"), "https://Ä.example-z@[]");
  EXPECT_TRUE(equalsIgnoringAsciiCase("AppServerVERSION", "appServerVersion"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("Ä", "ä"));  // UTF-8 bytes beyond ASCII compare as they are
  EXPECT_FALSE(equalsIgnoringAsciiCase("ok", "ok "));
}

// A pointer taken from a temporary would dangle at the end of the line, so none can be taken
// without writing get().
TEST(TextTest, WideTextGivesNoPointerByImplicitConversion) {
  EXPECT_FALSE((std::is_convertible_v<WideText, const wchar_t*>));
  EXPECT_FALSE((std::is_convertible_v<WideText, LPCWSTR>));
}

TEST(TextTest, WptrIsNullForTextWithZeroCharacter) {
  EXPECT_EQ(wptr(std::string("a\0b", 3)).get(), nullptr);
  EXPECT_STREQ(wptr("Größe").get(), L"Größe");
  EXPECT_STREQ(wptr("").get(), L"");
}

TEST(CommandLineTest, QuoteArg) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", "\"\""},
      {"--quiet", "--quiet"},
      {"C:\\no-blank\\", "C:\\no-blank\\"},
      {"a\\\\b", "a\\\\b"},  // backslashes not in front of a quote stay as they are
      {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
      {"a\tb", "\"a\tb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"C:\\dir with blank\\", "\"C:\\dir with blank\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quoteArg(c.in), c.out) << c.in;
}

TEST(CommandLineTest, ElevatedParameters) {
  EXPECT_EQ(elevatedParameters({}), "--elevated");
  EXPECT_EQ(elevatedParameters({"--elevated", "--quiet"}), "--elevated --quiet");
  EXPECT_EQ(elevatedParameters({"--quiet", "--elevated", "--elevated"}), "--elevated --quiet");
  EXPECT_EQ(elevatedParameters({"a", "", "b c"}), "--elevated a \"\" \"b c\"");
  EXPECT_EQ(elevatedParameters({"--Elevated"}), "--elevated --Elevated");
}

// What the started program reads back, with Windows' own parser, from a command line made of a
// program name and `parameters` (as CreateProcess and ShellExecute put them together).
std::vector<std::string> readBack(const std::string& parameters) {
  const std::string line = "\"C:\\Program Files\\T\\prog.exe\" " + parameters;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(wptr(line).get(), &count);
  std::vector<std::string> read;
  if (argv == nullptr) return read;
  for (int i = 1; i < count; ++i) read.push_back(fromWide(argv[i]));
  ::LocalFree(argv);
  return read;
}

// Every argument comes back unchanged, whatever it holds, and none swallows the ones after it.
TEST(CommandLineTest, ArgumentsReadBackUnchangedThroughWindowsParser) {
  const std::vector<std::vector<std::string>> cases = {
      {"--install-dir", "C:\\Program Files\\T\\", "--manifest-url", "https://h/u", "--restart"},
      {"C:\\a b\\\\", "next"},
      {"C:\\no-blank\\", "next"},
      {"", "between", ""},
      {"say \"hi\"", "\"", "\"\"", "x=\"1 2\""},
      {"back\\\"slash", "back\\\\\"two", "end\\\\"},
      {"a\tb", "line\nfeed", "v\vtab"},
      {"Ümlaut ä – …", "C:\\a b\\x.jar;C:\\a b\\lib\\*"},
      {"\\\\server\\share with blank\\", "--quiet"},
  };
  for (const std::vector<std::string>& args : cases) {
    const std::string line = buildCommandLine(args);
    EXPECT_EQ(readBack(line), args) << line;
    std::vector<std::string> elevated{"--elevated"};
    elevated.insert(elevated.end(), args.begin(), args.end());
    EXPECT_EQ(readBack(elevatedParameters(args)), elevated) << elevatedParameters(args);
  }
}

TEST(PathTest, JoinAndClean) {
  EXPECT_EQ(joinPath("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(joinPath("C:\\a\\", "\\b"), "C:\\a\\b");
  EXPECT_EQ(joinPath("C:\\a", "b", "c.txt"), "C:\\a\\b\\c.txt");
  EXPECT_EQ(joinPath("", "b"), "b");

  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"}, {"C:/a//b/", "C:\\a\\b"},     {"C:\\..\\..\\x", "C:\\x"},
      {"a\\..\\..\\b", "..\\b"},          {"\\\\srv\\share\\x\\..", "\\\\srv\\share\\"}, {"", "."},
      {"C:", "C:"},                       {"C:\\", "C:\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

TEST(PathTest, ParentAndBaseName) {
  EXPECT_EQ(parentPath("C:\\a\\b.exe"), "C:\\a");
  EXPECT_EQ(parentPath("C:\\b.exe"), "C:\\");
  EXPECT_EQ(parentPath("b.exe"), ".");
  EXPECT_EQ(baseName("C:\\a\\b\\"), "b");
  EXPECT_EQ(baseName("C:\\a\\quenmora-cli-x.cmd"), "quenmora-cli-x.cmd");
}

TEST(PathTest, MatchPattern) {
  EXPECT_TRUE(matchPattern("CHANGELOG-*.md", "CHANGELOG-5.0.md"));
  EXPECT_TRUE(matchPattern("CHANGELOG-*.md", "CHANGELOG-.md"));
  EXPECT_FALSE(matchPattern("CHANGELOG-*.md", "changelog-5.0.md"));
  EXPECT_FALSE(matchPattern("CHANGELOG-*.md", "CHANGELOG-5.0.txt"));
  EXPECT_TRUE(matchPattern("*.jar", "a.b.jar"));
  EXPECT_FALSE(matchPattern("*.jar", "a.JAR"));
  EXPECT_FALSE(matchPattern("*.jar", "x.jar.bak"));
}

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(sha256Hex("").value(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 streamed;
  streamed.update("a", 1);
  streamed.update("bc", 2);
  EXPECT_EQ(streamed.finishHex().value(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Taking over the value already held must not close it: the owner would keep a dead handle,
// and a later handle of the same number would be closed behind its new owner's back.
TEST(HandleOwnerTest, ResetWithItsOwnValueKeepsTheHandleOpen) {
  win::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  event.reset(event.get());
  DWORD flags = 0;
  EXPECT_TRUE(::GetHandleInformation(event.get(), &flags)) << "error " << ::GetLastError();
  EXPECT_TRUE(::SetEvent(event.get()));
}

}  // namespace
}  // namespace torvanel
