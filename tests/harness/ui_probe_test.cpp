/*
 * Drives real message boxes, shown by the msgbox.exe test program, and checks the probe functions
 * and the uiprobe.exe command line against them. Each case starts a box with a fixed multi-line
 * text and waits for it by caption and process id. It then compares what the probe reads with what
 * was asked for and answers the box. The test expects msgbox.exe to exit with the id of the button
 * that was pressed. The uiprobe case keeps one OK/Cancel box open through several commands and
 * answers it last, so every earlier command has a live box to find.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <torvanel/test_config.h>

#include "common/core/path.h"
#include "tests/harness/process.h"
#include "tests/harness/ui_probe.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

// The text holds CR LF breaks, an empty line, backslashes and non-ASCII letters and quotes, so
// reading it back tests both line handling and the UTF-8 round trip; the box must return it byte
// for byte.
const std::string kText = "Programmkomponente fehlt:\r\nC:\\Programme\\Prüfung\\lib\\rhino.jar\r\n\r\n„Bitte“ – äöüß";

// Passes caption, text and the MB_ flags, written as a decimal string, to msgbox.exe and leaves
// the box open; the caller owns the process and must answer the box or wait for it.
std::unique_ptr<RunningProcess> showBox(const std::string& caption, UINT flags) {
  auto process = std::make_unique<RunningProcess>(
      programCall(joinPath(kTestBinDir, "msgbox.exe"), {caption, kText, std::to_string(flags)}, false));
  EXPECT_TRUE(process->started());
  return process;
}

// One parameter set: the flags for the box, the button ids it must show in order, and the id to
// answer with, which is also the exit code expected.
struct Answer {
  const char* name;
  UINT flags;
  std::vector<int> buttons;
  int answer;
  bool byControl;  // clicks the button control instead of answering the box
};

class MessageBoxProbeTest : public ::testing::TestWithParam<Answer> {};

TEST_P(MessageBoxProbeTest, FindsReadsAndAnswersARealMessageBox) {
  const std::string caption = std::string("Torvanel Prüfung ") + GetParam().name;
  auto process = showBox(caption, GetParam().flags);
  const auto box = waitForMessageBox(caption, 20s, process->pid());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->pid, process->pid());
  EXPECT_EQ(box->caption, caption);
  EXPECT_EQ(box->text, kText);
  EXPECT_EQ(box->buttons, GetParam().buttons);
  // Another process's box and another caption do not count.
  EXPECT_TRUE(noMessageBoxWithin(caption, 100ms, ::GetCurrentProcessId()));
  // A trailing space makes the caption differ, so only an exact caption may match.
  EXPECT_TRUE(noMessageBoxWithin(caption + " ", 100ms));

  if (GetParam().byControl) {
    // Message box buttons carry the id they return as control id, so GetDlgItem finds the button
    // by the answer; findChild must reach the same handle by class and visible text.
    const HWND button = ::GetDlgItem(box->window, GetParam().answer);
    ASSERT_EQ(findChild(box->window, "Button", windowText(button)), button);
    ASSERT_TRUE(clickControl(button));
  } else {
    ASSERT_TRUE(pressButton(box->window, GetParam().answer));
  }
  // The yes/no cases answer IDNO, not the first button, so the exit code shows that the chosen
  // button reached the box.
  EXPECT_EQ(process->wait(10s), static_cast<DWORD>(GetParam().answer));
}

INSTANTIATE_TEST_SUITE_P(Buttons, MessageBoxProbeTest,
                         ::testing::Values(Answer{"OK", MB_OK | MB_ICONERROR, {IDOK}, IDOK, false},
                                           Answer{"JaNein", MB_YESNO | MB_ICONQUESTION, {IDYES, IDNO}, IDNO, false},
                                           Answer{"Klick", MB_YESNO | MB_ICONWARNING, {IDYES, IDNO}, IDNO, true}),
                         [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

TEST(UiProbeProgramTest, ListsWaitsAndPresses) {
  const std::string caption = "Torvanel Prüfung – uiprobe";
  const std::string uiprobe = joinPath(kTestBinDir, "uiprobe.exe");
  auto process = showBox(caption, MB_OKCANCEL);
  // The box must be up before any uiprobe command runs, or the list and texts checks would race
  // against its creation.
  ASSERT_TRUE(waitForMessageBox(caption, 20s, process->pid()));

  const ProcessResult list = runProcess(programCall(uiprobe, {"list"}), 20s);
  EXPECT_EQ(list.exitCode, 0u);
  // #32770 is the dialog class of a message box; each line holds class, caption, pid and
  // visibility, separated by tabs.
  EXPECT_NE(list.standardOutput.find("#32770\t" + caption + "\t" + std::to_string(process->pid()) + "\tvisible\n"),
            std::string::npos)
      << list.standardOutput;

  const ProcessResult missing =
      runProcess(programCall(uiprobe, {"wait", "--caption", caption + "!", "--timeout", "200"}), 20s);
  // A caption that differs only by a trailing "!" must not match: the 200 ms timeout runs out,
  // giving exit code 1 and no output.
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_EQ(missing.standardOutput, "");

  // The box's texts, one control a line with its line breaks escaped, and where it is on screen.
  const ProcessResult texts =
      runProcess(programCall(uiprobe, {"texts", "--class", "#32770", "--pid", std::to_string(process->pid())}), 20s);
  EXPECT_EQ(texts.exitCode, 0u);
  // Each backslash of the output is doubled again in this literal: the output has a
  // backslash-r-backslash-n pair for each CR LF and two backslashes for each path separator.
  EXPECT_NE(texts.standardOutput.find(
                "Static\tProgrammkomponente fehlt:\\r\\nC:\\\\Programme\\\\Prüfung\\\\lib\\\\rhino.jar\\r\\n\\r\\n„Bitte“ – äöüß\n"),
            std::string::npos)
      << texts.standardOutput;
  EXPECT_NE(texts.standardOutput.find("Button\tOK\n"), std::string::npos) << texts.standardOutput;
  // Looked up again for its window handle, which the earlier wait only checked for.
  const auto box = waitForMessageBox(caption, 5s, process->pid());
  ASSERT_TRUE(box);
  RECT r{};
  ASSERT_TRUE(::GetWindowRect(box->window, &r));
  const ProcessResult rect = runProcess(programCall(uiprobe, {"rect", "--caption", caption}), 20s);
  EXPECT_EQ(rect.exitCode, 0u);
  // uiprobe prints width and height, not right and bottom: a rect from 100,50 to 400,200 gives
  // "100 50 300 150".
  EXPECT_EQ(rect.standardOutput, std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                                     std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + "\n");
  EXPECT_EQ(runProcess(programCall(uiprobe, {"texts", "--class", "NoSuchClass", "--timeout", "200"}), 20s).exitCode, 1u);
  EXPECT_EQ(runProcess(programCall(uiprobe, {"rect", "--caption", caption + "!", "--timeout", "200"}), 20s).exitCode, 1u);

  // --press 2 answers with IDCANCEL; wait prints the text unescaped and without a newline, so it
  // equals kText exactly.
  const ProcessResult found = runProcess(programCall(uiprobe, {"wait", "--caption", caption, "--timeout", "5000", "--press", "2"}), 20s);
  EXPECT_EQ(found.exitCode, 0u);
  EXPECT_EQ(found.standardOutput, kText);
  EXPECT_EQ(process->wait(10s), static_cast<DWORD>(IDCANCEL));
}

}  // namespace
}  // namespace torvanel::testing
