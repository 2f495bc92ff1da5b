// The real updater under Wine where an update can go wrong: files that stay busy, packages that
// name one file twice, folders that are no installation, two updates at once, and every message
// that a refused or failed update shows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"
#include "tests/updater/updater_fixture.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Plays the desktop application's local server on its port: records each request as
// "<method> <path>" and answers with what `answer` gives; nullopt closes the connection without
// an answer, as a server that has just gone away does.
class LocalApp {
 public:
  using Answer = std::function<std::optional<std::string>(const HttpRequest&)>;

  bool start(Answer answer) {
    return server_
        .start(32191,
               [this, answer = std::move(answer)](SOCKET client) {
                 std::optional<HttpRequest> request = readHttpRequest(client);
                 if (!request) return;
                 {
                   std::lock_guard lock(mutex_);
                   requests_.push_back(request->method + " " + request->path);
                 }
                 if (std::optional<std::string> reply = answer(*request)) sendAll(client, *reply);
               })
        .ok();
  }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  bool received(std::string_view request) const {
    const std::vector<std::string> all = requests();
    return std::find(all.begin(), all.end(), request) != all.end();
  }

  const LoopbackServer& server() const { return server_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  LoopbackServer server_;  // last: its handlers stop before the rest goes
};

win::UniqueFile openFile(const std::string& path, DWORD access, DWORD share) {
  return win::UniqueFile(
      ::CreateFileW(wptr(path).get(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Waits until `path` holds `content`; false when it did not within the time.
bool waitForContent(const std::string& path, const std::string& content, std::chrono::milliseconds within) {
  const Clock::time_point deadline = Clock::now() + within;
  while (Clock::now() < deadline) {
    if (readFile(path) == content) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Bytes that differ at every position from a shifted copy of themselves.
std::string patternBytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}

std::size_t countRequests(const std::string& log, std::string_view path) {
  std::size_t count = 0;
  for (std::size_t at = log.find(path); at != std::string::npos; at = log.find(path, at + 1)) ++count;
  return count;
}

// A restore that cannot be done leaves the backup where it is and says so: which file is not as
// before, and where its old content lies.
TEST_F(UpdaterTest, ARestoreThatFailsKeepsTheBackupAndNamesIt) {
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("server/b.jar", "new b")}));
  // b.jar is held open as a running program holds its files, for the whole run: all eight
  // copies fail and the rollback begins.
  win::UniqueFile busy = openFile(install_ + "\\server\\b.jar", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(busy);
  RunningProcess worker(workerSpec(workerArguments()));
  // Once a.jar has its new content, another program opens it without sharing: its restore
  // cannot open it either.
  ASSERT_TRUE(waitForContent(install_ + "\\server\\a.jar", "new a", 60s));
  win::UniqueFile held = openFile(install_ + "\\server\\a.jar", GENERIC_READ, 0);
  ASSERT_TRUE(held);
  const Outcome outcome = finishWorker(worker, 120s);
  held.reset();
  busy.reset();

  const std::string backupOpen = "(Sicherung in ";
  const std::string cause = "): Datei konnte nicht aktualisiert werden (server\\b.jar): ";
  ASSERT_TRUE(outcome.text.starts_with(kFailed + "Installation unvollständig – nicht wiederhergestellt: server\\a.jar " +
                                       backupOpen))
      << outcome.text;
  const std::size_t from = outcome.text.find(backupOpen) + backupOpen.size();
  const std::size_t to = outcome.text.find(cause, from);
  ASSERT_NE(to, std::string::npos) << outcome.text;
  const std::string backup = outcome.text.substr(from, to - from);
  EXPECT_TRUE(backup.starts_with(workFolderRoot() + "\\TorvanelDevelopmentTool-backup-")) << backup;
  EXPECT_TRUE(outcome.ended);

  EXPECT_EQ(readFile(backup + "\\server\\a.jar"), "old a");
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  EXPECT_EQ(readFile(install_ + "\\server\\b.jar"), "old b, longer than the new one");
  // The update folder went; the backup stays, as the message says.
  EXPECT_EQ(tempEntries(), std::vector<std::string>{baseName(backup)});
  removeTree(backup);
}

// A file that the failed update left cut short and partly rewritten, and that another program
// holds for a while during the rollback, is restored byte for byte by the rollback's retries.
TEST_F(UpdaterTest, TheRollbackRetriesABusyFileAndRestoresItWhole) {
  const std::string oldA = patternBytes(300'000, 1);
  const std::string newA = patternBytes(200'000, 2);
  writeFile(install_ + "\\server\\a.jar", oldA);
  publish(packageZip({identity("5.1.8"), member("server/a.jar", newA), member("server/b.jar", "new b")}));
  win::UniqueFile busy = openFile(install_ + "\\server\\b.jar", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(busy);
  RunningProcess worker(workerSpec(workerArguments()));
  ASSERT_TRUE(waitForContent(install_ + "\\server\\a.jar", newA, 60s));
  const Clock::time_point replaced = Clock::now();
  {
    // Truncated and partly written, as a copy that broke off leaves a file; then held without
    // sharing until well after b.jar's eight attempts (9 s) have started the rollback, but
    // before the rollback's own eight attempts are used up.
    win::UniqueFile cut = openFile(install_ + "\\server\\a.jar", GENERIC_WRITE, 0);
    ASSERT_TRUE(cut);
    ASSERT_TRUE(::SetEndOfFile(cut.get()));
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(cut.get(), newA.data(), 70'000, &written, nullptr));
    std::this_thread::sleep_until(replaced + 12s);
  }
  const Outcome outcome = finishWorker(worker, 120s);
  busy.reset();

  EXPECT_TRUE(outcome.text.starts_with(kFailed + "Datei konnte nicht aktualisiert werden (server\\b.jar): "))
      << outcome.text;
  EXPECT_TRUE(readFile(install_ + "\\server\\a.jar") == oldA) << "a.jar is not the old file";
  EXPECT_EQ(readFile(install_ + "\\server\\b.jar"), "old b, longer than the new one");
  EXPECT_TRUE(tempEntries().empty());
}

// One member per Windows file: a package that names a file twice, also under another spelling
// of the same name, or that names a stream or a device, installs nothing.
TEST_F(UpdaterTest, TwoMembersForOneFileAreRefusedBeforeAnythingIsInstalled) {
  struct Case {
    std::vector<ZipMember> members;
    std::string expected;
  };
  const Case cases[] = {
      {{member("server/a.jar", "new a"), member("server/a.jar", "newer a")},
       "Updatepaket enthält dieselbe Datei zweimal: „server/a.jar“ und „server/a.jar“"},
      {{member("server/a.jar", "new a"), member("server/A.JAR", "newer a")},
       "Updatepaket enthält dieselbe Datei zweimal: „server/a.jar“ und „server/A.JAR“"},
      {{member("server/b.jar", "new b"), member("server\\b.jar. ", "newer b")},
       "Updatepaket enthält dieselbe Datei zweimal: „server/b.jar“ und „server\\b.jar. “"},
      {{member("server/a.jar:alt", "hidden")}, "unsicherer Pfad im Update: server/a.jar:alt"},
      {{member("server/c.jar", "c"), member("desktop/app/NUL.txt", "device")},
       "unsicherer Pfad im Update: desktop/app/NUL.txt"},
  };
  for (const Case& c : cases) {
    std::vector<ZipMember> members{identity("5.1.8")};
    members.insert(members.end(), c.members.begin(), c.members.end());
    publish(packageZip(members));
    const Outcome outcome = runWorker();
    EXPECT_EQ(outcome.text, kFailed + c.expected);
    EXPECT_TRUE(outcome.ended) << c.expected;
    expectInstallUntouched();
    EXPECT_TRUE(tempEntries().empty()) << c.expected;
  }
}

// The worker runs with administrator rights: it changes nothing in a folder that is not an
// installation of the product, and does not even ask the application to stop.
TEST_F(UpdaterTest, TheWorkerChangesOnlyAnInstallation) {
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("Uninstall.exe", "new")}));
  LocalApp app;
  ASSERT_TRUE(app.start([](const HttpRequest&) { return httpResponseText(200, "{}"); }));
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;
  };
  const Case cases[] = {
      {"an unpacked update package", {{"update-package.json", "{\"product\": \"Torvanel Development Tool\"}"},
                                      {"server\\a.jar", "mine"}}},
      {"a folder of the user's", {{"notes.txt", "mine"}, {"server\\a.jar", "mine"}}},
      {"an empty folder", {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    const std::string folder = temp_ / ("other-" + std::to_string(index++));
    (void)win::createDirectories(folder);
    for (const auto& [name, content] : c.files) writeFile(joinPath(folder, name), content);
    std::vector<std::string> args = workerArguments();
    args[2] = folder;
    const Outcome outcome = runWorkerWith(args);
    EXPECT_EQ(outcome.text, kFailed + "Ordner ist keine Installation von Torvanel Development Tool: " + folder)
        << c.name;
    EXPECT_TRUE(outcome.ended) << c.name;
    for (const auto& [name, content] : c.files) EXPECT_EQ(readFile(joinPath(folder, name)), content) << c.name;
    EXPECT_FALSE(fileExists(joinPath(folder, "Uninstall.exe"))) << c.name;
  }
  EXPECT_TRUE(app.requests().empty()) << app.requests().front();
  EXPECT_TRUE(readFile(joinPath(scenarioDir(), "requests.log")).empty());
  EXPECT_TRUE(tempEntries().empty());
}

// While one worker runs, a second one ends at once with its message and does nothing: it asks
// for no manifest and does not ask the application to stop.
TEST_F(UpdaterTest, ASecondWorkerEndsWhileTheFirstRuns) {
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a")}));
  std::atomic<bool> gone{false};
  LocalApp app;
  // The application answers until the test lets it go, so the first worker waits in its stop.
  ASSERT_TRUE(app.start([&](const HttpRequest&) -> std::optional<std::string> {
    if (gone) return std::nullopt;
    return httpResponseText(200, "{}");
  }));
  RunningProcess first(workerSpec(workerArguments()));
  const Clock::time_point deadline = Clock::now() + 60s;
  while (Clock::now() < deadline && !app.received("GET /api/status")) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(app.received("GET /api/status")) << "the first worker never began to wait for the stop";

  const Outcome second = runWorker({}, 15s);
  const std::string log = readFile(joinPath(scenarioDir(), "requests.log"));
  gone = true;
  const Outcome firstOutcome = finishWorker(first, 60s);

  EXPECT_EQ(second.text, kFailed + "Es läuft bereits ein anderes Update von Torvanel Development Tool");
  EXPECT_TRUE(second.ended);
  EXPECT_EQ(countRequests(log, "/update.json"), 1u) << log;
  EXPECT_EQ(firstOutcome.text, kInstalled);
  std::size_t stopRequests = 0;
  for (const std::string& request : app.requests()) stopRequests += request.starts_with("POST ");
  EXPECT_EQ(stopRequests, 1u);
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  EXPECT_TRUE(tempEntries().empty());
}

TEST_F(UpdaterTest, ARefusedStopForUpdateFallsBackToShutdown) {
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a")}));
  std::atomic<bool> stopped{false};
  LocalApp app;
  ASSERT_TRUE(app.start([&](const HttpRequest& request) -> std::optional<std::string> {
    if (request.path == "/api/system/shutdown-for-update") return httpResponseText(403, "{}");
    if (request.path == "/api/shutdown") {
      stopped = true;
      return httpResponseText(200, "{}");
    }
    if (stopped) return std::nullopt;
    return httpResponseText(200, "{\"ok\":true}");
  }));
  const Outcome outcome = runWorker();
  EXPECT_EQ(outcome.text, kInstalled);
  EXPECT_EQ(app.requests(), (std::vector<std::string>{"POST /api/system/shutdown-for-update", "POST /api/shutdown",
                                                      "GET /api/status"}));
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
}

TEST_F(UpdaterTest, AStatusPollWithoutAnswerCountsAsStopped) {
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a")}));
  LocalApp app;
  ASSERT_TRUE(app.start([&](const HttpRequest& request) -> std::optional<std::string> {
    if (request.method == "POST") return httpResponseText(200, "{}");
    // Takes the status request and says nothing for far longer than the poll waits.
    (void)app.server().waitForStop(10s);
    return std::nullopt;
  }));
  const Outcome outcome = runWorker();
  EXPECT_EQ(outcome.text, kInstalled);
  EXPECT_EQ(app.requests(), (std::vector<std::string>{"POST /api/system/shutdown-for-update", "GET /api/status"}));
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
}

// Failures of the update server, of the package and of the arguments, each as the user reads
// it, with the installation untouched.
TEST_F(UpdaterTest, ServerAndPackageFailuresReachTheUser) {
  const std::string good = packageZip({identity("5.1.8"), member("server/a.jar", "new a")});
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string expected;
    bool wholeText = true;  // else the text begins with `expected`
    std::vector<std::string> args = {};  // empty: the usual ones
  };
  const Case cases[] = {
      {"manifest status", [&] {
         publish(good);
         writeFile(joinPath(scenarioDir(), "update-options"), "status=503");
       },
       "Updateserver antwortet mit HTTP 503"},
      {"manifest not JSON", [&] { writeFile(joinPath(scenarioDir(), "update.json"), "<html>Wartung</html>"); },
       "update.json ist ungültig: ", false},
      {"package status", [&] {
         publish(good);
         writeFile(joinPath(scenarioDir(), "package-options"), "status=404");
       },
       "Download fehlgeschlagen: Download HTTP 404"},
      {"no update-package.json", [&] { publish(packageZip({member("server/a.jar", "new a")})); },
       "update-package.json fehlt"},
      {"another product",
       [&] { publish(packageZip({identity("5.1.8", "Torvanel Server"), member("server/a.jar", "new a")})); },
       "Updatepaket gehört zu einem anderen Produkt: Torvanel Server"},
      {"name leaving the folder",
       [&] { publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("../x.jar", "x")})); },
       "unsicherer Pfad im Update: ../x.jar"},
      {"no install folder", [&] { publish(good); }, "Installationsordner fehlt", true,
       {"--worker", "--manifest-url", "https://localhost/update.json", "--install-dir"}},
  };
  for (const Case& c : cases) {
    for (const char* options : {"update-options", "package-options", "update.json", "update.zip"}) {
      (void)win::removeFile(joinPath(scenarioDir(), options));
    }
    c.prepare();
    const Outcome outcome = c.args.empty() ? runWorker() : runWorkerWith(c.args);
    if (c.wholeText) {
      EXPECT_EQ(outcome.text, kFailed + c.expected) << c.name;
    } else {
      EXPECT_TRUE(outcome.text.starts_with(kFailed + c.expected) && outcome.text.size() > kFailed.size() + c.expected.size())
          << c.name << ": " << outcome.text;
    }
    EXPECT_TRUE(outcome.ended) << c.name;
    expectInstallUntouched();
    EXPECT_TRUE(tempEntries().empty()) << c.name;
  }
}

// The manifest is read up to 1 MiB: a JSON value that ends with the 1,048,576th byte counts,
// one that ends a byte later does not.
TEST_F(UpdaterTest, TheManifestIsReadUpTo1MiB) {
  const std::string text = manifestJson(signedManifest(packageZip({identity("5.1.8"), member("server/a.jar", "new a")})));
  auto padded = [&](std::size_t size) { return text.substr(0, text.size() - 1) + std::string(size - text.size(), ' ') + "}"; };

  writeFile(joinPath(scenarioDir(), "update.json"), padded(1'048'577));
  const Outcome cut = runWorker();
  EXPECT_TRUE(cut.text.starts_with(kFailed + "update.json ist ungültig: ")) << cut.text;
  expectInstallUntouched();

  writeFile(joinPath(scenarioDir(), "update.json"), padded(1'048'576));
  const Outcome whole = runWorker();
  EXPECT_EQ(whole.text, kInstalled);
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  EXPECT_TRUE(tempEntries().empty());
}

// The files are in place when the launcher cannot be started again; only the restart failed.
TEST_F(UpdaterTest, AFailedRestartSaysTheUpdateIsInstalled) {
  ASSERT_FALSE(fileExists(install_ + "\\TorvanelDevelopmentTool.exe"));
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a")}));
  const Outcome outcome = runWorker({"--restart"});
  const std::string expected = kFailed + "Update installiert, aber Neustart fehlgeschlagen: ";
  EXPECT_TRUE(outcome.text.starts_with(expected) && outcome.text.size() > expected.size()) << outcome.text;
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  EXPECT_TRUE(tempEntries().empty());
}

}  // namespace
}  // namespace torvanel::testing
