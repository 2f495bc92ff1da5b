#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "common/win/files.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/ui_probe.h"
#include "tests/launcher/launcher_fixture.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t kPort = 32191;
constexpr wchar_t kLauncherMutex[] = L"Local\\olvex.TorvanelDevelopmentTool.Launcher";

// Plays the local server of an already running application in the test itself.
class PlayedServer {
 public:
  // Handles one connection; may wait on the server, which wakes it when the test ends.
  using OddAnswer = std::function<void(SOCKET, const LoopbackServer&)>;

  // Answers the first `oddAnswers` requests with `odd`, all later ones with `usual`.
  PlayedServer(OddAnswer odd, int oddAnswers, std::string usual)
      : odd_(std::move(odd)), oddAnswers_(oddAnswers), usual_(std::move(usual)) {
    Status started = server_.start(kPort, [this](SOCKET client) {
      if (served_++ < oddAnswers_) return odd_(client, server_);
      if (std::optional<HttpRequest> request = readHttpRequest(client)) {
        if (request->headers.contains("user-agent")) userAgentSeen_ = true;
        sendAll(client, usual_);
      }
    });
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message());
  }
  explicit PlayedServer(std::string usual) : PlayedServer(nullptr, 0, std::move(usual)) {}
  int served() const { return served_; }
  bool userAgentSeen() const { return userAgentSeen_; }

 private:
  OddAnswer odd_;
  int oddAnswers_;
  std::string usual_;
  std::atomic<int> served_{0};
  std::atomic<bool> userAgentSeen_{false};
  LoopbackServer server_;
};

// The launcher is done long before this; a probe that waited for such a server would not be.
constexpr auto kHoldOdd = 120s;

std::string statusAnswer(std::string_view json, int status = 200) { return httpResponseText(status, json); }

const std::string kReady = statusAnswer(R"({"ok":true,"appServerVersion":"5.1.7"})");

std::string expectedClassPath(const std::string& installDir, const std::string& jars = "") {
  return installDir + "\\server\\torvanel-runtime.jar;" + installDir + "\\lib\\*" + jars;
}

TEST_F(LauncherTest, StartsNewInstanceAndWaitsUntilItIsReady) {
  writeFile(installDir_ + "\\README.md", "old");
  writeFile(installDir_ + "\\CHANGELOG-5.0.md", "old");
  behaviour_.readyAfterMs = 1500;
  ASSERT_TRUE(writeStandinBehaviour(binDir_, behaviour_).ok());

  const Outcome outcome = runLauncher();
  EXPECT_FALSE(outcome.message) << *outcome.message;
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_GE(outcome.elapsed, 1500ms) << "the launcher must wait for readiness";

  const std::vector<StandinRun> runs = readStandinRuns(binDir_);
  ASSERT_EQ(runs.size(), 1u);
  const StandinRun& run = runs[0];
  EXPECT_EQ(run.program, binDir_ + "\\javaw.exe");
  EXPECT_EQ(run.args, (std::vector<std::string>{"-classpath", expectedClassPath(installDir_),
                                                "de.vaqo.torvanellocal.DevelopmentTool", "--base", dataDir()}));
  EXPECT_EQ(run.workingDirectory, installDir_);
  EXPECT_EQ(run.stdoutType, "disk");
  EXPECT_EQ(run.stderrType, "disk");
  EXPECT_EQ(run.stdinAtEnd, std::optional<bool>(true));

  // The header block, then what the application wrote to its standard output and error.
  const std::string log = readFile(desktopLog());
  const std::string header = "\n--- Torvanel Development Tool 5.1.7 ---\nJava: " + binDir_ +
                             "\\javaw.exe\nServer: " + installDir_ + "\\server\\torvanel-runtime.jar\nJCEF cached: " +
                             dataDir() + "\\jcef\\jcef-java-152.0.6\nClasspath-Entries: 2\n";
  EXPECT_EQ(log.rfind(header, 0), 0u) << log;
  EXPECT_NE(log.find("standin stdout\n"), std::string::npos) << log;
  EXPECT_NE(log.find("standin stderr\n"), std::string::npos) << log;

  EXPECT_FALSE(fileExists(installDir_ + "\\README.md"));
  EXPECT_FALSE(fileExists(installDir_ + "\\CHANGELOG-5.0.md"));
}

