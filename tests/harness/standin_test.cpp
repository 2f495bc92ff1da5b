#include <windows.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/core/path.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/process.h"
#include "tests/harness/standin.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

// Looks the header up by the exact key given. An absent header gives an empty string, so a missing
// header fails an equality check instead of crashing.
std::string header(const HttpResponse& response, const std::string& name) {
  const auto it = response.headers.find(name);
  return it == response.headers.end() ? std::string() : it->second;
}

class StandinTest : public ::testing::Test {
 protected:
  // Port 0: other test runs on this machine may hold the product's port.
  std::unique_ptr<RunningProcess> startBase(StandinBehaviour behaviour, std::uint16_t& port) {
    // Forced to 0 whatever the caller set, so the port always comes from the listening event.
    behaviour.port = 0;
    // A running copy cannot be overwritten; later starts only change the settings.
    EXPECT_TRUE((fileExists(bin + "\\javaw.exe") ? writeStandinBehaviour(bin, behaviour) : installStandin(bin, behaviour)).ok());
    ProcessSpec base = programCall(bin + "\\javaw.exe", {"--base", dir / "data"});
    base.workingDirectory = dir.path();
    auto process = std::make_unique<RunningProcess>(base);
    EXPECT_TRUE(process->started());
    // Filters by this process's pid, because every start from this folder writes to the same
    // events file.
    const auto listening = waitForStandinEvent(bin, "listening", 20s, process->pid());
    EXPECT_TRUE(listening);
    // On a missed event the port is 0, which the callers then assert against.
    port = listening ? static_cast<std::uint16_t>(listening->port) : 0;
    return process;
  }

  TempDir dir;
  const std::string bin = dir / "runtime\\bin";
  StandinCleanup cleanup{bin};
};

TEST_F(StandinTest, BaseStartIsRecordedServesStatusAndEndsOnShutdown) {
  StandinBehaviour behaviour;
  behaviour.port = 0;
  ASSERT_TRUE(installStandin(bin, behaviour).ok());
  // A path with a space and non-ASCII letters, so the recorded arguments and LOCALAPPDATA must
  // come through the UTF-8 and wide-character conversions intact.
  const std::string localAppData = dir / "Lokale Daten äö";
  const std::vector<std::string> args{"-classpath", "C:\\Pro gramme\\x.jar;lib\\*", "de.vaqo.torvanellocal.DevelopmentTool",
                                      "--base", localAppData + "\\olvex"};
  ProcessSpec start = programCall(bin + "\\javaw.exe", args);
  start.workingDirectory = dir.path();
  start.environment = {{"LOCALAPPDATA", localAppData}};
  RunningProcess process(start);
  ASSERT_TRUE(process.started());
  const auto listening = waitForStandinEvent(bin, "listening", 20s, process.pid());
  ASSERT_TRUE(listening);

  const std::vector<StandinRun> runs = readStandinRuns(bin);
  ASSERT_EQ(runs.size(), 1u);
  const StandinRun& run = runs[0];
  EXPECT_EQ(run.pid, process.pid());
  EXPECT_EQ(run.program, bin + "\\javaw.exe");
  EXPECT_EQ(run.args, args);
  // The argument with a space must appear in quotes in the raw command line, while args holds it
  // unquoted.
  EXPECT_NE(run.commandLine.find("\"C:\\Pro gramme\\x.jar;lib\\*\""), std::string::npos) << run.commandLine;
  EXPECT_EQ(run.workingDirectory, dir.path());
  EXPECT_EQ(run.stdinType, "pipe");
  EXPECT_EQ(run.stdoutType, "pipe");
  EXPECT_EQ(run.stderrType, "pipe");
  EXPECT_EQ(run.stdinAtEnd, true);
  EXPECT_EQ(run.localAppData, localAppData);
  // 1700000000000 ms is a lower bound that a real clock passes. A zero or a value in seconds
  // (about 1.7e9) fails it.
  EXPECT_GT(run.startTimeMs, 1700000000000LL);

  const auto port = static_cast<std::uint16_t>(listening->port);
  const auto status = httpExchange(port, "GET", "/api/status", 5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 200);
  EXPECT_EQ(header(*status, "connection"), "close");
  // Compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(status->body), (nlohmann::json{{"ok", true}, {"appServerVersion", "5.1.7"}}));

  const auto shutdown = httpExchange(port, "POST", "/api/shutdown", 5s);
  ASSERT_TRUE(shutdown);
  EXPECT_EQ(shutdown->status, 200);
  const ProcessResult result = process.finish(10s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0u);
  EXPECT_EQ(result.standardOutput, "standin stdout\n");
  EXPECT_EQ(result.standardError, "standin stderr\n");
  // After the exit nothing accepts on the port any more.
  EXPECT_FALSE(rawExchange(port, "", 2s).connected);
  // The next test's server gets the port at once, although this one closed the connections.
  LoopbackServer next;
  EXPECT_TRUE(next.start(port, [](SOCKET) {}).ok());

  const std::vector<StandinEvent> events = readStandinEvents(bin);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().event, "exit");
  EXPECT_EQ(events.back().reason, "shutdown");
  int requests = 0;
  for (const StandinEvent& event : events) requests += event.event == "request";
  // Two requests: the status GET and the shutdown POST.
  EXPECT_EQ(requests, 2);
}

