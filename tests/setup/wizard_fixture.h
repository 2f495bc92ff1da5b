#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <cstdint>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {

// The wizard's controls in the order the window creates them.
enum WizardControl {
  kSidePanel, kSideCaption, kBrand, kStep1, kStep2, kStep3, kStep4, kVersionLabel, kTopBar, kHeaderIcon, kTitle,
  kSubtitle, kUpperRule, kWelcomeHeading, kWelcomeText, kSettingsHeading, kDirectoryCaption, kDirectoryField,
  kBrowse, kDesktopShortcut, kSettingsNote, kProgressHeading, kStatusLine, kProgressBar, kLogBox, kFinishHeading,
  kFinishText, kStartProduct, kLowerRule, kBack, kCancel, kNext, kWizardControlCount
};

// One child control as another process sees it.
struct ControlView {
  HWND window = nullptr;
  std::string className;
  int id = 0;
  std::string text;
  bool visible = false;
  bool enabled = false;
  RECT rect{};  // client coordinates of the wizard window
  LONG style = 0;
  LONG exStyle = 0;
};

// The wizard's client area as the screen shows it, captured from the screen's device context.
class ClientPixels {
 public:
  struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
  };
  static std::optional<ClientPixels> capture(HWND window);
  Rgb at(int x, int y) const;
  // How many pixels of the rectangle (client coordinates) have exactly this colour.
  int count(const RECT& rect, Rgb colour) const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<std::uint32_t> pixels_;  // 0x00RRGGBB, top row first
};
std::ostream& operator<<(std::ostream& out, const ClientPixels::Rgb& c);

inline constexpr char kSetupCaption[] = "Torvanel Development Tool Setup";

// The real setup program under Wine with its own TEMP, ProgramData and PUBLIC, read and driven
// through the UI probe.
class WizardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static std::string setupProgram();
  // Starts the setup and waits for its window. `changes` replace or remove variables of the
  // setup's environment; `workingDirectory` empty: the test's own.
  void startSetup(const std::map<std::string, std::optional<std::string>>& changes = {},
                  const std::string& workingDirectory = {});
  std::vector<ControlView> controls() const;
  ControlView view(WizardControl which) const;
  HWND control(WizardControl which) const;
  void click(WizardControl which) const;
  // Sets the directory field's text as typing would.
  void typeDirectory(const std::string& text) const;
  // Waits until the control shows the text and is visible.
  bool waitForVisibleText(WizardControl which, std::string_view text, std::chrono::milliseconds timeout) const;
  // Waits for the end of the setup process; nullopt when it still runs.
  std::optional<DWORD> waitForExit(std::chrono::milliseconds timeout);
  std::string setupLogPath() const { return tempDir_ + "\\TorvanelDevelopmentTool-Setup-5.1.7.log"; }

  TempDir root_{"torvanel-wizard-"};
  const std::string installDir_ = root_ / "Programme\\Torvanel Development Tool";
  const std::string tempDir_ = root_ / "Temp";
  const std::string programData_ = root_ / "ProgramData";
  const std::string public_ = root_ / "Public";
  const std::string localAppData_ = root_ / "LocalAppData";
  std::unique_ptr<RunningProcess> setup_;
  HWND window_ = nullptr;
};

}  // namespace torvanel::testing