// Names beyond ASCII all the way: the launcher's own path, the class path, the working
// directory, LOCALAPPDATA, the data directory and the log header.
class UmlautLauncherTest : public LauncherTest {
 protected:
  UmlautLauncherTest() : LauncherTest("Entwicklungsumgebung Größe – Ä", "Anwendungsdaten Jürgen\\Lokal") {}
};

TEST_F(UmlautLauncherTest, StartsFromAnInstallFolderWithUmlauts) {
  writeFile(installDir_ + "\\README.md", "old");
  const Outcome outcome = runLauncher();
  EXPECT_FALSE(outcome.message) << *outcome.message;
  const std::vector<StandinRun> runs = readStandinRuns(binDir_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].program, binDir_ + "\\javaw.exe");
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-classpath", expectedClassPath(installDir_),
                                                    "de.vaqo.torvanellocal.DevelopmentTool", "--base", dataDir()}));
  EXPECT_EQ(runs[0].workingDirectory, installDir_);
  EXPECT_EQ(runs[0].localAppData, localAppData_);
  EXPECT_NE(readFile(desktopLog()).find("\nJava: " + binDir_ + "\\javaw.exe\nServer: " + installDir_ +
                                        "\\server\\torvanel-runtime.jar\n"),
            std::string::npos);
  EXPECT_FALSE(fileExists(installDir_ + "\\README.md"));
}

TEST_F(LauncherTest, JoinsRunningInstanceWithoutWaiting) {
  PlayedServer server(kReady);
  writeFile(dataDir() + "\\logs\\desktop.log", "earlier start\n");
  // A documentation file that cannot be removed does not stop the start.
  const std::string locked = installDir_ + "\\CHANGELOG.md";
  writeFile(locked, "old");
  ASSERT_TRUE(::SetFileAttributesW(std::wstring(locked.begin(), locked.end()).c_str(), FILE_ATTRIBUTE_READONLY));
  const Outcome outcome = runLauncher();
  EXPECT_FALSE(outcome.message);
  // The launcher is done; its child records its start a moment later (30 s: a process start on
  // two busy cores under Wine, with a wide margin).
  const std::vector<StandinRun> runs = waitForStandinRuns(binDir_, 1, 30s);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{"-classpath", expectedClassPath(installDir_),
                                                    "de.vaqo.torvanellocal.DevelopmentTool", "--connect"}));
  EXPECT_EQ(server.served(), 1) << "join mode asks the server once and does not wait";
  EXPECT_FALSE(server.userAgentSeen()) << "requests to the local server carry no user agent";
  const std::string log = readFile(desktopLog());
  EXPECT_EQ(log.rfind("earlier start\n\n--- Torvanel Development Tool 5.1.7 ---\n", 0), 0u) << "appended: " << log;
  EXPECT_TRUE(fileExists(locked));
}

TEST_F(LauncherTest, CachedJcefJarsGoOnTheClassPathInByteOrder) {
  const std::string cache = dataDir() + "\\jcef\\jcef-java-152.0.6";
  writeFile(cache + "\\b.jar", "b");
  writeFile(cache + "\\A.jar", "a");
  writeFile(cache + "\\empty.jar", "");
  writeFile(cache + "\\notes.txt", "n");
  PlayedServer server(kReady);
  EXPECT_FALSE(runLauncher().message);
  const std::vector<StandinRun> runs = waitForStandinRuns(binDir_, 1, 30s);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_GE(runs[0].args.size(), 2u);
  EXPECT_EQ(runs[0].args[1], expectedClassPath(installDir_, ";" + cache + "\\A.jar;" + cache + "\\b.jar"));
  EXPECT_NE(readFile(desktopLog()).find("Classpath-Entries: 4\n"), std::string::npos);
}

