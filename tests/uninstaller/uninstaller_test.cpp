#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/standin.h"
#include "tests/harness/ui_probe.h"
#include "tests/uninstaller/uninstaller_fixture.h"
#include "torvanel/test_config.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPort = 32191;
constexpr char kCaption[] = "Torvanel Development Tool";
constexpr char kDataCaption[] = "Benutzerdaten";
constexpr char kConfirmText[] = "Torvanel Development Tool wirklich deinstallieren?";
constexpr char kDataText[] =
    "Sollen auch alle lokalen Entwicklungsdaten, Testuser und Persistenzdaten gelöscht werden?\r\n\r\n"
    "Ja = Daten löschen\r\nNein = Daten behalten\r\nAbbrechen = Deinstallation abbrechen";
constexpr char kDoneText[] = "Torvanel Development Tool wurde deinstalliert.";

std::string notAnInstallationText(const std::string& dir) {
  return "Der Ordner\r\n" + dir +
         "\r\nist keine Installation von Torvanel Development Tool.\r\n\r\n"
         "Die Deinstallation wurde abgebrochen, es wurde nichts entfernt.";
}

// Counts what comes to the local server's port, so that a test can tell that nobody was asked to stop.
class ShutdownRecorder {
 public:
  explicit ShutdownRecorder(bool answer = true) {
    Status started = server_.start(kPort, [this, answer](SOCKET client) {
      std::optional<HttpRequest> request = readHttpRequest(client);
      if (!request) return;
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      if (answer) {
        sendAll(client, httpResponseText(200, "{}"));
      } else {
        server_.waitForStop(60s);
      }
    });
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message());
  }
  std::vector<HttpRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::size_t connections() const { return server_.connectionCount(); }

 private:
  std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  LoopbackServer server_;
};

bool endsWithIgnoringCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && equalsIgnoringAsciiCase(text.substr(text.size() - end.size()), end);
}

bool scheduledForDeletion(const std::string& path) {
  for (const std::string& pending : pendingDeletions()) {
    if (endsWithIgnoringCase(pending, path)) return true;
  }
  return false;
}

TEST_F(UninstallerTest, AnswersThatStopChangeNothing) {
  ShutdownRecorder server;
  const struct {
    const char* name;
    std::vector<Answer> answers;
  } cases[] = {
      {"No", {{kCaption, kIdNo}}},
      {"Yes, then Abbrechen", {{kCaption, kIdYes}, {kDataCaption, kIdCancel}}},
      {"Yes, then the close box", {{kCaption, kIdYes}, {kDataCaption, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = runUninstaller({}, c.answers);
    ASSERT_GE(outcome.texts.size(), 1u);
    EXPECT_EQ(outcome.texts[0], kConfirmText);
    if (outcome.texts.size() > 1) {
      EXPECT_EQ(outcome.texts[1], kDataText);
    }
    EXPECT_TRUE(installationPresent());
    EXPECT_TRUE(uninstallEntryExists());
    EXPECT_TRUE(startMenuShortcutPresent());
    EXPECT_TRUE(desktopShortcutPresent());
    EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
    EXPECT_FALSE(fileExists(temporaryCopy(outcome.pid)));
  }
  EXPECT_EQ(server.connections(), 0u) << "the application must not be stopped";
}

TEST_F(UninstallerTest, YesThenNoRemovesTheInstallationAndKeepsTheData) {
  ShutdownRecorder server;
  // Until the final box is closed, nothing may remove the folder behind the user's back.
  const auto finalBoxShown = [&](DWORD pid) {
    EXPECT_TRUE(fileExists(temporaryCopy(pid))) << "written before the final box";
    EXPECT_TRUE(waitForCleanupCopy(pid));
    EXPECT_TRUE(installationPresent()) << "the cleanup copy ran while the final box was open";
    EXPECT_FALSE(uninstallEntryExists());
  };
  const Outcome outcome = runUninstaller({}, {{kCaption, kIdYes}, {kDataCaption, kIdNo}, {kCaption, kIdOk, finalBoxShown}});
  ASSERT_EQ(outcome.texts.size(), 3u);
  EXPECT_EQ(outcome.texts[2], kDoneText);
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));

  EXPECT_FALSE(fileExists(installDir_));
  EXPECT_FALSE(uninstallEntryExists());
  EXPECT_FALSE(startMenuShortcutPresent());
  EXPECT_FALSE(desktopShortcutPresent());
  EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
  EXPECT_TRUE(fileExists(dataDir() + "\\logs\\desktop.log"));
  EXPECT_EQ(server.requests().size(), 1u);

  const std::string copy = temporaryCopy(outcome.pid);
  EXPECT_TRUE(fileExists(copy)) << "the temporary copy stays until Windows restarts";
  EXPECT_TRUE(scheduledForDeletion(copy));
}

TEST_F(UninstallerTest, YesThenYesRemovesTheDataButNotTheMakerFolder) {
  ShutdownRecorder server;
  const Outcome outcome = runUninstaller({}, {{kCaption, kIdYes}, {kDataCaption, kIdYes}, {kCaption, kIdOk}});
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  EXPECT_FALSE(fileExists(installDir_));
  EXPECT_FALSE(uninstallEntryExists());
  EXPECT_FALSE(fileExists(dataDir()));
  EXPECT_TRUE(fileExists(localAppData_ + "\\olvex")) << "olvex stays, even empty";
}

TEST_F(UninstallerTest, QuietInAnyPositionAsksNothingAndKeepsTheData) {
  ShutdownRecorder server;
  const std::vector<std::string> cases[] = {
      {"--quiet"},
      {"--elevated", "--quiet"},
      {"--quiet", "--cleanup", installDir_, dataDir(), "1", "0"},  // "--cleanup" only counts first
      {"x", "", "--quiet"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " ... " + args.back());
    seed();
    const Outcome outcome = runUninstaller(args, {});
    EXPECT_TRUE(outcome.texts.empty());
    ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
    EXPECT_FALSE(fileExists(installDir_));
    EXPECT_FALSE(uninstallEntryExists());
    EXPECT_FALSE(startMenuShortcutPresent());
    EXPECT_FALSE(desktopShortcutPresent());
    EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
  }
  EXPECT_EQ(server.requests().size(), std::size(cases));
}

TEST_F(UninstallerTest, RunningApplicationIsAskedToStop) {
  // The stand-in plays the desktop application with its local server.
  const std::string binDir = root_ / "standin";
  StandinCleanup standins(binDir);
  ASSERT_TRUE(installStandin(binDir).ok());
  ProcessSpec app = programCall(binDir + "\\javaw.exe", {"--base", dataDir()}, false);
  RunningProcess running(app);
  ASSERT_TRUE(running.started());
  ASSERT_TRUE(waitForStandinEvent(binDir, "listening", 30s, running.pid()));

  const Outcome outcome = runUninstaller({"--quiet"}, {});
  const auto ended = waitForStandinEvent(binDir, "exit", 30s, running.pid());
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->reason, "shutdown");
  bool asked = false;
  for (const StandinEvent& event : readStandinEvents(binDir)) {
    if (event.event == "request" && event.method == "POST" && event.path == "/api/shutdown") asked = true;
  }
  EXPECT_TRUE(asked);
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  EXPECT_FALSE(fileExists(installDir_));
}

