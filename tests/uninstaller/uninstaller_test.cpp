/*
 * Tests of the uninstaller, run against the fixture's installation with Uninstall.exe, its
 * uninstall entry, shortcuts and a data folder. Each test starts Uninstall.exe with arguments and
 * scripted answers to its message boxes, then checks what is left on disk, in the uninstall entry,
 * in the shortcuts and in the list of deletions pending for the next start. ShutdownRecorder
 * listens on the local port and shows whether the uninstaller asked a running application to stop.
 * The installation folder is removed by a separate cleanup copy after the uninstaller has ended,
 * so tests that expect removal call waitForCleanupCopy before they look at the disk. Tests with
 * several cases call seed() at the start of each case, so each case begins with a full
 * installation.
 */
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
#include "tests/uninstaller/file_links.h"
#include "tests/uninstaller/uninstaller_fixture.h"
#include "torvanel/test_config.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

// The uninstaller sends its shutdown request to this port, as
// SilentServerHoldsTheUninstallerUpOnlyBriefly shows by finding exactly one POST /api/shutdown
// here.
constexpr std::uint16_t kPort = 32191;
// Box captions and texts are compared verbatim, including the \r\n line breaks, so any change in
// the uninstaller's wording makes these tests fail.
constexpr char kCaption[] = "Torvanel Development Tool";
constexpr char kDataCaption[] = "Benutzerdaten";
constexpr char kConfirmText[] = "Torvanel Development Tool wirklich deinstallieren?";
constexpr char kDataText[] =
    "Sollen auch alle lokalen Entwicklungsdaten, Testuser und Persistenzdaten gelöscht werden?\r\n\r\n"
    "Ja = Daten löschen\r\nNein = Daten behalten\r\nAbbrechen = Deinstallation abbrechen";
constexpr char kDoneText[] = "Torvanel Development Tool wurde deinstalliert.";

// The refusal text names the folder on a line of its own, between two \r\n breaks.
std::string notAnInstallationText(const std::string& dir) {
  return "Der Ordner\r\n" + dir +
         "\r\nist keine Installation von Torvanel Development Tool.\r\n\r\n"
         "Die Deinstallation wurde abgebrochen, es wurde nichts entfernt.";
}

// Counts what comes to the local server's port, so that a test can tell that nobody was asked to stop.
class ShutdownRecorder {
 public:
  // With answer false the handler replies nothing and holds the connection until the server stops
  // (at most 60 s), which plays a server that never answers the shutdown request.
  explicit ShutdownRecorder(bool answer = true) {
    Status started = server_.start(kPort, [this, answer](SOCKET client) {
      std::optional<HttpRequest> request = readHttpRequest(client);
      // A connection that brings no readable request is not added to requests().
      if (!request) return;
      {
        // The handler and requests() share requests_, so both take the same mutex.
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
      }
      if (answer) {
        sendAll(client, httpResponseText(200, "{}"));
      } else {
        server_.waitForStop(60s);
      }
    });
    // A server that fails to start is reported but does not stop the test.
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message());
  }
  // Returns a copy taken under the lock, so the caller can read it while connections are still
  // being handled.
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

// The size check comes first so that substr is never given a negative offset; for example
// "C:\Temp\X\A.EXE" ends with "a.exe" because case is ignored.
bool endsWithIgnoringCase(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && equalsIgnoringAsciiCase(text.substr(text.size() - end.size()), end);
}

// None of the three cases should change anything, so they run one after another on the same
// installation without seed().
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
    // Every case shows at least the first question; the data question appears only after Yes.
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
    // No cleanup copy may be left behind when the uninstallation was stopped.
    EXPECT_EQ(cleanupCopyFile(outcome.pid), "");
  }
  // Checked once after all the cases: none of them may even open a connection.
  EXPECT_EQ(server.connections(), 0u) << "the application must not be stopped";
}

