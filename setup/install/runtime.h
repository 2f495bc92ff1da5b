#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/core/result.h"
#include "setup/install/adoptium_asset.h"

namespace torvanel::setup {

inline constexpr std::string_view kRhinoFileName = "rhino-1.9.1.jar";
inline constexpr std::string_view kRhinoPath = "/maven2/org/mozilla/rhino/1.9.1/rhino-1.9.1.jar";
inline constexpr std::string_view kRhinoLabel = "Programmbibliotheken werden heruntergeladen";
inline constexpr int kRhinoBandFrom = 57;
inline constexpr int kRhinoBandTo = 62;

// The path and query of the Adoptium API request, members in this order.
inline constexpr std::string_view kTemurinQuery =
    "/v3/assets/latest/21/hotspot?architecture=x64&heap_size=normal&image_type=jre&jvm_impl=hotspot&os=windows"
    "&project=jdk&vendor=eclipse";

// Asks the Adoptium API (build setting kAdoptiumApiHost) for the current Temurin JRE 21 for
// Windows x64, within 30 seconds. A status other than 200 gives "Adoptium API: HTTP %d".
Result<AdoptiumAsset> fetchTemurinAsset();

// How long the runtime may take to answer "-version": a cold start on a slow machine takes a few
// seconds, a runtime that has not answered in a minute will not.
inline constexpr std::chrono::seconds kJavaCheckLimit{60};

// Runs `javaExe -version` without a console window and waits for it, at most `limit`; standard
// output and error arrive in one buffer. Succeeds when the process ends with 0 and its output
// holds "21". A runtime still running at the limit is ended and the check fails with
// "private Java-Runtime startet nicht: " followed by javaHangText(limit).
Status runJavaCheck(std::string_view javaExe, std::chrono::seconds limit = kJavaCheckLimit);
// "keine Antwort innerhalb von <n> Sekunden, der Prozess wurde beendet".
std::string javaHangText(std::chrono::seconds limit);

// Downloads rhino-1.9.1.jar into `tempDir` from the first Maven Central host, then from the
// second, checked against kRhinoSha256; a failed attempt leaves no file. Returns the jar's path
// or the error of the last attempt.
Result<std::string> installRhino(std::string_view tempDir);

}  // namespace torvanel::setup
