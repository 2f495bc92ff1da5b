#include "setup/install/install_sequence.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <span>
#include <string>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/install/installation.h"
#include "common/product.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/system_error.h"
#include "common/win/protected_folder.h"
#include "setup/install/download.h"
#include "setup/install/install_folder.h"
#include "setup/install/install_progress.h"
#include "setup/install/local_server.h"
#include "setup/install/payload.h"
#include "setup/install/registration.h"
#include "setup/install/runtime.h"
#include "setup/install/setup_log.h"
#include "setup/install/zip_extract.h"

namespace torvanel::setup {
namespace {

constexpr std::string_view kRuntimeLabel = "Benötigte Komponenten werden heruntergeladen";

bool isMissing(const Error& error) {
  return error.systemCode() == ERROR_FILE_NOT_FOUND || error.systemCode() == ERROR_PATH_NOT_FOUND;
}

// The new installation replaces the chosen folder whole. That is only safe for a folder that
// holds nothing, or holds an installation of ours: a folder picked by mistake (Documents, a
// project) must keep its files.
bool mayReplace(const std::string& installDir) {
  Result<win::FileInfo> status = win::fileStatus(installDir);
  if (!status) return isMissing(status.error());
  if (!status->isDirectory) return false;
  Result<std::vector<std::string>> entries = win::listDirectory(installDir, "*");
  if (entries && entries->empty()) return true;
  return win::isProductInstallation(installDir);
}

Error withContext(std::string_view context, Error cause) {
  return context.empty() ? std::move(cause) : Error::wrap(context, std::move(cause));
}

Status requireFile(const std::string& path, const std::string& shownPath, std::string_view text) {
  Result<win::FileInfo> status = win::fileStatus(path);
  if (!status || status->isDirectory) return Error(std::string(text) + shownPath);
  return {};
}

Status placeShortcut(const std::string& shortcut, const std::string& installDir, std::string_view context) {
  Status made = createShortcut(shortcut, joinPath(installDir, product::kLauncherFileName), installDir,
                               joinPath(installDir, "app.ico"));
  if (!made) return withContext(context, made.error());
  return {};
}

// The new installation's folder until it has taken the place of the install folder: any way
// out before that removes it, and with it everything the run has built.
class StagedFolder {
 public:
  explicit StagedFolder(std::string path) : path_(std::move(path)) {}
  StagedFolder(const StagedFolder&) = delete;
  StagedFolder& operator=(const StagedFolder&) = delete;
  ~StagedFolder() {
    if (kept_) return;
    try {
      (void)win::removeTree(path_);
    } catch (...) {
      // Unwinding already; the folder stays behind, the run still reports its end.
    }
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace

Status runInstallSteps(InstallRun& run, const std::string& chosenDir, bool desktopShortcut,
                       const PayloadSource& payloadSource) {
  Result<std::string> absolute = absoluteInstallDir(chosenDir);
  appendSetupLog("Setup v" + std::string(product::kVersion) +
                 " gestartet. Installationsziel: " + (absolute ? *absolute : chosenDir));
  if (!absolute) return absolute.error();
  const std::string& installDir = *absolute;
  if (!mayReplace(installDir)) return Error(foreignFolderMessage(installDir));

  setInstallProgress("Beende eine eventuell laufende DuzUzazoz-Instanz…", 5);
  if (Status stopped = stopServer(); !stopped) return stopped;

  Result<std::string> temp = win::makeProtectedFolder("olvex-appserver-108-");
  if (!temp) return temp.error();
  run.atEnd([dir = *temp] { (void)win::removeTree(dir); });

  setInstallProgress("Laufzeitumgebung wird vorbereitet…", 10);
  Result<AdoptiumAsset> asset = fetchTemurinAsset();
  if (!asset) return withContext("Java-21-Runtime konnte nicht ermittelt werden", asset.error());

  setInstallProgress(std::string(kRuntimeLabel) + "…", 15);
  const std::string runtimeArchive = joinPath(*temp, "runtime.zip");
  if (Status loaded = downloadVerified(asset->link, runtimeArchive, asset->checksum, 15, 55, kRuntimeLabel); !loaded) {
    return withContext("Java-21-Runtime konnte nicht geladen werden", loaded.error());
  }
  Result<std::string> rhinoJar = installRhino(*temp);
  if (!rhinoJar) return withContext("Rhino 1.9.1 konnte nicht geladen werden", rhinoJar.error());

  setInstallProgress("Installationsdateien werden geschrieben…", 65);
  Result<std::span<const std::uint8_t>> payload = payloadSource();
  if (!payload) return payload.error();

  // The new installation is built beside the install folder and checked whole before it takes
  // that folder's place: until then the previous installation, its shortcuts and its uninstall
  // entry stay as they were, whatever fails.
  Result<std::string> made = createNewInstallFolder(installDir);
  if (!made) return made.error();
  StagedFolder staged(*made);
  if (Status unpacked = extractZipBytesSafe(*payload, staged.path()); !unpacked) {
    return withContext("Programmdaten konnten nicht entpackt werden", unpacked.error());
  }

  setInstallProgress("Laufzeitumgebung wird eingerichtet…", 72);
  if (Status unpacked = extractZipFile(runtimeArchive, joinPath(staged.path(), "runtime"), true); !unpacked) {
    return withContext("Java-Runtime konnte nicht entpackt werden", unpacked.error());
  }
  if (Status copied =
          win::copyFile(*rhinoJar, joinPath(staged.path(), product::kRhinoJar), win::CopyFlavour::Setup);
      !copied) {
    return copied;
  }

  setInstallProgress("Installation wird geprüft…", 80);
  if (Result<win::FileInfo> javaw = win::fileStatus(joinPath(staged.path(), product::kJavaw)); !javaw) {
    return withContext("javaw.exe fehlt nach dem Entpacken", javaw.error());
  }
  if (Status java = runJavaCheck(joinPath(staged.path(), product::kJava)); !java) return java;
  // Named as the user will find them, in the install folder.
  const std::string launcher = joinPath(installDir, product::kLauncherFileName);
  const std::string uninstaller = joinPath(installDir, product::kUninstallerFileName);
  if (Status present = requireFile(joinPath(staged.path(), product::kLauncherFileName), launcher,
                                   "Programmdatei fehlt: ");
      !present) {
    return present;
  }
  if (Status present = requireFile(joinPath(staged.path(), product::kUninstallerFileName), uninstaller,
                                   "Deinstaller fehlt: ");
      !present) {
    return present;
  }

  // Point of no return: the checked new installation takes the place of the previous one. A
  // failed swap puts the previous folder back; after it, shortcuts and entry name the same
  // folder as before, so a later failure still leaves a working installation behind them.
  Result<std::optional<std::string>> previous = swapInstallFolder(staged.path(), installDir);
  if (!previous) return previous.error();
  staged.keep();
  if (*previous) {
    if (Status removed = win::removeTree(**previous); !removed) {
      appendSetupLog("Der bisherige Installationsordner konnte nicht vollständig entfernt werden: " +
                     removed.error().message());
    }
  }

  setInstallProgress("Startmenü und Verknüpfungen werden eingerichtet…", 87);
  if (const auto programData = win::environmentVariable("ProgramData"); programData && !programData->empty()) {
    const std::string folder = joinPath(*programData, "Microsoft", "Windows", "Start Menu", "Programs");
    (void)win::createDirectories(folder);
    const std::string shortcut = joinPath(folder, product::kShortcutFileName);
    if (Status placed = placeShortcut(shortcut, installDir, "Startmenü-Verknüpfung"); !placed) return placed;
  }
  if (const auto publicDir = win::environmentVariable("PUBLIC"); publicDir && !publicDir->empty()) {
    const std::string shortcut = joinPath(*publicDir, "Desktop", product::kShortcutFileName);
    if (desktopShortcut) {
      if (Status placed = placeShortcut(shortcut, installDir, "Desktop-Verknüpfung"); !placed) return placed;
    } else {
      (void)win::removeFile(shortcut);
    }
  }

  setInstallProgress("Programm wird in Windows registriert…", 94);
  if (Status registered = writeUninstallRegistry(installDir, uninstaller, joinPath(installDir, "app.ico"),
                                                 estimateSizeKB(installDir));
      !registered) {
    return withContext("Windows-Registrierung", registered.error());
  }

  setLauncherPath(launcher);
  setInstallProgress("Installation abgeschlossen.", 100);
  appendSetupLog("Installation erfolgreich abgeschlossen.");
  run.succeed();
  return {};
}

std::string foreignFolderMessage(const std::string& installDir) {
  return "Der Ordner „" + installDir + "“ ist nicht leer und enthält keine Installation von " +
         std::string(product::kDisplayName) +
         ". Setup ersetzt den Installationsordner vollständig; damit dort keine anderen Dateien verloren "
         "gehen, wird nicht installiert. Bitte einen leeren Ordner oder den bisherigen Installationsordner wählen.";
}

void InstallRun::atEnd(std::function<void()> action) { atEnd_.push_back(std::move(action)); }

void InstallRun::succeed() {
  if (completed_) return;
  completed_ = true;
  postInstallSucceeded();
}

void InstallRun::fail(const Error& error) {
  if (completed_) return;
  completed_ = true;
  failInstall(error);
}

void InstallRun::finish() {
  while (!atEnd_.empty()) {
    const std::function<void()> action = std::move(atEnd_.back());
    atEnd_.pop_back();
    try {
      action();
    } catch (...) {
      // The outcome is reported already; a clean-up that fails leaves something behind, no more.
    }
  }
}

void runGuarded(const std::function<Status(InstallRun&)>& body) {
  InstallRun run;
  std::optional<Error> fault;
  try {
    if (Status done = body(run); !done) {
      run.fail(done.error());
    }
  } catch (const std::exception& caught) {
    fault = Error(std::string("unerwarteter Fehler: ") + caught.what());
  } catch (...) {
    fault = Error("unerwarteter Fehler: unbekannte Ausnahme");
  }
  if (fault) {
    // What the run made goes before its end is reported, as nothing is known of its state.
    run.finish();
    run.fail(*fault);
    return;
  }
  // After the completion message, so that the finish page need not wait for the deletion.
  run.finish();
}

void installProduct(const std::string& installDir, bool desktopShortcut) {
  runGuarded([&](InstallRun& run) { return runInstallSteps(run, installDir, desktopShortcut, embeddedPayload); });
}

}  // namespace torvanel::setup
