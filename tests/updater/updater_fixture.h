// What the tests of the real updater share: the loopback update server's scenario folder, a
// signed manifest for a package, a small installation, and a run of the worker copy to its box.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
#include "common/win/protected_folder.h"
#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_probe.h"
#include "tests/native/zip_builder.h"
#include "tests/updater/test_signer.h"
#include "updater/manifest.h"

namespace torvanel::testing {

inline constexpr std::string_view kCaption = "Torvanel Development Tool Update";
inline const std::string kInstalled =
    "Update wurde erfolgreich installiert.\r\n\r\nTorvanel Development Tool wird neu gestartet.";
inline const std::string kFailed = "Update fehlgeschlagen:\r\n\r\n";

inline std::string scenarioDir() {
  const std::optional<std::string> dir = win::environmentVariable("TORVANEL_UPDATE_SCENARIO_DIR");
  return dir.value_or("");
}

// Empties the update server's scenario folder, so a case sees only what it publishes.
inline void clearScenarioDir() {
  ASSERT_FALSE(scenarioDir().empty()) << "fixture update-server missing";
  Result<std::vector<std::string>> old = win::listDirectory(scenarioDir(), "*");
  ASSERT_TRUE(old.ok());
  for (const std::string& name : *old) (void)win::removeFile(joinPath(scenarioDir(), name));
}

inline std::string updaterExe() { return kBinDir + "\\TorvanelDevelopmentToolUpdater.exe"; }

inline void writeBytes(const std::string& path, std::string_view bytes) { writeFile(path, bytes); }

inline std::string packageZip(const std::vector<ZipMember>& members) { return std::string(buildZip(members).view()); }

inline ZipMember member(std::string name, std::string data) {
  ZipMember m;
  m.name = std::move(name);
  m.data = std::move(data);
  return m;
}

inline ZipMember identity(std::string_view version, std::string_view product = "Torvanel Development Tool") {
  return member("update-package.json", "{\n  \"product\": \"" + std::string(product) + "\",\n  \"version\": \"" +
                                           std::string(version) + "\"\n}\n");
}

inline std::string manifestJson(const updater::Manifest& m) {
  return "{\"product\":\"" + m.product + "\",\"version\":\"" + m.version + "\",\"minVersion\":\"" + m.minVersion +
         "\",\"url\":\"" + m.url + "\",\"sha256\":\"" + m.sha256 + "\",\"mandatory\":" +
         (m.mandatory ? "true" : "false") + ",\"notes\":[\"n\"],\"signatureAlgorithm\":\"" + m.signatureAlgorithm +
         "\",\"keyId\":\"" + m.keyId + "\",\"signature\":\"" + m.signature + "\"}";
}

// The files that Windows deletes or renames at its next start, one after another.
inline std::string pendingRenames() {
  wchar_t buffer[32768] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t) * 2;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                     L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return {};
  }
  std::wstring all(buffer, size / sizeof(wchar_t));
  for (wchar_t& c : all) {
    if (c == L'\0') c = L'|';
  }
  return fromWide(all.c_str(), all.size());
}

// Where the worker makes its update, staging and backup folders and launch mode its worker
// copy: Windows' own temporary folder, whatever TEMP says.
inline std::string workFolderRoot() { return *win::protectedTemporaryRoot(); }

