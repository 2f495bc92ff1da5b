/*
 * Creates the wizard's shared brushes and fonts, hands them out, and uses them to answer the
 * colour and owner-draw messages. Theme keeps four brushes and four fonts in arrays indexed by the
 * ThemeBrush and ThemeFont values, so creation order must follow the enum order. drawButton does
 * not use the shared brushes: for each paint it makes its own short-lived brush and pen from the
 * colours buttonColors chooses.
 */
#include "setup/ui/theme.h"

#include <string>

namespace torvanel::setup::ui {
namespace {

// Selects a GDI object into a device context for one scope and puts the previous one back.
class SelectedObject {
 public:
  // previous_ holds what SelectObject returned, which is null or HGDI_ERROR on failure; the
  // destructor restores only a real previous object.
  SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
  ~SelectedObject() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
  }
  SelectedObject(const SelectedObject&) = delete;
  SelectedObject& operator=(const SelectedObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

COLORREF ref(Rgb c) { return colorRef(c); }

}  // namespace

HFONT createFont(int height, int weight) {
  return ::CreateFontW(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Segoe UI");
}

void Theme::createBrushes() {
  const Rgb colors[] = {palette::kWindowBackground, palette::kAccent, palette::kSidebar, palette::kWhite};
  for (std::size_t i = 0; i < brushes_.size(); ++i) brushes_[i].reset(::CreateSolidBrush(ref(colors[i])));
}

void Theme::createFonts() {
  // Negative heights ask GDI for the character height rather than the cell height; the order is
  // Body, Title, Heading, Label.
  fonts_[0].reset(createFont(-17, 400));
  fonts_[1].reset(createFont(-30, 700));
  fonts_[2].reset(createFont(-25, 650));
  fonts_[3].reset(createFont(-15, 550));
}

void Theme::release() {
  for (auto& font : fonts_) font.reset();
  for (auto& brush : brushes_) brush.reset();
}

HBRUSH Theme::brush(ThemeBrush which) const {
  return static_cast<HBRUSH>(brushes_[static_cast<std::size_t>(which)].get());
}

HFONT Theme::font(ThemeFont which) const { return static_cast<HFONT>(fonts_[static_cast<std::size_t>(which)].get()); }

HBRUSH colorEdit(const Theme& theme, HDC dc) {
  ::SetTextColor(dc, ref(palette::kFieldText));
  return theme.brush(ThemeBrush::White);
}

HBRUSH colorButton(const Theme& theme, HDC dc) {
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ref(palette::kButtonText));
  return theme.brush(ThemeBrush::WindowBackground);
}

HBRUSH colorStatic(const Theme& theme, HDC dc, const StaticColors& colors) {
  ::SetBkMode(dc, TRANSPARENT);
  if (colors.text) ::SetTextColor(dc, ref(*colors.text));
  return theme.brush(colors.brush);
}

void drawButton(const DRAWITEMSTRUCT* item) {
  if (item == nullptr || item->hDC == nullptr) return;
  const ButtonColors colors = buttonColors(static_cast<int>(item->CtlID), (item->itemState & ODS_SELECTED) != 0,
                                           (item->itemState & ODS_DISABLED) != 0);
  const HDC dc = item->hDC;
  const RECT& r = item->rcItem;
  {
    win::UniqueGdiObject fill(::CreateSolidBrush(ref(colors.fill)));
    win::UniqueGdiObject border(::CreatePen(PS_SOLID, 1, ref(colors.border)));
    SelectedObject brush(dc, fill.get());
    SelectedObject pen(dc, border.get());
    ::RoundRect(dc, r.left, r.top, r.right, r.bottom, 14, 14);
  }
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, ref(colors.text));
  const int length = ::GetWindowTextLengthW(item->hwndItem);
  // One extra character leaves room for the terminator GetWindowTextW writes; `copied` then limits
  // DrawTextW to what was actually read, zero for an empty caption.
  std::wstring caption(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = length > 0 ? ::GetWindowTextW(item->hwndItem, caption.data(), length + 1) : 0;
  RECT textRect = r;
  ::DrawTextW(dc, caption.c_str(), copied, &textRect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

}  // namespace torvanel::setup::ui