TEST_F(UninstallerTest, YesThenNoRemovesTheInstallationAndKeepsTheData) {
  ShutdownRecorder server;
  // The copy is there before the final box, so that the box can tell the truth, in an admin-only
  // folder of its own; until the box is closed it does not run.
  const auto finalBoxShown = [&](DWORD pid) {
    const std::optional<std::string> copy = runningCleanupCopy(pid);
    ASSERT_TRUE(copy) << "created before the final box";
    EXPECT_TRUE(inCleanupFolder(*copy)) << *copy;
    // Longer than the copy would wait for the uninstaller if it ran.
    std::this_thread::sleep_for(4s);
    EXPECT_TRUE(installationPresent()) << "the cleanup copy ran while the final box was open";
    // The uninstall entry is already gone at this point, while the program files are still there.
    EXPECT_FALSE(uninstallEntryExists());
  };
  // The third answer uses kCaption again because the final box has the same caption as the first
  // question.
  const Outcome outcome = runUninstaller({}, {{kCaption, kIdYes}, {kDataCaption, kIdNo}, {kCaption, kIdOk, finalBoxShown}});
  ASSERT_EQ(outcome.texts.size(), 3u);
  EXPECT_EQ(outcome.texts[2], kDoneText);
  // The folder is removed by the cleanup copy after the uninstaller has ended, so the checks must
  // wait for the copy.
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));

  EXPECT_FALSE(fileExists(installDir_));
  EXPECT_FALSE(uninstallEntryExists());
  EXPECT_FALSE(startMenuShortcutPresent());
  EXPECT_FALSE(desktopShortcutPresent());
  EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
  EXPECT_TRUE(fileExists(dataDir() + "\\logs\\desktop.log"));
  // Exactly one shutdown request was sent, and only after the user said Yes.
  EXPECT_EQ(server.requests().size(), 1u);

  const std::string copy = cleanupCopyFile(outcome.pid);
  ASSERT_NE(copy, "") << "the temporary copy stays until Windows restarts";
  EXPECT_TRUE(inCleanupFolder(copy)) << copy;
  // The file first: Windows removes the folder only once it is empty.
  const std::vector<std::string> pending = pendingDeletions();
  // Gives the index of the first pending entry that ends with the path, or -1 when there is none.
  const auto at = [&](const std::string& path) {
    for (std::size_t i = 0; i < pending.size(); ++i) {
      if (endsWithIgnoringCase(pending[i], path)) return static_cast<int>(i);
    }
    return -1;
  };
  EXPECT_GE(at(copy), 0);
  // If the folder were missing (-1), this fails too, because at(copy) is at least 0.
  EXPECT_GT(at(parentPath(copy)), at(copy));
}