TEST_F(LauncherTest, OtherVersionOnThePortStopsWithMessage) {
  const struct {
    const char* version;
    const char* shown;
  } cases[] = {{"5.1.6", "5.1.6"}, {"", ""}, {"5.1.70", "5.1.70"}, {" 5.1.7", " 5.1.7"}};
  for (const auto& c : cases) {
    PlayedServer server(statusAnswer(std::string(R"({"ok":true,"appServerVersion":")") + c.version + "\"}"));
    const Outcome outcome = runLauncher();
    ASSERT_TRUE(outcome.message) << c.version;
    EXPECT_EQ(*outcome.message, std::string("Auf Port 32191 läuft noch die Entwicklungsumgebung ") + c.shown +
                                    ". Bitte die alte Version beenden und erneut starten.");
    EXPECT_EQ(outcome.exitCode, 0u);
  }
  EXPECT_TRUE(readStandinRuns(binDir_).empty());
}

// A server that is not ready makes a new instance; the full readiness wait runs only here.
TEST_F(LauncherTest, NotReadyServerCountsAsAbsentAndTheWaitGivesUpSilently) {
  PlayedServer server(statusAnswer(R"({"ok":false,"appServerVersion":"5.1.7"})"));
  behaviour_.mode = StatusMode::NoListen;
  ASSERT_TRUE(writeStandinBehaviour(binDir_, behaviour_).ok());
  const Outcome outcome = runLauncher();
  EXPECT_FALSE(outcome.message);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(server.served(), 1 + 45) << "one probe, then 45 attempts";
  EXPECT_GE(outcome.elapsed, 45 * 200ms);
  const std::vector<StandinRun> runs = readStandinRuns(binDir_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args[3], "--base");
}

// The instance that answers during the wait is of another release: that is not ready, the wait
// runs out and, unlike the first probe, shows nothing.
TEST_F(LauncherTest, OtherVersionDuringTheReadinessWaitIsNotReadyAndShowsNothing) {
  PlayedServer server([](SOCKET, const LoopbackServer&) {}, 1,
                      statusAnswer(R"({"ok":true,"appServerVersion":"5.1.6"})"));
  behaviour_.mode = StatusMode::NoListen;
  ASSERT_TRUE(writeStandinBehaviour(binDir_, behaviour_).ok());
  const Outcome outcome = runLauncher();
  EXPECT_FALSE(outcome.message) << *outcome.message;
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(server.served(), 1 + 45) << "the first probe found nothing, then all 45 attempts";
  const std::vector<StandinRun> runs = readStandinRuns(binDir_);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].args.back(), dataDir());
}

// Whatever the first probe meets, it gives up within its 900 ms and the launcher starts a new
// instance; the started instance then answers properly.
TEST_F(LauncherTest, MisbehavingServerDoesNotHoldTheProbe) {
  const struct {
    const char* name;
    PlayedServer::OddAnswer answer;
  } cases[] = {
      {"silent", [](SOCKET, const LoopbackServer& server) { server.waitForStop(kHoldOdd); }},
      {"garbage", [](SOCKET s, const LoopbackServer&) { sendAll(s, "\x01\x02 no http at all\r\n\r\n"); }},
      {"not json",
       [](SOCKET s, const LoopbackServer&) {
         readHttpRequest(s);
         sendAll(s, httpResponseText(200, "<html>", "text/html"));
       }},
      {"status 500",
       [](SOCKET s, const LoopbackServer&) {
         readHttpRequest(s);
         sendAll(s, httpResponseText(500, R"({"ok":true,"appServerVersion":"5.1.7"})"));
       }},
      {"endless body",
       [](SOCKET s, const LoopbackServer& server) {
         readHttpRequest(s);
         sendAll(s, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"ok\":true,");
         while (sendAll(s, " ") && !server.waitForStop(10ms)) {
         }
       }},
      {"huge body",
       [](SOCKET s, const LoopbackServer& server) {
         readHttpRequest(s);
         sendAll(s, "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n{\"ok\":true,\"x\":\"");
         const std::string block(65536, 'x');
         for (int i = 0; i < 1600 && !server.stopping() && sendAll(s, block); ++i) {
         }
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record = binDir_ + "\\standin-runs.jsonl";
    (void)win::removeFile(record);
    behaviour_.mode = StatusMode::NoListen;
    ASSERT_TRUE(writeStandinBehaviour(binDir_, behaviour_).ok());
    PlayedServer server(c.answer, 1, kReady);
    const Outcome outcome = runLauncher();
    EXPECT_FALSE(outcome.message);
    EXPECT_EQ(outcome.exitCode, 0u);
    // Probe (at most 900 ms), start, one attempt that finds the instance ready: a few seconds
    // on busy Wine. A probe that waited for the odd server would take kHoldOdd (120 s), so 60 s
    // tells the two apart with room for slow process starts.
    EXPECT_LT(outcome.elapsed, 60s);
    EXPECT_EQ(server.served(), 2) << "the first probe, then one attempt of the readiness wait";
    const std::vector<StandinRun> runs = waitForStandinRuns(binDir_, 1, 30s);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].args.back(), dataDir());
    stopStandins(binDir_);
  }
}