TEST_F(StandinTest, VersionGoesToStandardErrorWithTheConfiguredExitCode) {
  StandinBehaviour behaviour;
  // A \r\n line end checks that the text reaches standard error byte for byte.
  behaviour.versionText = "openjdk version \"21.0.5\" 2024-10-15 LTS\r\n";
  behaviour.versionExitCode = 3;
  ASSERT_TRUE(installStandin(bin, behaviour).ok());
  const ProcessResult result = runProcess(programCall(bin + "\\java.exe", {"-version"}), 20s);
  EXPECT_EQ(result.exitCode, 3u);
  EXPECT_EQ(result.standardError, behaviour.versionText);
  EXPECT_EQ(result.standardOutput, "");
  // A "-version" call is recorded as a start too.
  ASSERT_EQ(readStandinRuns(bin).size(), 1u);
  EXPECT_EQ(readStandinRuns(bin)[0].args, std::vector<std::string>{"-version"});
}

TEST_F(StandinTest, EndsByItselfAfterConnectAndAfterItsLifetime) {
  StandinBehaviour behaviour;
  behaviour.connectLifetimeMs = 100;
  behaviour.lifetimeMs = 1500;
  behaviour.mode = StatusMode::Silent;
  behaviour.port = 0;
  ASSERT_TRUE(installStandin(bin, behaviour).ok());
  RunningProcess connect(programCall(bin + "\\javaw.exe", {"--connect"}, false));
  RunningProcess base(programCall(bin + "\\javaw.exe", {"--base", "x"}, false));
  // Both must end by themselves with code 0: the connect start after 100 ms, the base start after
  // its 1500 ms lifetime.
  EXPECT_EQ(connect.wait(20s), 0u);
  EXPECT_EQ(base.wait(20s), 0u);
  // The processes have already ended, so their exit events should already be written; 1 s is
  // enough.
  const auto connectExit = waitForStandinEvent(bin, "exit", 1s, connect.pid());
  const auto baseExit = waitForStandinEvent(bin, "exit", 1s, base.pid());
  ASSERT_TRUE(connectExit && baseExit);
  EXPECT_EQ(connectExit->reason, "connect");
  // Silent mode means nothing asks the base start to shut down, so only its lifetime can end it.
  EXPECT_EQ(baseExit->reason, "lifetime");
}

