/*
 * Holds the updater's German user-facing texts as string_view constants, grouped by step: caption
 * and outcome, worker start, manifest and signature checks, download, package contents, and
 * installation. Many are fragments that end in a space, colon or opening parenthesis. The caller
 * appends a name, number or closing parenthesis to complete them.
 */
#pragma once

#include <string_view>

// The updater's own texts, each defined once.
namespace torvanel::updater::text {

inline constexpr std::string_view kCaption = "Torvanel Development Tool Update";

inline constexpr std::string_view kRunFromInstallFolder =
    "Updater darf nicht direkt aus dem Installationsordner installieren. Bitte das Update erneut über den DuzUzazoz "
    "starten.";
inline constexpr std::string_view kUpdateFailed = "Update fehlgeschlagen:\r\n\r\n";
inline constexpr std::string_view kUpdateInstalled =
    "Update wurde erfolgreich installiert.\r\n\r\nTorvanel Development Tool wird neu gestartet.";
inline constexpr std::string_view kWorkerFolder = "Temporärer Updater-Ordner";
inline constexpr std::string_view kWorkerCopy = "Temporärer Updater";
inline constexpr std::string_view kElevationFailed =
    "Updater konnte nicht mit Administratorrechten gestartet werden (Code ";

// validUpdateUrl appends the update host and "/", which completes the text with the allowed URL
// prefix.
inline constexpr std::string_view kUrlNotOnHost = "Update-URL ist nicht unter https://";
// Followed by the HTTP status number, as is kDownloadStatus.
inline constexpr std::string_view kServerStatus = "Updateserver antwortet mit HTTP ";
// Used on its own, and also as the wrapper for decoding errors and control-character errors.
inline constexpr std::string_view kManifestInvalid = "update.json ist ungültig";
inline constexpr std::string_view kOtherProduct = "Update gehört zu einem anderen Produkt: ";
inline constexpr std::string_view kManifestIncomplete = "update.json ist unvollständig";
// Followed by the name of the signed value, such as version or url.
inline constexpr std::string_view kControlCharacter = "Steuerzeichen im Wert von ";
inline constexpr std::string_view kMinVersion = "Dieses Update benötigt mindestens Torvanel Development Tool ";
inline constexpr std::string_view kNotEd25519 = "Update-Manifest ist nicht mit Ed25519 signiert";
inline constexpr std::string_view kUnknownKey = "unbekannter Update-Signaturschlüssel: ";
inline constexpr std::string_view kKeyNotBase64 = "interner Update-Schlüssel ist ungültig";
inline constexpr std::string_view kKeyUnreadable = "interner Update-Schlüssel konnte nicht gelesen werden";
inline constexpr std::string_view kKeyNotEd25519 = "interner Update-Schlüssel ist kein Ed25519-Schlüssel";
inline constexpr std::string_view kSignatureEncoding = "Update-Signatur ist ungültig codiert";
inline constexpr std::string_view kSignatureInvalid = "Update-Manifest-Signatur ist ungültig. Update wird abgebrochen";

inline constexpr std::string_view kDownloadStatus = "Download HTTP ";
// Returned once the written bytes reach kPackageSizeLimit.
inline constexpr std::string_view kPackageTooLarge = "Updatepaket ist unerwartet groß";

inline constexpr std::string_view kUnsafeMemberName = "unsicherer Pfad im Update: ";
inline constexpr std::string_view kMemberNotAllowed = "nicht erlaubte Datei im Updatepaket: ";
inline constexpr std::string_view kUnsafeTarget = "unsicherer Updatepfad";
// The text states a size of its own, so it has to stay in step with kMemberSizeLimit, which the
// checks actually use.
inline constexpr std::string_view kMemberTooLarge = "Datei im Updatepaket ist zu groß (100 MiB oder mehr): ";
inline constexpr std::string_view kSameFileTwice = "Updatepaket enthält dieselbe Datei zweimal: ";
inline constexpr std::string_view kPackageInfoMissing = "update-package.json fehlt";
inline constexpr std::string_view kPackageInfoInvalid = "update-package.json ungültig";
inline constexpr std::string_view kPackageOtherProduct = "Updatepaket gehört zu einem anderen Produkt: ";

inline constexpr std::string_view kNoInstallDir = "Installationsordner fehlt";
inline constexpr std::string_view kDownloadFailed = "Download fehlgeschlagen";
inline constexpr std::string_view kDigestMismatch = "SHA-256 stimmt nicht überein. Erwartet ";
inline constexpr std::string_view kVersionMismatch = "Versionsfehler: Manifest ";
// The 18 seconds here is kStopWait in local_server.cpp; change both together.
inline constexpr std::string_view kNotStopped =
    "Torvanel Development Tool hat sich nicht innerhalb von 18 Sekunden sauber beendet. Es wurde kein Prozess "
    "erzwungen beendet";
// The parenthesis is closed by the caller: applyFiles appends the member name and ")". The same
// holds for kReplaceFailed.
inline constexpr std::string_view kBackupFailed = "Backup fehlgeschlagen (";
inline constexpr std::string_view kReplaceFailed = "Datei konnte nicht aktualisiert werden (";
// applyFiles builds this message as kRollbackIncomplete, the member list, kBackupKeptIn, the
// backup folder and ")".
inline constexpr std::string_view kRollbackIncomplete = "Installation unvollständig – nicht wiederhergestellt: ";
inline constexpr std::string_view kBackupKeptIn = " (Sicherung in ";
inline constexpr std::string_view kNotAnInstallation = "Ordner ist keine Installation von Torvanel Development Tool: ";
inline constexpr std::string_view kAnotherUpdateRuns = "Es läuft bereits ein anderes Update von Torvanel Development Tool";
inline constexpr std::string_view kRestartFailed = "Update installiert, aber Neustart fehlgeschlagen";

}  // namespace torvanel::updater::text
