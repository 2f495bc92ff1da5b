#pragma once

#include <string_view>

// The terminal starter's texts. The desktop application reads them byte for byte, which is
// why they carry no umlauts.
namespace torvanel::termspawn {

inline constexpr std::string_view kScriptMissing = "CLI-Skript fehlt";
inline constexpr std::string_view kScriptNotAllowed = "CLI-Skript nicht zulaessig";
inline constexpr std::string_view kScriptInvalid = "CLI-Skript ungueltig";
inline constexpr std::string_view kInterpreterNotFound = "Windows-Eingabeaufforderung nicht gefunden";
inline constexpr std::string_view kStartFailed = "Windows-Terminal konnte nicht gestartet werden";
inline constexpr std::string_view kStarted = "Terminal gestartet";

}  // namespace torvanel::termspawn
