#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <torvanel/build_config.h>

#include "common/core/text.h"
#include "common/crypto/sha256.h"
#include "common/win/handles.h"
#include "common/product.h"
#include "setup/install/runtime.h"
#include "tests/harness/standin.h"
#include "torvanel/test_config.h"
#include "tests/harness/temp_dir.h"
#include "tests/setup/download_scenario.h"
#include "tests/setup/download_test_support.h"

namespace torvanel::setup {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::writeSetupScenarioFile;

// The same text chooseTemurinAsset returns when no element matches, so both levels can be compared
// against it.
constexpr const char* kNoRuntime = "Adoptium API lieferte keine passende Windows-x64-JRE-21-Runtime";

// checksum and link are inserted as raw JSON, so callers pass quoted strings, null or a bare
// number.
std::string asset(const std::string& checksum, const std::string& link) {
  return R"({"binary":{"package":{"checksum":)" + checksum + R"(,"link":)" + link +
         R"(,"name":"OpenJDK21U-jre_x64_windows_hotspot_21.0.5_11.zip","size":46612345}},"release_name":"jdk-21.0.5+11"})";
}

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetSetupScenario(); }
  testing::TempDir dir_{"torvanel-runtime-"};
};

// The first element's checksum is null, so the second one is chosen. Exactly one GET must reach
// the configured host, with the fixed query and the setup's user agent.
TEST_F(RuntimeTest, FetchAskesTheApiOnceWithItsQueryAndUserAgent) {
  writeSetupScenarioFile("api-body", "[" + asset("null", R"("https://one")") + "," +
                                         asset(R"("ABCDEF")", R"("https://localhost/runtime.zip")") + "]");
  Result<AdoptiumAsset> chosen = fetchTemurinAsset();
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_EQ(chosen->checksum, "ABCDEF");
  EXPECT_EQ(chosen->link, "https://localhost/runtime.zip");
  EXPECT_EQ(chosen->name, "OpenJDK21U-jre_x64_windows_hotspot_21.0.5_11.zip");
  EXPECT_EQ(chosen->size, 46612345);
  EXPECT_EQ(chosen->releaseName, "jdk-21.0.5+11");
  const std::vector<testing::RecordedRequest> requests = testing::setupServerRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].host, build::kAdoptiumApiHost);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path,
            "/v3/assets/latest/21/hotspot?architecture=x64&heap_size=normal&image_type=jre&jvm_impl=hotspot"
            "&os=windows&project=jdk&vendor=eclipse");
  EXPECT_EQ(requests[0].userAgent, product::kSetupUserAgent);
}

