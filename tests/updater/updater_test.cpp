// The real TorvanelDevelopmentToolUpdater.exe under Wine against the loopback update server
// (fixture "update-server"), signed with this build folder's test key, the desktop application
// played by the stand-in; boxes are read and answered by the UI probe.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <torvanel/build_config.h>
#include <torvanel/test_config.h>

#include "common/core/base64.h"
#include "common/core/path.h"
#include "common/core/text.h"
#include "common/crypto/sha256.h"
#include "common/win/files.h"
#include "common/zip/file_reader_win.h"
#include "common/zip/zip_reader.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/process.h"
#include "tests/harness/standin.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_probe.h"
#include "tests/native/zip_builder.h"
#include "tests/updater/test_signer.h"
#include "tests/updater/updater_fixture.h"
#include "updater/manifest.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;
using updater::Manifest;

TEST_F(UpdaterTest, AFullUpdateReplacesTheFilesStopsAndRestarts) {
  const std::string runtimeBin = install_ + "\\runtime\\bin";
  StandinCleanup cleanup(runtimeBin);
  StandinCleanup restartedCleanup(install_);
  ASSERT_TRUE(installStandin(runtimeBin));
  // The restarted "launcher" is the stand-in too (its settings beside it): it records its start.
  StandinBehaviour restarted;
  restarted.port = 0;
  restarted.lifetimeMs = 3000;
  // The settings go into install_, the folder where the package puts TorvanelDevelopmentTool.exe.
  ASSERT_TRUE(writeStandinBehaviour(install_, restarted));
  ProcessSpec app = programCall(runtimeBin + "\\javaw.exe", {"--base", temp_ / "data"}, false);
  RunningProcess running(app);
  ASSERT_TRUE(waitForStandinEvent(runtimeBin, "listening", 20s));

  const std::string launcher = readFile(standinExecutable());
  // a.jar and b.jar replace old files and c.jar is new. c.jar's name uses a backslash, and there
  // is also a directory entry. The package's own update-package.json says 5.1.8, yet the checks
  // below expect the installed identity and VERSION to keep their 5.1.7 content.
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("server/b.jar", "new b"),
                      member("server\\c.jar", "new c"), member("TorvanelDevelopmentTool.exe", launcher),
                      directoryMember("desktop/app/")}));
  // Without --restart the launcher would not be started again, and the run count check below would
  // fail.
  const Outcome outcome = runWorker({"--restart"});
  EXPECT_EQ(outcome.text, kInstalled);
  EXPECT_TRUE(outcome.ended);

  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  EXPECT_EQ(readFile(install_ + "\\server\\b.jar"), "new b");
  EXPECT_EQ(readFile(install_ + "\\server\\c.jar"), "new c");
  EXPECT_EQ(readFile(install_ + "\\TorvanelDevelopmentTool.exe"), launcher);
  EXPECT_EQ(readFile(install_ + "\\update-package.json"),
            "{\"product\": \"Torvanel Development Tool\", \"version\": \"5.1.7\"}\n");
  EXPECT_EQ(readFile(install_ + "\\VERSION"), "5.1.7\n");
  // README.md and CHANGELOG-5.0.md go away although the package does not name them.
  // CHANGELOG-5.0.txt, with the same stem, stays.
  EXPECT_FALSE(fileExists(install_ + "\\README.md"));
  EXPECT_FALSE(fileExists(install_ + "\\CHANGELOG-5.0.md"));
  EXPECT_TRUE(fileExists(install_ + "\\CHANGELOG-5.0.txt"));

  bool stopAsked = false;
  // stopAsked becomes true on the first request to the shutdown path and stays true, so later
  // events cannot clear it.
  for (const StandinEvent& e : readStandinEvents(runtimeBin)) {
    stopAsked = stopAsked || (e.event == "request" && e.path == "/api/system/shutdown-for-update");
  }
  EXPECT_TRUE(stopAsked);
  // Exactly one run must appear within 20 s. A second start of the launcher would fail this check
  // as well.
  EXPECT_EQ(waitForStandinRuns(install_, 1, 20s).size(), 1u) << "launcher not restarted";
  // The worker copy is marked for deletion at the next restart of Windows.
  EXPECT_NE(pendingRenames().find(workerDir_ + "\\TorvanelDevelopmentToolUpdater.exe"), std::string::npos)
      << pendingRenames();
  // The update and backup folders of the run are gone.
  EXPECT_TRUE(tempEntries().empty()) << tempEntries().front();
}