TEST_F(StandinTest, StatusTurnsReadyAfterTheConfiguredTime) {
  StandinBehaviour behaviour;
  // 8 s: the first request follows the "listening" event within a fraction of that even on two
  // busy cores under Wine.
  behaviour.readyAfterMs = 8000;
  behaviour.appServerVersion = "5.1.6";
  std::uint16_t port = 0;
  auto process = startBase(behaviour, port);
  ASSERT_NE(port, 0);
  // This asks well within the 8 s, so the answer must still say not ready.
  const auto early = httpExchange(port, "GET", "/api/status", 5s);
  ASSERT_TRUE(early);
  EXPECT_EQ(nlohmann::json::parse(early->body), (nlohmann::json{{"ok", false}, {"appServerVersion", "5.1.6"}}));
  // Then it turns ready: asked until it says so, rather than after a fixed pause.
  bool ready = false;
  // Polls every 200 ms for up to 30 s. Each request waits at most 5 s, so a slow machine lengthens
  // the loop without failing it early.
  for (const auto deadline = std::chrono::steady_clock::now() + 30s; !ready && std::chrono::steady_clock::now() < deadline;) {
    const auto late = httpExchange(port, "GET", "/api/status", 5s);
    ASSERT_TRUE(late);
    ready = nlohmann::json::parse(late->body)["ok"] == true;
    if (!ready) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(ready);
  stopStandins(bin);
  // stopStandins must have ended the process within 5 s, with 259 as the exit code it reports.
  EXPECT_EQ(process->wait(5s), 259u);
}

TEST_F(StandinTest, RefusedShutdownForUpdateKeepsItRunning) {
  StandinBehaviour behaviour;
  behaviour.shutdownForUpdateStatus = 409;
  std::uint16_t port = 0;
  auto process = startBase(behaviour, port);
  ASSERT_NE(port, 0);
  const auto refused = httpExchange(port, "POST", "/api/system/shutdown-for-update", 5s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  // The refused request must not end the process within 300 ms, and it still answers status
  // afterwards.
  EXPECT_FALSE(process->wait(300ms));
  ASSERT_TRUE(httpExchange(port, "GET", "/api/status", 5s));

  behaviour.shutdownForUpdateStatus = 202;
  // javaw.exe now exists, so startBase only rewrites the settings. The first process keeps
  // running, and port is replaced by the second start's port.
  auto second = startBase(behaviour, port);
  const auto accepted = httpExchange(port, "POST", "/api/system/shutdown-for-update", 5s);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 202);
  // 202 is a 2xx status, so this start ends, with code 0.
  EXPECT_EQ(second->wait(10s), 0u);
}

// One case of the suite: the mode and status code to configure, and a function that judges the raw
// exchange.
struct OddMode {
  StatusMode mode;
  int statusCode;
  void (*check)(const RawExchange&);
};

class StandinOddModeTest : public StandinTest, public ::testing::WithParamInterface<OddMode> {};

TEST_P(StandinOddModeTest, AnswersStatusAsConfigured) {
  StandinBehaviour behaviour;
  behaviour.mode = GetParam().mode;
  behaviour.statusCode = GetParam().statusCode;
  std::uint16_t port = 0;
  auto process = startBase(behaviour, port);
  ASSERT_NE(port, 0);
  // Reads for at most 1.5 s and at most 2 MiB. The Endless and Huge cases fill that cap, and their
  // checks compare against it.
  const RawExchange exchange =
      rawExchange(port, "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1500ms, 2 * 1024 * 1024);
  // Every listed mode accepts the connection; NoListen is not among the cases.
  ASSERT_TRUE(exchange.connected);
  GetParam().check(exchange);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, StandinOddModeTest,
    ::testing::Values(
        OddMode{StatusMode::Silent, 200,
                [](const RawExchange& e) {
                  // Silent accepts but sends nothing, so the read can only end by timing out.
                  EXPECT_TRUE(e.timedOut);
                  EXPECT_EQ(e.received, "");
                }},
        OddMode{StatusMode::Close, 200,
                [](const RawExchange& e) {
                  // Close ends the connection at once: no timeout and no bytes.
                  EXPECT_FALSE(e.timedOut);
                  EXPECT_EQ(e.received, "");
                }},
        OddMode{StatusMode::Garbage, 200,
                [](const RawExchange& e) {
                  EXPECT_FALSE(e.timedOut);
                  EXPECT_FALSE(e.received.empty());
                  // Garbage sends bytes that do not parse as an HTTP response.
                  EXPECT_FALSE(parseHttpResponse(e.received));
                }},
        OddMode{StatusMode::NotJson, 200,
                [](const RawExchange& e) {
                  const auto response = parseHttpResponse(e.received);
                  ASSERT_TRUE(response) << e.received;
                  EXPECT_EQ(response->status, 200);
                  // NotJson is valid HTTP with status 200, but its body fails to parse as JSON.
                  EXPECT_TRUE(nlohmann::json::parse(response->body, nullptr, false).is_discarded());
                }},
        OddMode{StatusMode::Json, 503,
                [](const RawExchange& e) {
                  const auto response = parseHttpResponse(e.received);
                  ASSERT_TRUE(response) << e.received;
                  // Json mode with status code 503 shows that statusCode is applied to the normal
                  // answer.
                  EXPECT_EQ(response->status, 503);
                }},
        OddMode{StatusMode::Endless, 200,
                [](const RawExchange& e) {
                  const auto response = parseHttpResponse(e.received);
                  ASSERT_TRUE(response);
                  EXPECT_FALSE(response->headers.contains("content-length"));
                  // The body never ends, so exactly the 2 MiB cap (2097152 bytes) is received.
                  EXPECT_EQ(e.received.size(), 2u * 1024 * 1024);
                }},
        OddMode{StatusMode::Huge, 200,
                [](const RawExchange& e) {
                  const auto response = parseHttpResponse(e.received);
                  ASSERT_TRUE(response);
                  // 104857600 is 100 × 1024 × 1024, announced even though the read stops at 2 MiB.
                  EXPECT_EQ(header(*response, "content-length"), "104857600");
                  EXPECT_EQ(response->body.substr(0, 6), "{\"ok\":");
                  EXPECT_EQ(e.received.size(), 2u * 1024 * 1024);
                }}),
    [](const ::testing::TestParamInfo<OddMode>& info) {
      // Names cases such as "silent200" or "json503", so the mode and code pair stays unique.
      return std::string(statusModeName(info.param.mode)) + std::to_string(info.param.statusCode);
    });

}  // namespace
}  // namespace torvanel::testing
