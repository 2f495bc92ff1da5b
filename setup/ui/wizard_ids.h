#pragma once

namespace torvanel::setup::ui {

// Control ids of the wizard window; every other control has id 0.
inline constexpr int kIdBack = 1001;
inline constexpr int kIdNext = 1002;
inline constexpr int kIdCancel = 1003;
inline constexpr int kIdBrowse = 1004;
inline constexpr int kIdDesktopShortcut = 1005;
inline constexpr int kIdStartProduct = 1006;

// Pages, in the order the step list names them.
inline constexpr int kPageWelcome = 0;
inline constexpr int kPageSettings = 1;
inline constexpr int kPageProgress = 2;
inline constexpr int kPageFinish = 3;

}  // namespace torvanel::setup::ui