// The uninstall entry may be the only sign of the installation, and the uninstaller deletes it
// before the cleanup copy runs: the copy still removes the folder that the uninstaller checked.
TEST_F(UninstallerTest, InstallationKnownOnlyByItsEntryIsRemoved) {
  // Each case reseeds and then removes update-package.json, so that only the uninstall entry marks
  // the folder as an installation.
  ShutdownRecorder server;
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<Answer> answers;
  } cases[] = {
      {"both questions", {}, {{kCaption, kIdYes}, {kDataCaption, kIdYes}, {kCaption, kIdOk}}},
      {"quiet", {"--quiet"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    // The uninstaller is expected to accept the folder without update-package.json because the
    // uninstall entry names it.
    ASSERT_TRUE(win::removeFile(installDir_ + "\\update-package.json").ok());
    const Outcome outcome = runUninstaller(c.args, c.answers);
    if (!c.answers.empty()) {
      ASSERT_EQ(outcome.texts.size(), 3u);
      EXPECT_EQ(outcome.texts[2], kDoneText);
    }
    ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
    EXPECT_FALSE(fileExists(installDir_));
    EXPECT_FALSE(uninstallEntryExists());
    // Quiet keeps the data, so the data folder must exist exactly in the case with no answers; the
    // case with two Yes answers removes it.
    EXPECT_EQ(fileExists(dataDir()), c.answers.empty());
  }
}

// When there is no cleanup copy to run, the final box must not say that the product is gone.
TEST_F(UninstallerTest, FinalBoxSaysWhenTheCleanupCopyCannotBeMade) {
  // Each case spoils the uninstaller's own file while the first question is shown, so the cleanup
  // copy cannot be made or cannot start.
  ShutdownRecorder server;
  const std::string moved = installDir_ + "\\Uninstall.moved";
  const struct {
    const char* name;
    std::function<void()> spoil;  // while the first question is shown
    bool deleteData;
    std::string reason;
  } cases[] = {
      // Windows lets a running program's file be renamed; the copy then has nothing to read.
      {"own file gone", [&] { ASSERT_TRUE(::MoveFileW(toWide(uninstaller_).c_str(), toWide(moved).c_str())); }, false,
       "Die Kopie des Deinstallationsprogramms konnte nicht geschrieben werden: "},
      {"own file no program any more",
       [&] {
         ASSERT_TRUE(::MoveFileW(toWide(uninstaller_).c_str(), toWide(moved).c_str()));
         writeFile(uninstaller_, "kein Programm");
       },
       true, "Die Kopie des Deinstallationsprogramms konnte nicht gestartet werden: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case left Uninstall.moved behind, and MoveFileW fails when its target already
    // exists, so it is removed before the case runs.
    seed();
    (void)win::removeFile(moved);
    const Outcome outcome =
        runUninstaller({}, {{kCaption, kIdYes, [&](DWORD) { c.spoil(); }},
                            {kDataCaption, c.deleteData ? kIdYes : kIdNo},
                            {kCaption, kIdOk}});
    ASSERT_EQ(outcome.texts.size(), 3u);
    // Only the start of the final text is fixed; the cause that Windows reports follows after the
    // reason.
    std::string expected =
        "Torvanel Development Tool wurde nur teilweise deinstalliert: Der Eintrag in der Liste der installierten "
        "Programme und die Verknüpfungen sind entfernt, die Programmdateien im Ordner\r\n" +
        installDir_ + "\r\n";
    // The data folder is named only when the user chose to delete the data, and the closing
    // request switches from singular to plural to match.
    expected += c.deleteData ? "und die Benutzerdaten im Ordner\r\n" + dataDir() +
                                   "\r\naber nicht.\r\n\r\nBitte löschen Sie diese Ordner von Hand.\r\n\r\n"
                             : "aber nicht.\r\n\r\nBitte löschen Sie diesen Ordner von Hand.\r\n\r\n";
    expected += c.reason;
    EXPECT_EQ(outcome.texts[2].substr(0, expected.size()), expected) << outcome.texts[2];
    EXPECT_GT(outcome.texts[2].size(), expected.size()) << "the cause follows";
    EXPECT_FALSE(uninstallEntryExists());
    EXPECT_FALSE(startMenuShortcutPresent());
    // The program files and the data stay, because nothing is left to remove them.
    EXPECT_TRUE(fileExists(installDir_ + "\\server\\torvanel-runtime.jar"));
    EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
    EXPECT_EQ(cleanupCopyFile(outcome.pid), "") << "a copy that cannot run is not left behind";
    EXPECT_FALSE(runningCleanupCopy(outcome.pid));
  }
}

// Links inside the folders are removed themselves, never followed: what they point to stays.
TEST_F(UninstallerTest, LinksInsideTheFoldersLeaveTheirTargets) {
  // The link targets lie outside both folders, so they must survive the uninstallation unchanged.
  ShutdownRecorder server;
  const std::string outside = root_ / "Outside";
  writeFile(outside + "\\folder\\precious.txt", "mine");
  writeFile(outside + "\\precious.txt", "mine");
  std::vector<std::pair<std::string, bool>> links = {{installDir_ + "\\desktop\\app\\linked-folder", true},
                                                     {dataDir() + "\\apps\\linked-folder", true}};
  // Wine shows a link to a file as that file (no reparse point, the target's id): no program
  // can tell it from the file there, and Wine's deletion of it removes the target.
  if (!runningUnderWine()) {
    links.push_back({installDir_ + "\\linked-file.txt", false});
    links.push_back({dataDir() + "\\linked-file.txt", false});
  }
  for (const auto& [link, directory] : links) {
    // If any link cannot be made, the whole test is skipped; links that were already made are
    // still removed at the end through links_.
    if (!makeTestLink(link, outside + (directory ? "\\folder" : "\\precious.txt"), directory)) {
      GTEST_SKIP() << "this system cannot make the link " << link;
    }
  }

  const Outcome outcome = runUninstaller({}, {{kCaption, kIdYes}, {kDataCaption, kIdYes}, {kCaption, kIdOk}});
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  EXPECT_EQ(readFile(outside + "\\folder\\precious.txt"), "mine");
  EXPECT_EQ(readFile(outside + "\\precious.txt"), "mine");
  // The real contents are gone even where a link remains.
  for (const char* gone : {"Uninstall.exe", "server", "runtime", "update-package.json"}) {
    EXPECT_FALSE(fileExists(joinPath(installDir_, gone))) << gone;
  }
  EXPECT_FALSE(fileExists(dataDir() + "\\logs"));
  EXPECT_FALSE(fileExists(dataDir() + "\\apps\\demo"));
  if (runningUnderWine()) {
    // Wine resolves a link even when it is opened as the link itself, so the link cannot be
    // removed without touching its target: it stays, and with it its folders.
    return;
  }
  EXPECT_FALSE(fileExists(installDir_));
  EXPECT_FALSE(fileExists(dataDir()));
}

// The user owns everything below LOCALAPPDATA: a link on the way to the data folder, or the data
// folder itself as a link, must not lead the elevated copy anywhere else.
TEST_F(UninstallerTest, DataFolderReachedThroughALinkIsLeftAlone) {
  // In both cases a link replaces a folder on the way to the data folder, and the precious file
  // lies where the uninstaller would reach it through that link.
  ShutdownRecorder server;
  const std::string elsewhere = root_ / "Elsewhere";
  const struct {
    const char* name;
    std::string link;    // replaces this folder
    std::string target;  // holds what the uninstaller would see through it
    std::string precious;
  } cases[] = {
      {"olvex", localAppData_ + "\\olvex", elsewhere + "\\maker",
       elsewhere + "\\maker\\Torvanel Local DuzUzazoz\\apps\\precious.txt"},
      {"the data folder", dataDir(), elsewhere + "\\data", elsewhere + "\\data\\apps\\precious.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed();
    writeFile(c.precious, "mine");
    // The real folder is deleted first, so that the link can take its name.
    removeTree(c.link);
    if (!makeTestLink(c.link, c.target, true)) GTEST_SKIP() << "this system cannot make links";
    // Confirms that the link works: the data folder now shows the file in the other folder.
    ASSERT_TRUE(fileExists(dataDir() + "\\apps\\precious.txt")) << "the data folder shows the other folder";
    const Outcome outcome = runUninstaller({}, {{kCaption, kIdYes}, {kDataCaption, kIdYes}, {kCaption, kIdOk}});
    ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
    EXPECT_FALSE(fileExists(installDir_));
    EXPECT_EQ(readFile(c.precious), "mine");
    // Removes the link, so that the next case's seed() writes into real folders rather than into
    // the link's target.
    removeLink(c.link);
  }
}

TEST_F(UninstallerTest, YesThenYesRemovesTheDataButNotTheMakerFolder) {
  ShutdownRecorder server;
  const Outcome outcome = runUninstaller({}, {{kCaption, kIdYes}, {kDataCaption, kIdYes}, {kCaption, kIdOk}});
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  EXPECT_FALSE(fileExists(installDir_));
  EXPECT_FALSE(uninstallEntryExists());
  EXPECT_FALSE(fileExists(dataDir()));
  // Only the data folder is deleted; its parent olvex stays even when it is empty.
  EXPECT_TRUE(fileExists(localAppData_ + "\\olvex")) << "olvex stays, even empty";
}

TEST_F(UninstallerTest, QuietInAnyPositionAsksNothingAndKeepsTheData) {
  ShutdownRecorder server;
  // Each argument list must run quietly; in the third, "--cleanup" after "--quiet" does not switch
  // to cleanup mode.
  const std::vector<std::string> cases[] = {
      {"--quiet"},
      {"--elevated", "--quiet"},
      {"--quiet", "--cleanup", installDir_, dataDir(), "1", "0"},  // "--cleanup" only counts first
      {"x", "", "--quiet"},
  };
  for (const auto& args : cases) {
    // The label joins the first and last arguments, which tells the four cases apart.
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
  // The server outlives the loop, so one shutdown request per case adds up to the number of cases.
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

// With a server that never answers, the uninstaller must still go on and finish the
// uninstallation.
TEST_F(UninstallerTest, SilentServerHoldsTheUninstallerUpOnlyBriefly) {
  ShutdownRecorder server(false);
  const Outcome outcome = runUninstaller({"--quiet"}, {});
  // 1.2 s for the exchange plus the 500 ms pause; the upper bound only catches a hang.
  EXPECT_GE(outcome.elapsed, 1200ms);
  EXPECT_LT(outcome.elapsed, 30s);
  // Prints the measured time to the test log.
  std::printf("uninstaller with a silent server: %lld ms\n", static_cast<long long>(outcome.elapsed.count()));
  const std::vector<HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/shutdown");
  EXPECT_EQ(requests[0].body, "");
  // A missing user-agent header is accepted; when one is sent, it must not contain the product
  // name.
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
  // The share mode allows only reading, not deletion, so the jar cannot be deleted while this
  // handle stays open.
  win::UniqueFile held(::CreateFileW(toWide(jar).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const Outcome outcome = runUninstaller({"--quiet"}, {});
  ASSERT_TRUE(waitForCleanupCopy(outcome.pid));
  // The file in use stays, while every other named entry must be gone.
  EXPECT_TRUE(fileExists(jar));
  for (const char* gone : {"Uninstall.exe", "update-package.json", "app.ico", "lib", "runtime", "server\\termspawn.exe"}) {
    EXPECT_FALSE(fileExists(joinPath(installDir_, gone))) << gone;
  }
}

// The folder the uninstaller runs from goes whole, so it must be an installation first.
TEST_F(UninstallerTest, FolderThatIsNoInstallationIsLeftAlone) {
  // Each case reseeds and then spoils the identity file in a different way.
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
    // The uninstall entry names another folder, so neither the entry nor update-package.json shows
    // that this folder is an installation.
    writeUninstallEntry(elsewhere);
    const std::string package = installDir_ + "\\update-package.json";
    if (c.package) {
      writeFile(package, *c.package);
    } else {
      ASSERT_TRUE(win::removeFile(package).ok());
    }
    // A quiet run has no box to answer; otherwise the only box expected is the refusal, answered
    // with OK.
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
    EXPECT_EQ(cleanupCopyFile(outcome.pid), "");
  }
  // No case may reach the point of asking the application to stop.
  EXPECT_EQ(server.connections(), 0u) << "the application must not be stopped";
}

// Only No is answered and the run stops at the first question, so no server is needed.
TEST_F(UninstallerTest, RegisteredInstallLocationCountsAsInstallation) {
  ASSERT_TRUE(win::removeFile(installDir_ + "\\update-package.json").ok());
  // Lower case with a trailing backslash still matches, so the comparison ignores case and a final
  // separator.
  std::string spelledOtherwise = toLowerAscii(installDir_) + "\\";
  writeUninstallEntry(spelledOtherwise);
  const Outcome outcome = runUninstaller({}, {{kCaption, kIdNo}});
  ASSERT_EQ(outcome.texts.size(), 1u);
  // Getting the confirmation rather than the refusal shows that the folder was accepted.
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
    // Decoys at the paths a relative data folder would resolve to, from the working directory and
    // from the temporary folder.
    writeFile(joinPath(workDir, relative), "keep");
    writeFile(joinPath(temp_, relative), "keep");
    // environment_ is passed to the uninstaller, so this variable is either left out or set to
    // empty for the run.
    environment_["LOCALAPPDATA"] = c.value;
    // The boxes are answered here by hand, because runUninstaller gives no way to set the working
    // directory.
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
    // Without LOCALAPPDATA no data folder is removed, even though Yes was chosen for the data.
    EXPECT_TRUE(fileExists(dataDir() + "\\apps\\demo\\app.js"));
  }
}

// Cleanup mode run by hand: a copy of the uninstaller outside the installation, as the real
// cleanup copy is.
TEST_F(UninstallerTest, CleanupCommandLines) {
  // The copy lies outside the installation, so removing installDir_ does not remove the program
  // that is running.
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
    // Each case reseeds, writes the decoy files and, where needed, removes the identity file
    // before the copy runs.
    ProcessSpec spec = programCall(copy, c.args, false);
    spec.environment = environment_;
    spec.workingDirectory = temp_;
    const ProcessResult result = runProcess(spec, 60s);
    EXPECT_FALSE(result.timedOut);
    // Every case ends with exit code 0, including the cases that remove nothing.
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(fileExists(installDir_), !c.installGone);
    EXPECT_EQ(fileExists(dataDir()), !c.dataGone);
    // Folders that are no installation or no data folder, the relative decoy, and olvex itself
    // must survive every case.
    EXPECT_TRUE(fileExists(elsewhere + "\\file.txt"));
    EXPECT_TRUE(fileExists(precious + "\\file.txt"));
    EXPECT_TRUE(fileExists(temp_ + "\\olvex\\Torvanel Local DuzUzazoz\\keep.txt"));
    EXPECT_TRUE(fileExists(localAppData_ + "\\olvex"));
  }
}

}  // namespace
}  // namespace torvanel::testing
