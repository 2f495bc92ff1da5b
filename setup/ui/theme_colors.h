#pragma once

#include <cstdint>
#include <optional>

namespace torvanel::setup::ui {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A Windows colour reference, 0x00BBGGRR.
constexpr std::uint32_t colorRef(Rgb c) { return c.r | (c.g << 8) | (static_cast<std::uint32_t>(c.b) << 16); }

namespace palette {
inline constexpr Rgb kWindowBackground{248, 249, 253};
inline constexpr Rgb kAccent{123, 83, 224};
inline constexpr Rgb kSidebar{23, 20, 38};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kProgressTrack{226, 225, 239};
inline constexpr Rgb kSideAccentText{181, 153, 246};
inline constexpr Rgb kSideMutedText{148, 141, 167};
inline constexpr Rgb kTitleText{40, 33, 56};
inline constexpr Rgb kCaptionText{117, 82, 190};
inline constexpr Rgb kBodyText{66, 62, 78};
inline constexpr Rgb kFieldText{40, 34, 55};
inline constexpr Rgb kButtonText{47, 41, 65};
}  // namespace palette

// The four solid brushes, in the order they are created.
enum class ThemeBrush { WindowBackground, Accent, Sidebar, White };

struct ButtonColors {
  Rgb fill, border, text;
  friend bool operator==(const ButtonColors&, const ButtonColors&) = default;
};

// Fill, border and text of an owner-drawn button (ids 1001 to 1004) in the given state.
// Focus plays no part: a focused button looks like any other.
ButtonColors buttonColors(int controlId, bool pressed, bool disabled);

// Which static (or check box, or read-only edit) asks for its colours.
enum class StaticRole {
  TopBar,
  SidePanel,
  SideCaption,
  BrandLabel,
  VersionLabel,
  StepLabel,
  Title,
  Subtitle,
  DirectoryCaption,
  Other,
};

struct StaticColors {
  ThemeBrush brush;
  std::optional<Rgb> text;  // none: the text colour is left as it is
};

// The colour answer for a static. `step` is the step label's page (0..3); `page` the page shown.
StaticColors staticColors(StaticRole role, int step, int page);

}  // namespace torvanel::setup::ui