// A non-200 status fails with its code even when the body holds a usable asset, as the 503 case
// shows. A body of 4 * 1024 * 1024 + 1 = 4194305 bytes is one past the 4194304-byte limit.
TEST_F(RuntimeTest, FetchFailures) {
  const struct {
    const char* status;
    std::string body;
    std::string error;  // the whole text, or its start when it ends in "…"
  } cases[] = {
      {"200", "[]", kNoRuntime},
      {"200", "null", kNoRuntime},
      {"200", "[" + asset("null", R"("https://one")") + "]", kNoRuntime},
      {"503", "[" + asset(R"("aa")", R"("https://one")") + "]", "Adoptium API: HTTP 503"},
      {"204", "", "Adoptium API: HTTP 204"},
      {"404", "", "Adoptium API: HTTP 404"},
      {"200", "[" + asset("5", R"("https://one")") + "]", "JSON-Typfehler: [0].binary.package.checksum ist number…"},
      {"200", std::string(4 * 1024 * 1024 + 1, ' '), "Adoptium API: Antwort ist länger als 4194304 Bytes"},
  };
  for (const auto& c : cases) {
    writeSetupScenarioFile("api-status", c.status);
    writeSetupScenarioFile("api-body", c.body);
    Result<AdoptiumAsset> chosen = fetchTemurinAsset();
    ASSERT_FALSE(chosen) << c.status << " " << c.body.substr(0, 80);
    const std::string& message = chosen.error().message();
    // The ellipsis is three bytes in UTF-8, so the size check keeps a bare "…" from being read as
    // an empty prefix.
    const std::string ellipsis = "\u2026";
    if (c.error.size() > ellipsis.size() && c.error.ends_with(ellipsis)) {
      EXPECT_EQ(message.rfind(c.error.substr(0, c.error.size() - ellipsis.size()), 0), 0u) << message;
    } else {
      EXPECT_EQ(message, c.error);
    }
  }
}

TEST_F(RuntimeTest, FetchWithAServerThatHangsUpIsTheClientsError) {
  // "close" makes the server drop the connection, so the error must come from the HTTP client and
  // not carry the "Adoptium API" prefix.
  writeSetupScenarioFile("api-status", "close");
  Result<AdoptiumAsset> chosen = fetchTemurinAsset();
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().message().find("Adoptium API"), std::string::npos) << chosen.error().message();
}

// "1.8.0_421" passes because "21" occurs inside it. A Java 17 report fails and is quoted with only
// its final newline removed, a whitespace-only report leaves nothing after the prefix, and exit
// code 1 fails whatever the text says.
TEST_F(RuntimeTest, JavaCheckReadsTheVersionReport) {
  const std::string bin = dir_ / "runtime\\bin";
  testing::StandinCleanup cleanup(bin);
  const std::string java17 =
      "openjdk version \"17.0.9\" 2023-10-17\n"
      "OpenJDK Runtime Environment Temurin-17.0.9+9 (build 17.0.9+9)\n"
      "OpenJDK 64-Bit Server VM Temurin-17.0.9+9 (build 17.0.9+9, mixed mode, sharing)\n";
  const struct {
    std::string version;
    int exitCode;
    std::string error;  // empty: passes
  } cases[] = {
      {testing::StandinBehaviour{}.versionText, 0, ""},
      {"java version \"1.8.0_421\"\n", 0, ""},  // 21 inside another number still passes
      {java17, 0, "private Runtime meldet nicht Java 21: " + java17.substr(0, java17.size() - 1)},
      {"\r\n  \t", 0, "private Runtime meldet nicht Java 21: "},
      {testing::StandinBehaviour{}.versionText, 1, "private Java-Runtime startet nicht: Prozess endete mit Exit-Code 1"},
  };
  for (const auto& c : cases) {
    testing::StandinBehaviour behaviour;
    behaviour.versionText = c.version;
    behaviour.versionExitCode = c.exitCode;
    ASSERT_TRUE(testing::installStandin(bin, behaviour));
    Status checked = runJavaCheck(bin + "\\java.exe");
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << c.version << ": " << checked.error().message();
    } else {
      ASSERT_FALSE(checked) << c.version;
      EXPECT_EQ(checked.error().message(), c.error);
    }
  }
  // The runtime wrote into a pipe of ours and read the null device, whatever handles the test
  // program itself has.
  const std::vector<testing::StandinRun> runs = testing::readStandinRuns(bin);
  ASSERT_FALSE(runs.empty());
  // The last run got exactly "-version", wrote both streams into pipes, and read a character
  // device that was already at its end.
  EXPECT_EQ(runs.back().args, std::vector<std::string>{"-version"});
  EXPECT_EQ(runs.back().stdoutType, "pipe");
  EXPECT_EQ(runs.back().stderrType, "pipe");
  EXPECT_EQ(runs.back().stdinType, "char");
  EXPECT_EQ(runs.back().stdinAtEnd, true);
}

TEST_F(RuntimeTest, JavaCheckReadsBothStreamsInTheOrderWritten) {
  // The probe writes to stdout, then stderr, then stdout again. Keeping that order in the message
  // shows both streams were read from one pipe in the order written.
  Status checked = runJavaCheck(testing::kTestBinDir + "\\runtime-version-probe.exe");
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(),
            "private Runtime meldet nicht Java 21: out: runtime 17\nerr: build 2\nout: release 1");
}

TEST_F(RuntimeTest, JavaCheckEndsARuntimeThatHangs) {
  const std::string pidFile = dir_ / "probe.pid";
  // The probe, inheriting this variable, writes its process id to the file and then never exits.
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TORVANEL_PROBE_HANG_PIDFILE", toWide(pidFile).c_str()));
  const auto started = std::chrono::steady_clock::now();
  Status checked = runJavaCheck(testing::kTestBinDir + "\\runtime-version-probe.exe", std::chrono::seconds(3));
  const auto took = std::chrono::steady_clock::now() - started;
  ::SetEnvironmentVariableW(L"TORVANEL_PROBE_HANG_PIDFILE", nullptr);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().message(),
            "private Java-Runtime startet nicht: keine Antwort innerhalb von 3 Sekunden, der Prozess wurde beendet");
  // The check waits the full 3-second limit but ends well before 30 seconds.
  EXPECT_GE(took, std::chrono::seconds(3));
  EXPECT_LT(took, std::chrono::seconds(30));
  // The hanging runtime, the one process the check started, is gone.
  const std::string pid = readFile(pidFile);
  ASSERT_FALSE(pid.empty()) << "the probe did not start";
  // A process that can no longer be opened is already gone. One that can be opened must end within
  // 10 seconds.
  win::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid))));
  if (process) {
    EXPECT_EQ(::WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
  }
}