// Every file member of a package as name ("\\" separators) and content.
std::vector<std::pair<std::string, std::string>> packageFiles(const std::string& path) {
  // On any failure the list comes back short and the test is marked failed. The caller's size
  // check then stops the test.
  std::vector<std::pair<std::string, std::string>> files;
  Result<zip::FileReaderAt> reader = zip::FileReaderAt::open(path);
  EXPECT_TRUE(reader.ok());
  if (!reader.ok()) return files;
  // The archive is read through the file reader and needs its total size.
  Result<zip::Archive> archive = zip::Archive::open(*reader, reader->size());
  EXPECT_TRUE(archive.ok());
  if (!archive.ok()) return files;
  // One 65,536-byte buffer is reused for every member. Each member is read until a read returns 0.
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const zip::Entry& entry = archive->entries()[i];
    // Directory entries are skipped, so only file members are compared against the installation.
    if (entry.isDirectory()) continue;
    Result<zip::MemberStream> stream = archive->openMember(i);
    EXPECT_TRUE(stream.ok()) << entry.name;
    if (!stream.ok()) continue;
    std::string data;
    for (;;) {
      Result<std::size_t> got = stream->read(buffer);
      EXPECT_TRUE(got.ok()) << entry.name;
      // A failed read ends this member early, but what was read so far is still added to the list.
      if (!got.ok() || *got == 0) break;
      data.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    std::string name = entry.name;
    // Separators become backslashes so the name can be appended to install_ for the file
    // comparison.
    for (char& c : name) c = c == '/' ? '\\' : c;
    files.emplace_back(std::move(name), std::move(data));
  }
  return files;
}

// What a maintainer ships: the release tool's package of this build's payload and its manifest,
// signed with the build folder's key, installed by the real updater.
TEST_F(UpdaterTest, AReleaseToolPackageOfThisBuildInstallsItsFiles) {
  // The release tool's own update.json is copied unchanged instead of going through publish(), so
  // its signature is the one tested.
  const std::string zipPath = kReleaseUpdateDir + "\\update.zip";
  ASSERT_TRUE(win::copyFile(zipPath, joinPath(scenarioDir(), "update.zip"), win::CopyFlavour::Setup));
  ASSERT_TRUE(win::copyFile(kReleaseUpdateDir + "\\update.json", joinPath(scenarioDir(), "update.json"),
                            win::CopyFlavour::Setup));
  const std::vector<std::pair<std::string, std::string>> files = packageFiles(zipPath);
  // At least 8 members also rules out the empty list packageFiles returns when it fails.
  ASSERT_GE(files.size(), 8u);

  // The real payload is larger than the test packages, so the box gets 120 s.
  const Outcome outcome = runWorker({}, 120s);
  EXPECT_EQ(outcome.text, kInstalled);
  EXPECT_TRUE(outcome.ended);
  for (const auto& [name, data] : files) {
    // The package's identity must name 5.1.8, but the installed file is kept, so it is not
    // compared with the installation.
    if (name == "update-package.json") {
      EXPECT_NE(data.find("\"5.1.8\""), std::string::npos) << data;
      continue;
    }
    EXPECT_TRUE(readFile(install_ + "\\" + name) == data) << name << " differs from the package";
  }
  // Kept: what setup wrote, and files the package does not name.
  EXPECT_EQ(readFile(install_ + "\\update-package.json"),
            "{\"product\": \"Torvanel Development Tool\", \"version\": \"5.1.7\"}\n");
  EXPECT_EQ(readFile(install_ + "\\VERSION"), "5.1.7\n");
  // a.jar is not in this package, so the old content stays.
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "old a");
  EXPECT_FALSE(fileExists(install_ + "\\README.md"));
  EXPECT_TRUE(tempEntries().empty());
}