TEST_F(UninstallerTest, SilentServerHoldsTheUninstallerUpOnlyBriefly) {
  ShutdownRecorder server(false);
  const Outcome outcome = runUninstaller({"--quiet"}, {});
  // 1.2 s for the exchange plus the 500 ms pause; the upper bound only catches a hang.
  EXPECT_GE(outcome.elapsed, 1200ms);
  EXPECT_LT(outcome.elapsed, 30s);
  std::printf("uninstaller with a silent server: %lld ms\n", static_cast<long long>(outcome.elapsed.count()));
  const std::vector<HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/shutdown");
  EXPECT_EQ(requests[0].body, "");
  const auto agent = requests[0].headers.find("user-agent");
  if (agent != requests[0].headers.end()) {
    EXPECT_EQ(agent->second.find("Torvanel"), std::string::npos) << agent->second;
  }
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  EXPECT_FALSE(fileExists(installDir_));
}

TEST_F(UninstallerTest, FilesInUseStayAndTheRestGoes) {
  ShutdownRecorder server;
  const std::string jar = installDir_ + "\\server\\torvanel-runtime.jar";
  win::UniqueFile held(::CreateFileW(toWide(jar).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const Outcome outcome = runUninstaller({"--quiet"}, {});
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  EXPECT_TRUE(fileExists(jar));
  for (const char* gone : {"Uninstall.exe", "update-package.json", "app.ico", "lib", "runtime", "server\\termspawn.exe"}) {
    EXPECT_FALSE(fileExists(joinPath(installDir_, gone))) << gone;
  }
}

// The folder the uninstaller runs from goes whole, so it must be an installation first.
TEST_F(UninstallerTest, FolderThatIsNoInstallationIsLeftAlone) {
  ShutdownRecorder server;
  const std::string elsewhere = root_ / "Elsewhere";
  const struct {
    const char* name;
    std::optional<std::string> package;  // nullopt: no update-package.json
    bool quiet;
  } cases[] = {
      {"no identity file", std::nullopt, false},
      {"another product", R"({"product": "Torvanel Development Tool 2", "version": "5.1.7"})", false},
      {"no JSON", "Torvanel Development Tool", false},
      {"product not a text", R"({"product": ["Torvanel Development Tool"]})", false},
      {"quiet", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    writeUninstallEntry(elsewhere);
    const std::string package = installDir_ + "\\update-package.json";
    if (c.package) {
      writeFile(package, *c.package);
    } else {
      ASSERT_TRUE(win::removeFile(package).ok());
    }
    const Outcome outcome = runUninstaller(c.quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{},
                                           c.quiet ? std::vector<Answer>{} : std::vector<Answer>{{kCaption, kIdOk}});
    if (!c.quiet) {
      ASSERT_EQ(outcome.texts.size(), 1u);
      EXPECT_EQ(outcome.texts[0], notAnInstallationText(installDir_));
    }
    EXPECT_TRUE(fileExists(uninstaller_));
    EXPECT_TRUE(fileExists(installDir_ + "\\server\\torvanel-runtime.jar"));
    EXPECT_TRUE(uninstallEntryExists());
    EXPECT_TRUE(startMenuShortcutPresent());
    EXPECT_TRUE(desktopShortcutPresent());
    EXPECT_FALSE(fileExists(temporaryCopy(outcome.pid)));
  }
  EXPECT_EQ(server.connections(), 0u) << "the application must not be stopped";
}

TEST_F(UninstallerTest, RegisteredInstallLocationCountsAsInstallation) {
  ASSERT_TRUE(win::removeFile(installDir_ + "\\update-package.json").ok());
  std::string spelledOtherwise = toLowerAscii(installDir_) + "\\";
  writeUninstallEntry(spelledOtherwise);
  const Outcome outcome = runUninstaller({}, {{kCaption, kIdNo}});
  ASSERT_EQ(outcome.texts.size(), 1u);
  EXPECT_EQ(outcome.texts[0], kConfirmText);
}

TEST_F(UninstallerTest, WithoutLocalAppDataNoDataFolderIsRemoved) {
  ShutdownRecorder server;
  // A data folder path joined onto nothing is relative: it would name these.
  const std::string workDir = root_ / "work";
  const std::string relative = "olvex\\Torvanel Local DuzUzazoz\\keep.txt";
  const struct {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {{"unset", std::nullopt}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    writeFile(joinPath(workDir, relative), "keep");
    writeFile(joinPath(temp_, relative), "keep");
    environment_["LOCALAPPDATA"] = c.value;
    ProcessSpec spec = uninstallerSpec({});
    spec.workingDirectory = workDir;
    RunningProcess process(spec);
    ASSERT_TRUE(process.started());
    for (const auto& [caption, button] : {std::pair{kCaption, kIdYes}, {kDataCaption, kIdYes}, {kCaption, kIdOk}}) {
      const auto box = waitForMessageBox(caption, 60s, process.pid());
      ASSERT_TRUE(box) << caption;
      pressButton(box->window, button);
    }
    ASSERT_TRUE(process.wait(60s));
    ASSERT_TRUE(waitForCleanupCopy(process.pid()));
    EXPECT_FALSE(fileExists(installDir_));
    EXPECT_TRUE(fileExists(joinPath(workDir, relative)));
    EXPECT_TRUE(fileExists(joinPath(temp_, relative)));
    EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
  }
}

// Cleanup mode run by hand: a copy of the uninstaller outside the installation, as the real
// cleanup copy is.
TEST_F(UninstallerTest, CleanupCommandLines) {
  const std::string copy = temp_ + "\\cleanup-by-hand.exe";
  ASSERT_TRUE(win::copyFile(uninstaller_, copy, win::CopyFlavour::Setup).ok());
  const std::string elsewhere = root_ / "Elsewhere";
  const std::string precious = root_ / "Precious";
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool installGone;
    bool dataGone;
    bool registeredOnly;  // the folder has no identity file but is the uninstall entry's
  } cases[] = {
      {"too few", {"--cleanup", installDir_, dataDir()}, false, false, false},
      {"no process id", {"--cleanup", installDir_, dataDir(), "1"}, true, true, false},
      {"non-numeric process id", {"--cleanup", installDir_, dataDir(), "0", "abc"}, true, false, false},
      {"folder of the entry", {"--cleanup", installDir_, dataDir(), "0", "0"}, true, false, true},
      {"no installation", {"--cleanup", elsewhere, dataDir(), "0", "0"}, false, false, false},
      {"not the data folder", {"--cleanup", installDir_, precious, "1", "0"}, true, false, false},
      {"relative data folder", {"--cleanup", installDir_, "olvex\\Torvanel Local DuzUzazoz", "1", "0"}, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    writeFile(elsewhere + "\\file.txt", "mine");
    writeFile(precious + "\\file.txt", "mine");
    writeFile(temp_ + "\\olvex\\Torvanel Local DuzUzazoz\\keep.txt", "keep");
    if (c.registeredOnly) {
      ASSERT_TRUE(win::removeFile(installDir_ + "\\update-package.json").ok());
    }
    ProcessSpec spec = programCall(copy, c.args, false);
    spec.environment = environment_;
    spec.workingDirectory = temp_;
    const ProcessResult result = runProcess(spec, 60s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(fileExists(installDir_), !c.installGone);
    EXPECT_EQ(fileExists(dataDir()), !c.dataGone);
    EXPECT_TRUE(fileExists(elsewhere + "\\file.txt"));
    EXPECT_TRUE(fileExists(precious + "\\file.txt"));
    EXPECT_TRUE(fileExists(temp_ + "\\olvex\\Torvanel Local DuzUzazoz\\keep.txt"));
    EXPECT_TRUE(fileExists(localAppData_ + "\\olvex"));
  }
}

}  // namespace
}  // namespace torvanel::testing
