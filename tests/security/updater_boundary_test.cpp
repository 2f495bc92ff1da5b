// The updater at the administrator boundary, the real program under Wine against the loopback
// update server: the launcher it restarts runs as the signed-in user, the worker resolves no
// folder of its starter's, and neither planted DLLs nor libgcrypt's configuration files beside
// or above it change what it does.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <torvanel/build_config.h>
#include <torvanel/test_config.h>

#include "common/core/base64.h"
#include "common/core/path.h"
#include "common/crypto/sha256.h"
#include "common/win/files.h"
#include "common/win/launch_as_user.h"
#include "tests/harness/process.h"
#include "tests/harness/standin.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_probe.h"
#include "tests/native/zip_builder.h"
#include "tests/security/planted_dll.h"
#include "tests/updater/test_signer.h"
#include "tests/updater/updater_fixture.h"
#include "updater/manifest.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

// Publishes the package and its manifest, signed with the build folder's test key.
void publish(const std::vector<ZipMember>& members) {
  static const TestSigner signer(readFile(kUpdateTestKeyRaw), std::string(build::kUpdatePublicKey));
  const std::string zip = packageZip(members);
  writeFile(joinPath(scenarioDir(), "update.zip"), zip);
  updater::Manifest m;
  m.product = "Torvanel Development Tool";
  m.version = "5.1.8";
  m.url = "https://localhost/packages/update.zip";
  m.sha256 = *sha256Hex(zip);
  m.signatureAlgorithm = "Ed25519";
  m.keyId = std::string(build::kUpdateKeyId);
  m.signature = encodeBase64(signer.sign(updater::signedPayload(m)));
  writeFile(joinPath(scenarioDir(), "update.json"), manifestJson(m));
}

// Files that libgcrypt would read as its configuration, created where Windows finds
// "/etc/gcrypt/..." for a program whose current folder is on drive C:, and removed again.
class GcryptConfigFiles {
 public:
  GcryptConfigFiles() {
    writeFile(std::string(kFolder) + "\\fips_enabled", "1\n");
    writeFile(std::string(kFolder) + "\\hwf.deny", "all\nintel-shaext\nintel-sha512\nintel-avx2\nintel-avx\n");
    writeFile(std::string(kFolder) + "\\random.conf", "only-urandom\ndisable-jent\n");
  }
  ~GcryptConfigFiles() { removeTree("C:\\etc"); }
  GcryptConfigFiles(const GcryptConfigFiles&) = delete;
  GcryptConfigFiles& operator=(const GcryptConfigFiles&) = delete;

 private:
  static constexpr std::string_view kFolder = "C:\\etc\\gcrypt";
};

class UpdaterBoundaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(clearScenarioDir());
    ASSERT_TRUE(temp_.path().starts_with("C:")) << temp_.path();
    install_ = temp_ / "Torvanel Development Tool";
    workerDir_ = temp_ / "worker";
    tempFolder_ = temp_ / "tmp";
    (void)win::createDirectories(tempFolder_);
    (void)win::createDirectories(workerDir_);
    ASSERT_TRUE(win::copyFile(kBinDir + "\\TorvanelDevelopmentToolUpdater.exe",
                              workerDir_ + "\\TorvanelDevelopmentToolUpdater-worker.exe", win::CopyFlavour::Setup));
    writeFile(install_ + "\\update-package.json", "{\"product\": \"Torvanel Development Tool\", \"version\": \"5.1.7\"}\n");
    // An installation has one of its programs beside update-package.json.
    writeFile(install_ + "\\Uninstall.exe", "uninstaller");
    writeFile(install_ + "\\server\\a.jar", "old a");
  }

  // Runs `program` to the one box of the update's outcome, answers it and waits for the end;
  // returns the box's text.
  std::string runToOutcome(ProcessSpec spec, std::chrono::milliseconds within = 90s) {
    spec.environment.emplace("TEMP", tempFolder_);
    spec.environment.emplace("TMP", tempFolder_);
    RunningProcess process(spec);
    std::string text;
    if (std::optional<MessageBoxInfo> box = waitForMessageBox(kCaption, within)) {
      text = box->text;
      pressButton(box->window, kIdOk);
    }
    if (!process.wait(30s)) process.kill();
    return text;
  }

  ProcessSpec workerCall(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--worker", "--install-dir", install_, "--manifest-url",
                                  "https://localhost/update.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessSpec spec = programCall(workerDir_ + "\\TorvanelDevelopmentToolUpdater-worker.exe", args, false);
    spec.workingDirectory = temp_.path();
    return spec;
  }

  TempDir temp_{"torvanel-boundary-"};
  std::string install_, workerDir_, tempFolder_;
};