// The updater's own folders in workFolderRoot().
inline std::vector<std::string> updaterWorkFolders() {
  std::vector<std::string> found;
  for (std::string_view pattern :
       {"TorvanelDevelopmentTool-update-*", "TorvanelDevelopmentTool-backup-*", "TorvanelAppServer-updater-worker-*"}) {
    Result<std::vector<std::string>> names = win::listDirectory(workFolderRoot(), pattern);
    if (names) found.insert(found.end(), names->begin(), names->end());
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct Outcome {
  DWORD pid = 0;
  std::string text;  // of the one box; empty when none came
  bool ended = false;
};

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(clearScenarioDir());
    workFoldersBefore_ = updaterWorkFolders();
    install_ = temp_ / "Torvanel Development Tool";
    workerDir_ = temp_ / "worker";
    tempFolder_ = temp_ / "tmp";
    (void)win::createDirectories(tempFolder_);
    (void)win::createDirectories(workerDir_);
    ASSERT_TRUE(win::copyFile(updaterExe(), workerDir_ + "\\TorvanelDevelopmentToolUpdater.exe", win::CopyFlavour::Setup));
    writeFile(install_ + "\\update-package.json", "{\"product\": \"Torvanel Development Tool\", \"version\": \"5.1.7\"}\n");
    // One of the product's programs beside update-package.json makes the folder an installation.
    writeFile(install_ + "\\Uninstall.exe", "old uninstaller");
    writeFile(install_ + "\\server\\a.jar", "old a");
    writeFile(install_ + "\\server\\b.jar", "old b, longer than the new one");
    writeFile(install_ + "\\VERSION", "5.1.7\n");
    writeFile(install_ + "\\README.md", "legacy");
    writeFile(install_ + "\\CHANGELOG-5.0.md", "legacy");
    writeFile(install_ + "\\CHANGELOG-5.0.txt", "stays");
  }

  // Publishes the package and a manifest signed with the build's test key; `change` edits the
  // manifest after signing.
  void publish(const std::string& zip, std::string_view version = "5.1.8",
               const std::function<void(updater::Manifest&)>& change = {}) {
    writeFile(joinPath(scenarioDir(), "update.json"), manifestJson(signedManifest(zip, version, change)));
  }

  // The package published, and its signed manifest.
  updater::Manifest signedManifest(const std::string& zip, std::string_view version = "5.1.8",
                                   const std::function<void(updater::Manifest&)>& change = {}) {
    writeBytes(joinPath(scenarioDir(), "update.zip"), zip);
    updater::Manifest m;
    m.product = "Torvanel Development Tool";
    m.version = std::string(version);
    m.url = "https://localhost/packages/update.zip";
    m.sha256 = *sha256Hex(zip);
    m.signatureAlgorithm = "Ed25519";
    m.keyId = std::string(build::kUpdateKeyId);
    m.signature = encodeBase64(signer().sign(updater::signedPayload(m)));
    if (change) change(m);
    return m;
  }

  static const TestSigner& signer() {
    static const TestSigner key(readFile(kUpdateTestKeyRaw), std::string(build::kUpdatePublicKey));
    return key;
  }

  // The worker's usual arguments for this test's installation, then `extra`.
  std::vector<std::string> workerArguments(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args{"--worker", "--install-dir", install_, "--manifest-url",
                                  "https://localhost/update.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Runs the worker copy to its one box, answers it and waits for the end.
  Outcome runWorker(std::vector<std::string> extra = {}, std::chrono::milliseconds boxWithin = std::chrono::seconds(60)) {
    return runWorkerWith(workerArguments(extra), boxWithin);
  }

  Outcome runWorkerWith(const std::vector<std::string>& args,
                        std::chrono::milliseconds boxWithin = std::chrono::seconds(60)) {
    RunningProcess process(workerSpec(args));
    return finishWorker(process, boxWithin);
  }

  ProcessSpec workerSpec(const std::vector<std::string>& args) const {
    ProcessSpec spec = programCall(workerDir_ + "\\TorvanelDevelopmentToolUpdater.exe", args, false);
    spec.environment = {{"TEMP", tempFolder_}, {"TMP", tempFolder_}};
    return spec;
  }

  static Outcome finishWorker(RunningProcess& process, std::chrono::milliseconds boxWithin) {
    Outcome outcome;
    outcome.pid = process.pid();
    if (std::optional<MessageBoxInfo> box = waitForMessageBox(kCaption, boxWithin, process.pid())) {
      outcome.text = box->text;
      pressButton(box->window, kIdOk);
    }
    outcome.ended = process.wait(std::chrono::seconds(20)).has_value();
    if (!outcome.ended) process.kill();
    return outcome;
  }

  // What the runs of this test left behind: entries of the TEMP given to the updater, and the
  // updater's work folders that were not there before the test.
  std::vector<std::string> tempEntries() {
    std::vector<std::string> left = *win::listDirectory(tempFolder_, "*");
    for (const std::string& name : updaterWorkFolders()) {
      if (!std::binary_search(workFoldersBefore_.begin(), workFoldersBefore_.end(), name)) left.push_back(name);
    }
    return left;
  }

  void expectInstallUntouched() {
    EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "old a");
    EXPECT_EQ(readFile(install_ + "\\server\\b.jar"), "old b, longer than the new one");
    EXPECT_EQ(readFile(install_ + "\\Uninstall.exe"), "old uninstaller");
    EXPECT_FALSE(fileExists(install_ + "\\server\\c.jar"));
    EXPECT_TRUE(fileExists(install_ + "\\README.md"));
  }

  TempDir temp_{"torvanel-updater-"};
  std::string install_, workerDir_, tempFolder_;
  std::vector<std::string> workFoldersBefore_;
};

}  // namespace torvanel::testing
