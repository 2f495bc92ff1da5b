/*
 * Tests the install folder text rules. cleanInstallDir turns full drive or UNC paths into
 * backslash form with "." and ".." resolved and no trailing separator; it refuses relative texts,
 * roots, device paths, reserved characters, trailing dots or spaces and device names.
 * siblingFolder names a folder beside the install folder. absoluteInstallDir resolves relative
 * texts against the process's current folder and rejects unusable ones with the settings page
 * text. The fixture moves the current folder into a fresh temporary folder and puts the old one
 * back, so results do not depend on where the runner started.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/core/text.h"
#include "setup/install/install_dir.h"
#include "setup/install/install_folder.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::setup {
namespace {

// Each case pairs an input with its expected cleaned text, or with nullopt where the text must be
// refused.
TEST(InstallDirTest, FullPathsAreCleanedOthersRefused) {
  const struct {
    std::string_view in;
    std::optional<std::string_view> out;
  } cases[] = {
      {"C:\\Program Files\\Torvanel Development Tool", "C:\\Program Files\\Torvanel Development Tool"},
      {"C:/Tools/Torvanel", "C:\\Tools\\Torvanel"},
      {"d:\\Tools\\\\Torvanel\\", "d:\\Tools\\Torvanel"},
      {"C:\\Tools\\.\\alt\\..\\Torvanel/", "C:\\Tools\\Torvanel"},
      {"\\\\server\\share\\Tools", "\\\\server\\share\\Tools"},
      {"//server/share/Tools/", "\\\\server\\share\\Tools"},
      {"C:\\Werkzeuge\\Ärger", "C:\\Werkzeuge\\Ärger"},
      // Not full: the current folder decides.
      {"Tools\\Torvanel", std::nullopt},
      {"C:Tools", std::nullopt},
      {"\\Tools", std::nullopt},
      {"/Tools", std::nullopt},
      {"", std::nullopt},
      // Roots: there is no sibling folder beside them.
      {"C:\\", std::nullopt},
      {"C:/", std::nullopt},
      {"C:\\Tools\\..\\..", std::nullopt},
      {"\\\\server\\share", std::nullopt},
      {"\\\\server\\share\\", std::nullopt},
      {"\\\\server", std::nullopt},
      // Device paths and names Windows does not keep as written.
      {"\\\\?\\C:\\Tools", std::nullopt},
      {"\\\\.\\C:\\Tools", std::nullopt},
      {"C:\\Tools\\a:b", std::nullopt},
      {"C:\\Tools\\*", std::nullopt},
      {"C:\\Tools\\wer?", std::nullopt},
      {"C:\\Tools\\\"x\"", std::nullopt},
      {"C:\\Tools\\a<b>", std::nullopt},
      {"C:\\Tools\\a|b", std::nullopt},
      {"C:\\Tools\\Torvanel.", std::nullopt},
      {"C:\\Tools\\Torvanel \\x", std::nullopt},
      {"C:\\Tools\\NUL", std::nullopt},
      {"C:\\Tools\\con.txt", std::nullopt},
      {"C:\\Tools\\com1\\x", std::nullopt},
      {"C:\\Tools\\LPT9", std::nullopt},
      {"C:\\Tools\\a\tb", std::nullopt},
  };
  // Presence is compared first, so a wrongly kept or wrongly refused text is reported with its
  // input; the texts themselves are compared only when both sides hold one.
  for (const auto& c : cases) {
    const std::optional<std::string> clean = cleanInstallDir(c.in);
    EXPECT_EQ(clean.has_value(), c.out.has_value()) << c.in;
    if (clean && c.out) {
      EXPECT_EQ(*clean, *c.out) << c.in;
    }
  }
  // Names that only begin like a device are ordinary folders.
  for (std::string_view kept : {"C:\\Tools\\CONSOLE", "C:\\Tools\\com10", "C:\\Tools\\Nullpunkt", "C:\\Tools\\LPT"}) {
    // These are already in clean form, so the expected result is the input unchanged.
    EXPECT_EQ(cleanInstallDir(kept), std::string(kept));
  }
}

// The tag and number go after a dot on the last component, and the parent is kept: "T" with "alt"
// and 7 gives "T.alt-7". UNC paths work the same way.
TEST(InstallDirTest, SiblingFoldersShareTheParent) {
  EXPECT_EQ(siblingFolder("C:\\Program Files\\Torvanel Development Tool", "neu", 42),
            "C:\\Program Files\\Torvanel Development Tool.neu-42");
  EXPECT_EQ(siblingFolder("\\\\server\\share\\T", "alt", 7), "\\\\server\\share\\T.alt-7");
}

// The system makes relative texts absolute against the current folder of the process.
class AbsoluteInstallDirTest : public ::testing::Test {
 protected:
  // The runner's folder is saved first, so TearDown can restore it; the ASSERT ends SetUp if the
  // switch fails, so no case runs against the wrong folder.
  void SetUp() override {
    wchar_t previous[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, previous);
    previous_ = previous;
    ASSERT_TRUE(::SetCurrentDirectoryW(toWide(here_.path()).c_str()));
  }
  // Restoring the folder keeps later tests in the same process independent of this fixture.
  void TearDown() override { ::SetCurrentDirectoryW(previous_.c_str()); }

  // The folder that every relative text in these tests resolves against.
  testing::TempDir here_{"torvanel-cwd-"};
  std::wstring previous_;
};

// ("/x" is left out: Wine takes a leading "/" for its Unix root, Windows for the current drive.)
TEST_F(AbsoluteInstallDirTest, RelativeTextsBecomeCleanFullPaths) {
  // The drive letter and colon of the temporary folder, such as "C:". "\\Torvanel" resolves
  // against this drive's root, and "C:Torvanel" resolves against the current folder because that
  // drive is the current one.
  const std::string drive = here_.path().substr(0, 2);
  const struct {
    std::string in, out;
  } cases[] = {
      {"Programme\\Torvanel", here_ / "Programme\\Torvanel"},
      {"Programme/Torvanel/", here_ / "Programme\\Torvanel"},
      {".\\a\\..\\Torvanel", here_ / "Torvanel"},
      {"\\Torvanel Development Tool", drive + "\\Torvanel Development Tool"},
      {drive + "Torvanel", here_ / "Torvanel"},
      {"C:/Program Files//Torvanel Development Tool", "C:\\Program Files\\Torvanel Development Tool"},
  };
  // ASSERT rather than EXPECT, because *absolute has no value to compare once the result holds an
  // error.
  for (const auto& c : cases) {
    const Result<std::string> absolute = absoluteInstallDir(c.in);
    ASSERT_TRUE(absolute.ok()) << c.in << ": " << absolute.error().message();
    EXPECT_EQ(*absolute, c.out) << c.in;
  }
}

TEST_F(AbsoluteInstallDirTest, TextsWithoutAFolderGetTheSettingsPageMessage) {
  // Forty "..\\" steps climb above any drive root, so the resolved text is the root itself, which
  // has no sibling and is refused.
  std::string up;
  for (int i = 0; i < 40; ++i) up += "..\\";
  for (const std::string& text : {up, std::string("C:\\"), std::string("Ordner:Strom"), std::string("NUL")}) {
    const Result<std::string> absolute = absoluteInstallDir(text);
    ASSERT_FALSE(absolute.ok()) << text << " -> " << *absolute;
    // The error must be exactly the text the settings page shows for that input.
    EXPECT_EQ(absolute.error().message(), invalidInstallDirText(text));
  }
  // Pins the wording once, for one input, so any change to the message shows up here.
  EXPECT_EQ(invalidInstallDirText("C:\\"),
            "Der Installationsordner „C:\\“ kann nicht verwendet werden. Bitte einen vollständigen Ordnerpfad "
            "angeben, zum Beispiel „C:\\Program Files\\Torvanel Development Tool“.");
}

}  // namespace
}  // namespace torvanel::setup