// Whether this session has a desktop shell that opens programs when asked: a stand-in opened
// through it records its start.
bool desktopShellOpensPrograms(const std::string& folder) {
  StandinBehaviour quick;
  quick.port = 0;
  quick.lifetimeMs = 2000;
  if (!installStandin(folder, quick)) return false;
  StandinCleanup cleanup(folder);
  if (!win::openThroughDesktopShell(folder + "\\javaw.exe")) return false;
  return waitForStandinRuns(folder, 1, 20s).size() == 1;
}

// The worker runs with administrator rights; the launcher it restarts, and through it the desktop
// application running the user's project code, must not. The shell opens it as the signed-in
// user, with the shell's environment, not the worker's.
TEST_F(UpdaterBoundaryTest, TheRestartedLauncherIsOpenedByTheDesktopShell) {
  const bool shell = desktopShellOpensPrograms(temp_ / "shell-probe");
  std::printf("desktop shell opens programs: %s\n", shell ? "yes" : "no");
  RecordProperty("desktop_shell", shell ? "yes" : "no");

  StandinCleanup restartedCleanup(install_);
  StandinBehaviour restarted;
  restarted.port = 0;
  restarted.lifetimeMs = 3000;
  ASSERT_TRUE(writeStandinBehaviour(install_, restarted));
  publish({identity("5.1.8"), member("TorvanelDevelopmentTool.exe", readFile(standinExecutable()))});

  const std::string workerLocalAppData = temp_ / "worker-localappdata";
  ProcessSpec spec = workerCall({"--restart"});
  spec.environment.emplace("LOCALAPPDATA", workerLocalAppData);
  EXPECT_EQ(runToOutcome(spec), kInstalled);
  const std::vector<StandinRun> runs = waitForStandinRuns(install_, 1, 30s);
  ASSERT_EQ(runs.size(), 1u) << "launcher not restarted";
  if (shell) {
    EXPECT_NE(runs[0].localAppData, std::optional<std::string>(workerLocalAppData))
        << "started by the worker itself, with its administrator rights";
    EXPECT_EQ(runs[0].workingDirectory, install_);
  } else {
    // No shell to ask (a bare session): the worker starts it itself, as before.
    EXPECT_EQ(runs[0].localAppData, std::optional<std::string>(workerLocalAppData));
  }
}

// Planted beside the worker copy: a DLL of every name it loads itself, and libgcrypt's FIPS
// switch, its hardware-feature deny list and its RNG settings at \etc\gcrypt of the current drive.
// The worker still fetches over the system's WinHTTP and verifies the signed manifest.
// Not crypt32: the updater never loads it, but Wine's own winhttp.dll imports it, and Wine 8
// resolves the imports of its built-in DLLs with the program's folder first even when the DLL was
// loaded from the system folder only (Windows searches the system folder for the dependencies
// too); the credential protector's case covers crypt32.
TEST_F(UpdaterBoundaryTest, PlantedDllsAndGcryptFilesChangeNothing) {
  PlantedDlls planted;
  planted.plantIn(workerDir_, {"winhttp", "comctl32", "netapi32"});
  GcryptConfigFiles gcryptFiles;
  publish({identity("5.1.8"), member("server/a.jar", "new a")});
  EXPECT_EQ(runToOutcome(workerCall()), kInstalled);
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
  EXPECT_EQ(planted.loadedIn(workerDir_), std::vector<std::string>{});
}

// The desktop application starts the updater in some folder of its own with a folder relative to
// it; the worker, started in a folder of its own, gets the folder resolved already.
TEST_F(UpdaterBoundaryTest, LaunchModeResolvesARelativeInstallFolderForTheWorker) {
  const std::string installed = install_ + "\\TorvanelDevelopmentToolUpdater.exe";
  ASSERT_TRUE(win::copyFile(kBinDir + "\\TorvanelDevelopmentToolUpdater.exe", installed, win::CopyFlavour::Setup));
  publish({identity("5.1.8"), member("server/a.jar", "new a")});
  ProcessSpec spec = programCall(
      installed, {"--install-dir", "Torvanel Development Tool\\", "--manifest-url", "https://localhost/update.json"},
      false);
  spec.workingDirectory = temp_.path();
  EXPECT_EQ(runToOutcome(spec), kInstalled);
  EXPECT_EQ(readFile(install_ + "\\server\\a.jar"), "new a");
}

}  // namespace
}  // namespace torvanel::testing
