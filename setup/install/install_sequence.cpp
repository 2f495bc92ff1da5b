#include "setup/install/install_sequence.h"

#include <windows.h>

#include <exception>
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

// Step 7 empties the chosen folder whole. That is only safe for a folder that holds nothing, or
// holds an installation of ours: a folder picked by mistake (Documents, a drive root, a project)
// must keep its files.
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

Status requireFile(const std::string& path, std::string_view text) {
  Result<win::FileInfo> status = win::fileStatus(path);
  if (!status || status->isDirectory) return Error(std::string(text) + path);
  return {};
}

Status placeShortcut(const std::string& shortcut, const std::string& installDir, std::string_view context) {
  Status made = createShortcut(shortcut, joinPath(installDir, product::kLauncherFileName), installDir,
                               joinPath(installDir, "app.ico"));
  if (!made) return withContext(context, made.error());
  return {};
}

Status runSteps(InstallRun& run, const std::string& installDir, bool desktopShortcut) {
  appendSetupLog("Setup v" + std::string(product::kVersion) + " gestartet. Installationsziel: " + installDir);
  if (!mayReplace(installDir)) return Error(foreignFolderMessage(installDir));

  setInstallProgress("Beende eine eventuell laufende DuzUzazoz-Instanz…", 5);
  if (Status stopped = stopServer(); !stopped) return stopped;

  Result<std::string> temp = win::makeProtectedFolder("olvex-appserver-108-");
  if (!temp) return temp.error();
  run.tempDir = *temp;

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
  Result<std::span<const std::uint8_t>> payload = embeddedPayload();
  if (!payload) return payload.error();

  // Point of no return: the previous installation goes. Both downloads are verified by now, so
  // a network failure never costs the user a working installation.
  if (Status removed = win::removeTree(installDir); !removed) {
    return withContext("vorhandene Installation konnte nicht ersetzt werden", removed.error());
  }
  if (Status made = win::createDirectories(installDir); !made) return made;
  if (Status unpacked = extractZipBytesSafe(*payload, installDir); !unpacked) {
    return withContext("Programmdaten konnten nicht entpackt werden", unpacked.error());
  }

  setInstallProgress("Laufzeitumgebung wird eingerichtet…", 72);
  if (Status unpacked = extractZipFile(runtimeArchive, joinPath(installDir, "runtime"), true); !unpacked) {
    return withContext("Java-Runtime konnte nicht entpackt werden", unpacked.error());
  }
  if (Status copied = win::copyFile(*rhinoJar, joinPath(installDir, product::kRhinoJar), win::CopyFlavour::Setup);
      !copied) {
    return copied;
  }

  setInstallProgress("Installation wird geprüft…", 80);
  if (Result<win::FileInfo> javaw = win::fileStatus(joinPath(installDir, product::kJavaw)); !javaw) {
    return withContext("javaw.exe fehlt nach dem Entpacken", javaw.error());
  }
  if (Status java = runJavaCheck(joinPath(installDir, product::kJava)); !java) return java;
  const std::string launcher = joinPath(installDir, product::kLauncherFileName);
  const std::string uninstaller = joinPath(installDir, product::kUninstallerFileName);
  if (Status present = requireFile(launcher, "Programmdatei fehlt: "); !present) return present;
  if (Status present = requireFile(uninstaller, "Deinstaller fehlt: "); !present) return present;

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
  postInstallSucceeded();
  return {};
}

void removeTemporaryFolder(InstallRun& run) {
  if (run.tempDir) (void)win::removeTree(*run.tempDir);
  run.tempDir.reset();
}

}  // namespace

std::string foreignFolderMessage(const std::string& installDir) {
  return "Der Ordner „" + installDir + "“ ist nicht leer und enthält keine Installation von " +
         std::string(product::kDisplayName) +
         ". Setup ersetzt den Installationsordner vollständig; damit dort keine anderen Dateien verloren "
         "gehen, wird nicht installiert. Bitte einen leeren Ordner oder den bisherigen Installationsordner wählen.";
}

void runGuarded(const std::function<Status(InstallRun&)>& body) {
  InstallRun run;
  try {
    if (Status done = body(run); !done) failInstall(done.error());
    // After the completion message, so that the finish page need not wait for the deletion.
    removeTemporaryFolder(run);
    return;
  } catch (const std::exception& fault) {
    removeTemporaryFolder(run);
    failInstall(Error(std::string("unerwarteter Fehler: ") + fault.what()));
  } catch (...) {
    removeTemporaryFolder(run);
    failInstall(Error("unerwarteter Fehler: unbekannte Ausnahme"));
  }
}

void installProduct(const std::string& installDir, bool desktopShortcut) {
  runGuarded([&](InstallRun& run) { return runSteps(run, installDir, desktopShortcut); });
}

}  // namespace torvanel::setup
