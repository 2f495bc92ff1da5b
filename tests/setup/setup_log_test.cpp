#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "setup/install/install_progress.h"
#include "setup/install/setup_log.h"
#include "tests/harness/temp_dir.h"
#include "tests/setup/download_test_support.h"

namespace torvanel::setup {
namespace {

using testing::fileExists;
using testing::readFile;

bool runsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Points the setup log at a temporary folder of the test's choice for one test, as the setup's
// environment would.
class SetupLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name : {L"TMP", L"TEMP"}) {
      wchar_t value[32768];
      const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
      saved_.push_back(length > 0 ? std::optional<std::wstring>(value) : std::nullopt);
    }
  }
  void TearDown() override {
    ::SetEnvironmentVariableW(L"TMP", saved_[0] ? saved_[0]->c_str() : nullptr);
    ::SetEnvironmentVariableW(L"TEMP", saved_[1] ? saved_[1]->c_str() : nullptr);
    // The log path keeps pointing into this test's folder, which goes now: later lines of
    // other tests are dropped rather than written anywhere.
  }
  static void useTemporaryFolder(const std::string& dir) {
    ::SetEnvironmentVariableW(L"TMP", toWide(dir).c_str());
    ::SetEnvironmentVariableW(L"TEMP", toWide(dir).c_str());
    initSetupLog();
  }

  testing::TempDir dir_{"torvanel-setup-log-"};
  const std::string logPath_ = dir_ / "TorvanelDevelopmentTool-Setup-5.1.7.log";
  std::vector<std::optional<std::wstring>> saved_;
};

TEST_F(SetupLogTest, LinesAreAppendedInUtf8WithTheirTime) {
  useTemporaryFolder(dir_.path());
  EXPECT_EQ(setupLogPath(), logPath_);
  appendSetupLog("Benötigte Komponenten werden heruntergeladen…");
  appendSetupLog("zweite Zeile");
  const std::string log = readFile(logPath_);
  // "YYYY-MM-DD HH:MM:SS.mmm " before each text.
  ASSERT_EQ(log.size(), 2 * 24 + std::string("Benötigte Komponenten werden heruntergeladen…\r\nzweite Zeile\r\n").size());
  EXPECT_EQ(log.substr(24, log.find("\r\n") + 2 - 24), "Benötigte Komponenten werden heruntergeladen…\r\n");
  EXPECT_TRUE(log.ends_with(" zweite Zeile\r\n"));
}

TEST_F(SetupLogTest, UnwritableLogLosesItsLinesAndNothingElse) {
  // The temporary folder does not exist.
  useTemporaryFolder(dir_ / "fehlt");
  appendSetupLog("verloren");
  EXPECT_FALSE(fileExists(dir_ / "fehlt"));

  // The log is held open by another program that shares nothing: that line is lost, the next
  // one lands once the file is free again.
  useTemporaryFolder(dir_.path());
  testing::writeFile(logPath_, "");
  {
    win::UniqueFile held(::CreateFileW(toWide(logPath_).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    appendSetupLog("gesperrt");
  }
  appendSetupLog("wieder frei");
  const std::string log = readFile(logPath_);
  EXPECT_EQ(log.find("gesperrt"), std::string::npos);
  EXPECT_TRUE(log.ends_with(" wieder frei\r\n")) << log;
}

TEST_F(SetupLogTest, WithoutATemporaryFolderNothingIsLogged) {
  // Longer than any path Windows hands out as the temporary folder: it names none.
  const std::string tooLong = dir_ / std::string(300, 't');
  useTemporaryFolder(tooLong);
  EXPECT_EQ(setupLogPath(), "");
  const std::string here = dir_ / "hier";
  ASSERT_TRUE(win::createDirectories(here).ok());
  wchar_t previous[MAX_PATH + 1] = {};
  ::GetCurrentDirectoryW(MAX_PATH + 1, previous);
  ASSERT_TRUE(::SetCurrentDirectoryW(toWide(here).c_str()));
  appendSetupLog("nirgends");
  ::SetCurrentDirectoryW(previous);
  EXPECT_FALSE(fileExists(here + "\\TorvanelDevelopmentTool-Setup-5.1.7.log"));
}

TEST_F(SetupLogTest, LinkAtTheLogsNameIsNotFollowed) {
  useTemporaryFolder(dir_.path());
  const std::string elsewhere = dir_ / "anderswo.txt";
  testing::writeFile(elsewhere, "unberührt");
  if (!::CreateSymbolicLinkW(toWide(logPath_).c_str(), toWide(elsewhere).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    GTEST_SKIP() << "no symbolic link can be made here: " << ::GetLastError();
  }
  appendSetupLog("darf nicht ankommen");
  if (runsUnderWine() && readFile(elsewhere) != "unberührt") {
    GTEST_SKIP() << "Wine 8 follows a link even when it is opened with FILE_FLAG_OPEN_REPARSE_POINT";
  }
  EXPECT_EQ(readFile(elsewhere), "unberührt");
}

TEST_F(SetupLogTest, ProgressPercentIsClampedToTheBar) {
  useTemporaryFolder(dir_.path());
  const struct {
    int given, stored;
  } cases[] = {{-5, 0}, {0, 0}, {57, 57}, {100, 100}, {250, 100}};
  for (const auto& c : cases) {
    const Recorded run = recordProgress([&] {
      setInstallProgress("Schritt", c.given);
      return Status();
    });
    EXPECT_EQ(run.finalPercent, c.stored) << c.given;
    ASSERT_FALSE(run.reports.empty()) << c.given;
    EXPECT_EQ(run.reports.back().percent, c.stored) << c.given;
  }
  // Every report went into the log as well.
  EXPECT_NE(readFile(logPath_).find(" Schritt\r\n"), std::string::npos);
}

}  // namespace
}  // namespace torvanel::setup
