#pragma once

#include <windows.h>

#include <array>

#include "common/win/handles.h"
#include "setup/ui/theme_colors.h"

namespace torvanel::setup::ui {

enum class ThemeFont { Body, Title, Heading, Label };

// The wizard's brushes and fonts. Brushes exist from before the window class is registered,
// fonts from just after the window exists; both go on WM_DESTROY.
class Theme {
 public:
  void createBrushes();
  void createFonts();
  void release();

  HBRUSH brush(ThemeBrush which) const;
  // Null when its creation failed: the control then keeps the system font.
  HFONT font(ThemeFont which) const;

 private:
  std::array<win::UniqueGdiObject, 4> brushes_;
  std::array<win::UniqueGdiObject, 4> fonts_;
};

HFONT createFont(int height, int weight);

// The colour answers of WM_CTLCOLOREDIT, WM_CTLCOLORBTN and WM_CTLCOLORSTATIC.
HBRUSH colorEdit(const Theme& theme, HDC dc);
HBRUSH colorButton(const Theme& theme, HDC dc);
HBRUSH colorStatic(const Theme& theme, HDC dc, const StaticColors& colors);

// Paints one of the owner-drawn push buttons.
void drawButton(const DRAWITEMSTRUCT* item);

}  // namespace torvanel::setup::ui
