// The fonts of the wizard's controls, read in the process that made them: Wine does not answer
// WM_GETFONT sent from another process.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/core/text.h"
#include "setup/ui/wizard_window.h"
#include "tests/harness/ui_probe.h"
#include "tests/setup/wizard_fixture.h"

namespace torvanel::testing {
namespace {

struct ExpectedFont {
  int height;
  int weight;
};

// A negative height requests a character height in pixels; a weight of 400 is normal and 700 is
// bold.
constexpr ExpectedFont kBody{-17, 400};
constexpr ExpectedFont kTitleFont{-30, 700};
constexpr ExpectedFont kHeading{-25, 650};
constexpr ExpectedFont kLabelFont{-15, 550};

// Every control not listed here gets the body font, including controls skipped in the test.
ExpectedFont expectedFont(int control) {
  switch (control) {
    case kTitle:
      return kTitleFont;
    case kBrand:
    case kWelcomeHeading:
    case kSettingsHeading:
    case kProgressHeading:
    case kFinishHeading:
      return kHeading;
    case kSideCaption:
    case kVersionLabel:
    case kSubtitle:
    case kDirectoryCaption:
      return kLabelFont;
    default:
      return kBody;
  }
}

TEST(WizardFontsTest, EveryControlCarriesTheFontOfTheTable) {
  // The window is created in this test process, so WM_GETFONT below is answered by a window that
  // this process owns.
  ASSERT_TRUE(setup::ui::createUI().ok());
  const HWND window = setup::ui::wizardWindow();
  ASSERT_NE(window, nullptr);
  std::vector<HWND> children;
  for (const WindowInfo& child : childWindows(window)) {
    if (::GetParent(child.window) == window) children.push_back(child.window);
  }
  // Index i stands for a WizardControl only if the count matches and the children come in the
  // enum's order.
  ASSERT_EQ(children.size(), static_cast<std::size_t>(kWizardControlCount));

  std::map<int, HFONT> fontOfHeight;
  for (int i = 0; i < kWizardControlCount; ++i) {
    SCOPED_TRACE("control " + std::to_string(i) + " (" + windowClass(children[i]) + ")");
    // An icon and an etched rule show no text: the static control keeps no font for them.
    if (i == kHeaderIcon || i == kUpperRule || i == kLowerRule) continue;
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(children[i], WM_GETFONT, 0, 0));
    // A null HFONT means the control draws with the system font.
    ASSERT_NE(font, nullptr) << "the system font";
    LOGFONTW logFont{};
    // GetObjectW returns the number of bytes it wrote; anything short of a full LOGFONTW fails
    // here.
    ASSERT_EQ(::GetObjectW(font, sizeof logFont, &logFont), static_cast<int>(sizeof logFont));
    const ExpectedFont expected = expectedFont(i);
    EXPECT_EQ(logFont.lfHeight, expected.height);
    EXPECT_EQ(logFont.lfWeight, expected.weight);
    EXPECT_EQ(fromWide(logFont.lfFaceName), "Segoe UI");
    EXPECT_EQ(logFont.lfWidth, 0);
    EXPECT_EQ(logFont.lfEscapement, 0);
    EXPECT_EQ(logFont.lfOrientation, 0);
    EXPECT_FALSE(logFont.lfItalic);
    EXPECT_FALSE(logFont.lfUnderline);
    EXPECT_FALSE(logFont.lfStrikeOut);
    EXPECT_EQ(logFont.lfCharSet, DEFAULT_CHARSET);
    EXPECT_EQ(logFont.lfOutPrecision, OUT_DEFAULT_PRECIS);
    EXPECT_EQ(logFont.lfClipPrecision, CLIP_DEFAULT_PRECIS);
    EXPECT_EQ(logFont.lfQuality, DEFAULT_QUALITY);
    EXPECT_EQ(logFont.lfPitchAndFamily, DEFAULT_PITCH | FF_DONTCARE);
    // One font object per size, shared by its controls.
    auto [known, added] = fontOfHeight.emplace(expected.height, font);
    // emplace keeps the first handle seen for each height, so every later control of that height
    // must carry the same HFONT.
    if (!added) {
      EXPECT_EQ(known->second, font);
    }
  }
  // The table uses four heights, -17, -30, -25 and -15, so exactly four shared font objects are
  // expected.
  EXPECT_EQ(fontOfHeight.size(), 4u);
  ::DestroyWindow(window);
}

}  // namespace
}  // namespace torvanel::testing