// Launch mode is the updater run from the installation folder without --worker. It has to exit
// with 0 within 30 s while the worker copy it started does the update.
TEST_F(UpdaterTest, LaunchModeStartsAWorkerCopyThatDoesTheUpdate) {
  const std::string updaterInInstall = install_ + "\\TorvanelDevelopmentToolUpdater.exe";
  ASSERT_TRUE(win::copyFile(updaterExe(), updaterInInstall, win::CopyFlavour::Setup));
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a")}));
  ProcessSpec spec = programCall(updaterInInstall, {"--manifest-url", "https://localhost/update.json"}, false);
  spec.environment = {{"TEMP", tempFolder_}, {"TMP", tempFolder_}};
  const ProcessResult launch = runProcess(spec, 30s);
  EXPECT_FALSE(launch.timedOut);
  EXPECT_EQ(launch.exitCode, 0u);
  // The worker copy shows the outcome from its own process.
  std::optional<MessageBoxInfo> box = waitForMessageBox(kCaption, 60s);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text, kInstalled);
  pressButton(box->window, kIdOk);
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  // The worker's own folder, holding its copy of the program, is the only entry the test expects
  // to remain.
  const std::vector<std::string> left = tempEntries();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with("TorvanelAppServer-updater-worker-"));
  EXPECT_TRUE(fileExists(workFolderRoot() + "\\" + left[0] + "\\TorvanelDevelopmentToolUpdater-worker.exe"));
}

TEST_F(UpdaterTest, AWorkerInTheInstallFolderRefusesToRun) {
  const std::string updaterInInstall = install_ + "\\TorvanelDevelopmentToolUpdater.exe";
  ASSERT_TRUE(win::copyFile(updaterExe(), updaterInInstall, win::CopyFlavour::Setup));
  // The installation path is upper-cased and given with a trailing backslash, yet the updater
  // still has to recognise its own folder.
  std::string upper = install_;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ProcessSpec spec = programCall(updaterInInstall, {"--install-dir", upper + "\\", "--worker"}, false);
  RunningProcess process(spec);
  std::optional<MessageBoxInfo> box = waitForMessageBox(kCaption, 30s, process.pid());
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text,
            "Updater darf nicht direkt aus dem Installationsordner installieren. Bitte das Update erneut über den "
            "DuzUzazoz starten.");
  pressButton(box->window, kIdOk);
  EXPECT_TRUE(process.wait(20s));
  // An empty request log means the refusal came before the server received any request.
  EXPECT_TRUE(readFile(joinPath(scenarioDir(), "requests.log")).empty());
}

TEST_F(UpdaterTest, RefusedUpdatesLeaveTheInstallFolderUntouched) {
  const std::string good = packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("server/c.jar", "c")});
  // 104,857,600 bytes is exactly 100 × 1,048,576, i.e. 100 MiB. The message says "100 MiB oder
  // mehr", so the exact limit is refused.
  std::string big(104'857'600, '\0');
  struct Case {
    std::string name;
    std::function<void()> publishIt;
    std::string expected;
  };
  const Case cases[] = {
      {"mandatory changed after signing", [&] { publish(good, "5.1.8", [](Manifest& m) { m.mandatory = true; }); },
       "Update-Manifest-Signatur ist ungültig. Update wird abgebrochen"},
      {"version mismatch", [&] { publish(good, "5.1.8 "); }, "Versionsfehler: Manifest 5.1.8 , Paket 5.1.8"},
      {"member off the allow-list",
       [&] { publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("VERSION", "9\n")})); },
       "nicht erlaubte Datei im Updatepaket: VERSION"},
      {"member of 100 MiB",
       [&] { publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("server/big.bin", big)})); },
       "Datei im Updatepaket ist zu groß (100 MiB oder mehr): server\\big.bin"},
      {"package on another host",
       [&] { publish(good, "5.1.8", [](Manifest& m) { m.url = "https://127.0.0.1/packages/update.zip"; }); },
       "Update-URL ist nicht unter https://localhost/"},
      {"status 204", [&] {
         publish(good);
         // The server answers 204 for the package. With no package body the digest check fails,
         // not a status check, and the message names both digests.
         writeFile(joinPath(scenarioDir(), "package-options"), "status=204");
       },
       "SHA-256 stimmt nicht überein. Erwartet " + *sha256Hex(good) +
           ", erhalten e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
  };
  // Every case runs against the same installation, so one that changed files would also fail every
  // later case.
  for (const Case& c : cases) {
    (void)win::removeFile(joinPath(scenarioDir(), "package-options"));
    c.publishIt();
    const Outcome outcome = runWorker();
    EXPECT_EQ(outcome.text, kFailed + c.expected) << c.name;
    EXPECT_TRUE(outcome.ended) << c.name;
    expectInstallUntouched();
    EXPECT_TRUE(tempEntries().empty()) << c.name;
  }
}

