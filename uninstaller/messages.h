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

}  // namespace torvanel::uninstaller::messages
