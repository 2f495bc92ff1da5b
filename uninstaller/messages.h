#pragma once

#include <string>
#include <string_view>

// The uninstaller's message texts and captions; "\r\n" breaks a line in the message box.
namespace torvanel::uninstaller::messages {

inline constexpr std::string_view kCaption = "Torvanel Development Tool";
inline constexpr std::string_view kDataCaption = "Benutzerdaten";

inline constexpr std::string_view kConfirm = "Torvanel Development Tool wirklich deinstallieren?";
inline constexpr std::string_view kDeleteData =
    "Sollen auch alle lokalen Entwicklungsdaten, Testuser und Persistenzdaten gelöscht werden?\r\n\r\n"
    "Ja = Daten löschen\r\nNein = Daten behalten\r\nAbbrechen = Deinstallation abbrechen";
inline constexpr std::string_view kDone = "Torvanel Development Tool wurde deinstalliert.";

inline std::string elevationFailed(std::string_view error) {
  return "Die Deinstallation konnte nicht mit Administratorrechten gestartet werden.\r\n\r\n" + std::string(error);
}

inline std::string notAnInstallation(std::string_view dir) {
  return "Der Ordner\r\n" + std::string(dir) +
         "\r\nist keine Installation von Torvanel Development Tool.\r\n\r\n"
         "Die Deinstallation wurde abgebrochen, es wurde nichts entfernt.";
}

// Why the cleanup copy, which removes the folders, is not there to run.
inline constexpr std::string_view kCleanupFolder =
    "Der Ordner für die Kopie des Deinstallationsprogramms konnte nicht angelegt werden";
inline constexpr std::string_view kCleanupCopy = "Die Kopie des Deinstallationsprogramms konnte nicht geschrieben werden";
inline constexpr std::string_view kCleanupStart = "Die Kopie des Deinstallationsprogramms konnte nicht gestartet werden";

// The final box when the folders stay: the entry and the shortcuts are gone by then. `dataDir` is
// empty when the user data was to be kept.
inline std::string foldersNotRemoved(std::string_view installDir, std::string_view dataDir, std::string_view error) {
  std::string text =
      "Torvanel Development Tool wurde nur teilweise deinstalliert: Der Eintrag in der Liste der installierten "
      "Programme und die Verknüpfungen sind entfernt, die Programmdateien im Ordner\r\n" +
      std::string(installDir) + "\r\n";
  if (!dataDir.empty()) text += "und die Benutzerdaten im Ordner\r\n" + std::string(dataDir) + "\r\n";
  text += dataDir.empty() ? "aber nicht.\r\n\r\nBitte löschen Sie diesen Ordner von Hand."
                          : "aber nicht.\r\n\r\nBitte löschen Sie diese Ordner von Hand.";
  return text + "\r\n\r\n" + std::string(error);
}

}  // namespace torvanel::uninstaller::messages