// The first launcher meets an instance that never answers, so its readiness wait lasts 45
// probes of 0.9 s and more: the second launcher ends long before that.
TEST_F(LauncherTest, SecondLauncherEndsSilentlyWhileTheFirstWaits) {
  behaviour_.mode = StatusMode::Silent;
  ASSERT_TRUE(writeStandinBehaviour(binDir_, behaviour_).ok());
  RunningProcess first(launcherSpec());
  ASSERT_EQ(waitForStandinRuns(binDir_, 1, 30s).size(), 1u);

  const Outcome second = runLauncher(30s);
  EXPECT_FALSE(second.timedOut);
  EXPECT_FALSE(second.message);
  EXPECT_EQ(second.exitCode, 0u);
  EXPECT_FALSE(first.wait(0ms).has_value()) << "the first launcher is still waiting";
  EXPECT_EQ(readStandinRuns(binDir_).size(), 1u);
}

// A launcher with administrator rights made the mutex (setup's last page, the updater); one
// with ordinary rights may not open it and must still take it for a launcher at work.
TEST_F(LauncherTest, MutexThatMayNotBeOpenedEndsSilently) {
  SECURITY_DESCRIPTOR descriptor{};
  ACL emptyAcl{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::InitializeAcl(&emptyAcl, sizeof emptyAcl, ACL_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyAcl, FALSE));  // no entry: nobody gets in
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  win::UniqueHandle held(::CreateMutexW(&attributes, FALSE, kLauncherMutex));
  ASSERT_TRUE(held);
  {
    // What the launcher meets: the full access that CreateMutexW asks for is refused.
    win::UniqueHandle again(::CreateMutexW(nullptr, FALSE, kLauncherMutex));
    const DWORD code = ::GetLastError();
    ASSERT_FALSE(again);
    ASSERT_EQ(code, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }

  const Outcome outcome = runLauncher();
  EXPECT_FALSE(outcome.message) << *outcome.message;
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(readStandinRuns(binDir_).empty());
}

// Another kind of object under the mutex's name: CreateMutexW fails outright.
TEST_F(LauncherTest, MutexThatCannotBeCreatedIsReported) {
  win::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, kLauncherMutex));
  ASSERT_TRUE(event);
  const Outcome outcome = runLauncher();
  ASSERT_TRUE(outcome.message);
  EXPECT_EQ(*outcome.message, "Der Startschutz konnte nicht geöffnet werden.");
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_TRUE(readStandinRuns(binDir_).empty());
}

struct MissingComponents {
  std::vector<std::string> removed;  // relative to the install directory
  std::string named;
};

class MissingComponentTest : public LauncherTest, public ::testing::WithParamInterface<MissingComponents> {};

// A folder without the components is no installation (a copy of the launcher in Downloads, say):
// its README.md and changelogs are the user's and stay.
TEST_P(MissingComponentTest, IsNamedInCheckingOrderAndTheFolderIsLeftAlone) {
  for (const char* doc : {"README.md", "CHANGELOG.md", "CHANGELOG-5.0.md"}) writeFile(installDir_ + "\\" + doc, "mine");
  for (const std::string& path : GetParam().removed) ASSERT_TRUE(win::removeFile(installDir_ + "\\" + path).ok());
  const Outcome outcome = runLauncher();
  ASSERT_TRUE(outcome.message);
  EXPECT_EQ(*outcome.message, "Programmkomponente fehlt:\r\n" + installDir_ + "\\" + GetParam().named +
                                  "\r\n\r\nBitte die Installation reparieren.");
  EXPECT_EQ(outcome.exitCode, 0u);
  for (const char* doc : {"README.md", "CHANGELOG.md", "CHANGELOG-5.0.md"}) {
    EXPECT_EQ(readFile(installDir_ + "\\" + doc), "mine") << doc;
  }
  EXPECT_FALSE(fileExists(dataDir())) << "nothing is created before the checks pass";
}

