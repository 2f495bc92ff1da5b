#pragma once

// What the install sequence tests share: an earlier installation, the Adoptium and Maven
// stand-ins, and a played local server of the desktop application.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "common/core/text.h"
#include "common/product.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/temp_dir.h"
#include "tests/setup/download_scenario.h"

namespace torvanel::testing {

// An installation of ours as an earlier setup left it, with a read-only file and subfolders.
inline void seedPreviousInstallation(const std::string& dir) {
  writeFile(dir + "\\update-package.json",
            "{\n  \"product\": \"Torvanel Development Tool\",\n  \"version\": \"5.1.6\"\n}\n");
  writeFile(dir + "\\TorvanelDevelopmentTool.exe", "old launcher");
  writeFile(dir + "\\runtime\\bin\\old.dll", "old runtime");
  writeFile(dir + "\\lib\\old.jar", "old library");
  writeFile(dir + "\\server\\notes.txt", "old server file");
  ::SetFileAttributesW(toWide(dir + "\\server\\notes.txt").c_str(), FILE_ATTRIBUTE_READONLY);
}

// The Adoptium and Maven stand-ins as one install run meets them.
class SetupScenario {
 public:
  // Built by the test build from the desktop application stand-in.
  static constexpr const char* kRuntimeArchive = TORVANEL_TEST_RUNTIME_ZIP;
  static constexpr const char* kRuntimeArchiveWithoutJavaw = TORVANEL_TEST_RUNTIME_ZIP_WITHOUT_JAVAW;
  // Its java.exe ends -version with exit code 1.
  static constexpr const char* kRuntimeArchiveFailingVersion = TORVANEL_TEST_RUNTIME_ZIP_FAILING_VERSION;
  enum class Host { Primary, Secondary };

  SetupScenario() { reset(); }
  void reset() { resetSetupScenario(); }

  // The API lists the archive with its own digest, or with `checksum` in its place.
  void serveRuntime(const std::string& archive, const std::string& checksum = {}) {
    const std::string bytes = readFile(archive);
    EXPECT_FALSE(bytes.empty()) << archive;
    writeSetupScenarioFile("runtime.zip", bytes);
    if (!checksum.empty()) {
      answerAdoptium(200, R"([{"binary":{"package":{"checksum":")" + checksum +
                              R"(","link":"https://localhost/runtime.zip","name":"runtime.zip","size":1}}}])");
    }
  }
  void failAdoptium(int status) { writeSetupScenarioFile("api-status", std::to_string(status)); }
  void answerAdoptium(int status, const std::string& body) {
    writeSetupScenarioFile("api-status", std::to_string(status));
    writeSetupScenarioFile("api-body", body);
  }
  void failMaven(Host host, int status) {
    writeSetupScenarioFile(host == Host::Primary ? "maven-localhost" : "maven-127.0.0.1", std::to_string(status));
  }
  std::vector<RecordedRequest> requests() const { return setupServerRequests(); }
  static std::string rhinoJarBytes() { return rhinoStandinJar(); }
};

// The local server of a running desktop application, played in the test: it answers the status
// request until it has been asked to shut down.
class PlayedApplication {
 public:
  explicit PlayedApplication(bool obeys) : obeys_(obeys) {
    const Status started = server_.start(product::kLocalServerPort, [this](SOCKET client) {
      const std::optional<HttpRequest> request = readHttpRequest(client);
      if (!request) return;
      if (request->method == "POST" && request->path == "/api/shutdown") {
        ++shutdowns_;
        sendAll(client, httpResponseText(200, "{}"));
        if (obeys_) stopping_ = true;
        return;
      }
      if (stopping_) return;  // closes without an answer: as good as gone
      sendAll(client, httpResponseText(200, R"({"ok":true,"appServerVersion":"5.1.7"})"));
    });
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error().message());
  }
  int shutdowns() const { return shutdowns_; }

 private:
  bool obeys_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> shutdowns_{0};
  LoopbackServer server_;
};

}  // namespace torvanel::testing
