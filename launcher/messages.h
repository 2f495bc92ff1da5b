/*
 * Builds the German texts the launcher shows in its message boxes: three fixed texts, and three
 * composed around a missing component's path, a running version or a start error.
 */
#pragma once

#include <string>
#include <string_view>

#include "common/product.h"

// The launcher's message texts; "\r\n" breaks a line in the message box.
namespace torvanel::launcher::messages {

inline constexpr std::string_view kMutexFailed = "Der Startschutz konnte nicht geöffnet werden.";
inline constexpr std::string_view kJarModified = "Programmkomponente wurde verändert. Bitte die IDE neu installieren.";
inline constexpr std::string_view kNoLocalAppData = "LOCALAPPDATA ist nicht definiert.";

inline std::string componentMissing(std::string_view path) {
  return "Programmkomponente fehlt:\r\n" + std::string(path) + "\r\n\r\nBitte die Installation reparieren.";
}

inline std::string otherVersionRunning(std::string_view version) {
  // The port comes from product::kLocalServerPort, so the text follows that constant; version
  // "2.1" gives "… läuft noch die Entwicklungsumgebung 2.1. Bitte …".
  return "Auf Port " + std::to_string(product::kLocalServerPort) + " läuft noch die Entwicklungsumgebung " +
         std::string(version) +
         ". Bitte die alte Version beenden und erneut starten.";
}

inline std::string startFailed(std::string_view error) {
  return "Java-Anwendung konnte nicht gestartet werden:\r\n" + std::string(error);
}

}  // namespace torvanel::launcher::messages