const char kJavaw[] = "runtime\\bin\\javaw.exe";
const char kJar[] = "server\\torvanel-runtime.jar";
const char kRhino[] = "lib\\rhino-1.9.1.jar";
INSTANTIATE_TEST_SUITE_P(Cases, MissingComponentTest,
                         ::testing::Values(MissingComponents{{kJavaw}, kJavaw}, MissingComponents{{kRhino}, kRhino},
                                           MissingComponents{{kJar, kRhino}, kJar},
                                           MissingComponents{{kJavaw, kJar, kRhino}, kJavaw}));

TEST_F(LauncherTest, ChangedRuntimeJarIsRefused) {
  writeFile(installDir_ + "\\server\\torvanel-runtime.jar", "changed");
  const Outcome outcome = runLauncher();
  ASSERT_TRUE(outcome.message);
  EXPECT_EQ(*outcome.message, "Programmkomponente wurde verändert. Bitte die IDE neu installieren.");
  EXPECT_TRUE(readStandinRuns(binDir_).empty());
}

TEST_F(LauncherTest, UnreadableRuntimeJarShowsTheFileError) {
  const std::string jar = installDir_ + "\\server\\torvanel-runtime.jar";
  ASSERT_TRUE(win::removeFile(jar).ok());
  ASSERT_TRUE(::CreateDirectoryW(std::wstring(jar.begin(), jar.end()).c_str(), nullptr));
  const Outcome outcome = runLauncher();
  ASSERT_TRUE(outcome.message);
  EXPECT_EQ(outcome.message->rfind("open " + jar + ": ", 0), 0u) << *outcome.message;
}

TEST_F(LauncherTest, MissingLocalAppDataIsReported) {
  for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("")}) {
    localAppData_ = value;
    const Outcome outcome = runLauncher();
    ASSERT_TRUE(outcome.message);
    EXPECT_EQ(*outcome.message, "LOCALAPPDATA ist nicht definiert.");
  }
  EXPECT_TRUE(readStandinRuns(binDir_).empty());
}

TEST_F(LauncherTest, DataDirectoryThatCannotBeCreatedIsReported) {
  writeFile(root_ / "blocked", "a file where a folder should be");
  localAppData_ = root_ / "blocked";
  const Outcome outcome = runLauncher();
  ASSERT_TRUE(outcome.message);
  EXPECT_EQ(outcome.message->rfind("mkdir ", 0), 0u) << *outcome.message;
  EXPECT_TRUE(readStandinRuns(binDir_).empty());
}

TEST_F(LauncherTest, DesktopLogThatCannotBeOpenedIsReported) {
  const std::string log = desktopLog();
  ASSERT_TRUE(win::createDirectories(log).ok());  // a folder in the log's place
  const Outcome outcome = runLauncher();
  ASSERT_TRUE(outcome.message);
  EXPECT_EQ(outcome.message->rfind("open " + log + ": ", 0), 0u) << *outcome.message;
  EXPECT_TRUE(readStandinRuns(binDir_).empty());
}

TEST_F(LauncherTest, RuntimeThatCannotStartIsReported) {
  const std::string javaw = binDir_ + "\\javaw.exe";
  writeFile(javaw, "this is no program");
  const Outcome outcome = runLauncher();
  ASSERT_TRUE(outcome.message);
  const std::string prefix = "Java-Anwendung konnte nicht gestartet werden:\r\nstart " + javaw + ": ";
  EXPECT_EQ(outcome.message->rfind(prefix, 0), 0u) << *outcome.message;
  EXPECT_GT(outcome.message->size(), prefix.size()) << "the system's message follows";
  // The header block was written before the start was tried.
  EXPECT_NE(readFile(desktopLog()).find("--- Torvanel Development Tool 5.1.7 ---"), std::string::npos);
}

}  // namespace
}  // namespace torvanel::testing