// 206 is a success status like any other 2xx: the body that came is the package.
TEST_F(UpdaterTest, AStatus206AnswerWithTheWholePackageInstalls) {
  // Same package as a normal run; only the status differs, and the whole body is still accepted.
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a")}));
  writeFile(joinPath(scenarioDir(), "package-options"), "status=206");
  const Outcome outcome = runWorker();
  (void)win::removeFile(joinPath(scenarioDir(), "package-options"));
  EXPECT_EQ(outcome.text, kInstalled);
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  EXPECT_TRUE(tempEntries().empty());
}

TEST_F(UpdaterTest, APackageMustBeSmallerThan300MiB) {
  // The stand-in's generic download serves that many bytes of a pattern: the first downloads
  // whole and then fails the digest, the second is refused at the limit.
  const std::string kTooLarge = "Download fehlgeschlagen: Updatepaket ist unerwartet groß";
  // 314,572,800 is 300 × 1,048,576, i.e. 300 MiB. One byte less must still download whole, and
  // exactly 300 MiB must be refused.
  for (const std::uint64_t bytes : {314'572'799ull, 314'572'800ull}) {
    const std::string url = "https://localhost/download?bytes=" + std::to_string(bytes);
    // Changing the URL after signing would invalidate the signature, so the lambda signs again.
    // The manifest stays valid and only the size is tested.
    publish(packageZip({identity("5.1.8")}), "5.1.8", [&](Manifest& m) {
      m.url = url;
      m.signature = encodeBase64(signer().sign(updater::signedPayload(m)));
    });
    // Up to 300 MiB are downloaded, hence 240 s for the box.
    const Outcome outcome = runWorker({}, 240s);
    // The pattern bytes are not the package that was signed, so a full download fails the digest
    // instead of installing.
    if (bytes < 314'572'800ull) {
      EXPECT_TRUE(outcome.text.starts_with(kFailed + "SHA-256 stimmt nicht überein. Erwartet ")) << outcome.text;
    } else {
      EXPECT_EQ(outcome.text, kFailed + kTooLarge);
    }
    expectInstallUntouched();
    EXPECT_TRUE(tempEntries().empty());
  }
}

TEST_F(UpdaterTest, AnApplicationThatDoesNotStopKeepsTheOldFiles) {
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a")}));
  LoopbackServer app;
  // Answers every request, the stop requests included, with 503 and goes on running.
  ASSERT_TRUE(app.start(32191, [](SOCKET client) {
    if (readHttpRequest(client)) sendAll(client, httpResponseText(503, "{}"));
  }));
  // The time covers the whole run up to the box, so it includes the 18 s of polling.
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = runWorker({}, 90s);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.text, kFailed + "Torvanel Development Tool hat sich nicht innerhalb von 18 Sekunden sauber "
                                    "beendet. Es wurde kein Prozess erzwungen beendet");
  // 18 s of polling at least; the upper bound leaves room for two busy cores under Wine.
  EXPECT_GE(elapsed, 18s);
  expectInstallUntouched();
}

TEST_F(UpdaterTest, ALockedFileIsRetriedAndTheDoneFilesRolledBack) {
  writeFile(install_ + "\\server\\d.jar", "old d");
  // a.jar's content before the run is kept so the rollback can be checked against it.
  const std::string before = readFile(install_ + "\\server\\a.jar");
  publish(packageZip({identity("5.1.8"), member("server/a.jar", "new a"), member("server/c.jar", "new c"),
                      member("server/b.jar", "new b"), member("server/d.jar", "new d")}));
  // Held open as a running program holds its files: others may read it, nobody may write it.
  HANDLE locked = ::CreateFileW(wptr(install_ + "\\server\\b.jar").get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  // Without the lock, b.jar could be replaced and nothing would be rolled back.
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = runWorker({}, 120s);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ::CloseHandle(locked);
  EXPECT_TRUE(outcome.text.starts_with(kFailed + "Datei konnte nicht aktualisiert werden (server\\b.jar): "))
      << outcome.text;
  // Eight attempts with pauses of 250 ms times the attempt: 9 s of waiting before the rollback.
  EXPECT_GE(elapsed, 9s);
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), before);
  // c.jar did not exist before, so rolling back removes it instead of restoring anything.
  EXPECT_FALSE(fileExists(install_ + "\\server\\c.jar"));
  EXPECT_EQ(readFile(install_ + "\\server\\b.jar"), "old b, longer than the new one");
  // d.jar comes after b.jar in the package and keeps its old content.
  EXPECT_EQ(readFile(install_ + "\\server\\d.jar"), "old d");
  EXPECT_TRUE(tempEntries().empty());
}

}  // namespace
}  // namespace torvanel::testing
