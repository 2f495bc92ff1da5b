/*
 * Maps control ids and static roles to colours. buttonColors builds a button's colours in stages,
 * and later rules overwrite earlier ones. staticColors picks a brush and an optional text colour
 * for each role.
 */
#include "setup/ui/theme_colors.h"

#include "setup/ui/wizard_ids.h"

namespace torvanel::setup::ui {

ButtonColors buttonColors(int controlId, bool pressed, bool disabled) {
  // An id other than 1001 to 1004 keeps all-zero colours unless it is pressed or disabled.
  ButtonColors c{{}, {}, {}};
  if (controlId == kIdNext) {
    c.fill = pressed ? Rgb{100, 65, 196} : palette::kAccent;
    c.border = c.fill;
    c.text = palette::kWhite;
  }
  if (controlId == kIdBack || controlId == kIdCancel) c = {{246, 245, 251}, {217, 211, 231}, {55, 48, 72}};
  if (controlId == kIdBrowse) c = {{237, 230, 251}, {182, 164, 227}, {89, 56, 165}};
  // Pressed recolours only the fill of non-Next buttons; disabled then replaces all three colours,
  // pressed or not.
  if (pressed && controlId != kIdNext) c.fill = {228, 219, 244};
  if (disabled) c = {{235, 235, 242}, {227, 226, 234}, {160, 157, 169}};
  return c;
}

StaticColors staticColors(StaticRole role, int step, int page) {
  switch (role) {
    case StaticRole::TopBar:
      return {ThemeBrush::Accent, std::nullopt};
    case StaticRole::BrandLabel:
      return {ThemeBrush::Sidebar, palette::kWhite};
    case StaticRole::StepLabel:
      // Only the step label of the page on show is white; the others are muted.
      return {ThemeBrush::Sidebar, step == page ? palette::kWhite : palette::kSideMutedText};
    case StaticRole::SideCaption:
    case StaticRole::VersionLabel:
      return {ThemeBrush::Sidebar, palette::kSideAccentText};
    case StaticRole::SidePanel:
      return {ThemeBrush::Sidebar, palette::kSideMutedText};
    case StaticRole::Title:
      return {ThemeBrush::WindowBackground, palette::kTitleText};
    case StaticRole::Subtitle:
    case StaticRole::DirectoryCaption:
      return {ThemeBrush::WindowBackground, palette::kCaptionText};
    case StaticRole::Other:
      break;
  }
  return {ThemeBrush::WindowBackground, palette::kBodyText};
}

}  // namespace torvanel::setup::ui