TEST_F(RuntimeTest, JavaCheckOfAProgramThatCannotStart) {
  const std::string damaged = dir_ / "damaged\\java.exe";
  // Starting with "MZ" is not enough to make a valid program, so starting it fails in the same way
  // as starting a missing file. Both messages must name the path.
  testing::writeFile(damaged, "MZ this is no program");
  const std::string missing = dir_ / "missing\\java.exe";
  for (const std::string& program : {damaged, missing}) {
    Status checked = runJavaCheck(program);
    ASSERT_FALSE(checked) << program;
    EXPECT_EQ(checked.error().message().rfind("private Java-Runtime startet nicht: start " + program + ": ", 0), 0u)
        << checked.error().message();
  }
}

TEST_F(RuntimeTest, RhinoFromTheFirstHostThatDelivers) {
  ASSERT_EQ(build::kMavenHosts[0], "localhost");
  ASSERT_EQ(build::kMavenHosts[1], "127.0.0.1");
  ASSERT_EQ(*sha256Hex(testing::rhinoStandinJar()), build::kRhinoSha256) << "the test preset's TORVANEL_RHINO_SHA256";
  const std::string jar = dir_ / "rhino-1.9.1.jar";
  const struct {
    const char* primary;
    std::vector<std::string> hosts;
  } cases[] = {
      {"ok", {"localhost"}},
      {"close", {"localhost", "127.0.0.1"}},
      {"wrong", {"localhost", "127.0.0.1"}},
      {"truncate", {"localhost", "127.0.0.1"}},
      {"404", {"localhost", "127.0.0.1"}},
  };
  for (const auto& c : cases) {
    testing::resetSetupScenario();
    writeSetupScenarioFile("maven-localhost", c.primary);
    // An optional is used because the result is assigned inside the lambda that recordProgress
    // runs.
    std::optional<Result<std::string>> path;
    const Recorded run = recordProgress([&] {
      path = installRhino(dir_.path());
      return Status();
    });
    ASSERT_TRUE(*path) << c.primary << ": " << path->error().message();
    EXPECT_EQ(**path, jar);
    EXPECT_EQ(readFile(jar), testing::rhinoStandinJar()) << c.primary;
    std::vector<std::string> hosts;
    for (const testing::RecordedRequest& request : testing::setupServerRequests()) {
      EXPECT_EQ(request.path, "/maven2/org/mozilla/rhino/1.9.1/rhino-1.9.1.jar");
      EXPECT_EQ(request.userAgent, product::kSetupUserAgent);
      hosts.push_back(request.host);
    }
    EXPECT_EQ(hosts, c.hosts) << c.primary;
    ASSERT_FALSE(run.texts.empty());
    EXPECT_EQ(run.texts.back(), "Programmbibliotheken werden heruntergeladen \u2013 Download abgeschlossen");
    // The download step ends the bar at 62 percent, and its first text reports "0." before any
    // bytes arrive.
    EXPECT_EQ(run.finalPercent, 62);
    EXPECT_EQ(run.texts.front().rfind("Programmbibliotheken werden heruntergeladen \u2013 0.", 0), 0u) << run.texts.front();
  }
}

TEST_F(RuntimeTest, RhinoFailsWithTheSecondHostsErrorAndLeavesNoJar) {
  const std::string jar = dir_ / "rhino-1.9.1.jar";
  const std::string wrongDigest = *sha256Hex(testing::rhinoStandinJar().substr(0, 1359999) + "?");
  const struct {
    const char* primary;
    const char* secondary;
    std::string error;
  } cases[] = {
      {"wrong", "404", "Download fehlgeschlagen: HTTP 404"},
      {"404", "wrong",
       "SHA-256-Pr\u00fcfung fehlgeschlagen. Erwartet " + std::string(build::kRhinoSha256) + ", erhalten " + wrongDigest},
  };
  // Whatever the first host did, the error comes from the second host, and no jar file is left
  // behind.
  for (const auto& c : cases) {
    testing::resetSetupScenario();
    writeSetupScenarioFile("maven-localhost", c.primary);
    writeSetupScenarioFile("maven-127.0.0.1", c.secondary);
    std::optional<Result<std::string>> path;
    recordProgress([&] {
      path = installRhino(dir_.path());
      return Status();
    });
    ASSERT_FALSE(*path);
    EXPECT_EQ(path->error().message(), c.error);
    EXPECT_FALSE(fileExists(jar));
  }
}

}  // namespace
}  // namespace torvanel::setup
