/*
 * Every string the wizard shows, plus its window-class name, each a constexpr string_view. They
 * are used by the control table, the button rules, the message boxes and the error wrapping. Texts
 * of several lines use CRLF so that static and edit controls break them.
 */
#pragma once

#include <string_view>

// Every text the wizard shows, each defined once.
namespace torvanel::setup::ui::texts {

// Used both to register the window class and to create the window, so the two names always match.
inline constexpr std::string_view kWindowClass = "olvexTorvanelDevelopmentToolSetup";
inline constexpr std::string_view kWindowTitle = "Torvanel Development Tool · Installation";
inline constexpr std::string_view kBoxCaption = "Torvanel Development Tool Setup";

inline constexpr std::string_view kSideCaption = "DEVELOPER TOOLS";
// The CRLF puts the brand on two lines in its static control.
inline constexpr std::string_view kBrand = "TORVANEL\r\nDEV TOOL";
// One entry per step label, Step1 to Step4 in the control table; their colors follow the current
// page.
inline constexpr std::string_view kSteps[4] = {"01   Willkommen", "02   Installation", "03   Einrichtung",
                                               "04   Abschluss"};
// kSubtitle carries the same version number, so change both together.
inline constexpr std::string_view kVersionLabel = "VERSION 5.1.7";
inline constexpr std::string_view kTitle = "Torvanel Development Tool";
inline constexpr std::string_view kSubtitle = "INSTALLATION   /   VERSION 5.1.7";

inline constexpr std::string_view kWelcomeHeading = "Willkommen im Torvanel Development Tool";
inline constexpr std::string_view kWelcomeText =
    "Deine lokale Entwicklungsumgebung für Torvanel Fennolets.\r\n\r\nErstelle Projekte, teste den App-Code und "
    "übertrage fertige Apps direkt auf deinen Torvanel-DuzUzazoz. Die Installation übernimmt alle benötigten "
    "Komponenten.\r\n\r\nWähle Weiter, um mit der Einrichtung zu beginnen.";
inline constexpr std::string_view kSettingsHeading = "Installation vorbereiten";
inline constexpr std::string_view kDirectoryCaption = "INSTALLATIONSVERZEICHNIS";
inline constexpr std::string_view kBrowse = "Durchsuchen…";
inline constexpr std::string_view kDesktopShortcut = "Desktop-Verknüpfung erstellen";
// %LOCALAPPDATA% is shown as it stands: the user reads where the data lives.
inline constexpr std::string_view kSettingsNote =
    "Deine Apps, Testuser und Einstellungen werden unabhängig von der Installation unter %LOCALAPPDATA% "
    "gespeichert. Bei Updates bleiben diese Daten erhalten.";
inline constexpr std::string_view kProgressHeading = "Entwicklungsumgebung wird eingerichtet";
// Only the first status line: each progress message replaces it with the install state's status
// text.
inline constexpr std::string_view kPreparing = "Vorbereitung…";
inline constexpr std::string_view kFinishHeading = "Bereit zum Entwickeln";
// The first finish-page text; onCompletion replaces it with kSuccessText after a success or with
// failurePageText after a failure.
inline constexpr std::string_view kFinishText =
    "Torvanel Development Tool wurde erfolgreich installiert.\r\n\r\nDeine Entwicklungsumgebung kann jetzt direkt "
    "gestartet werden.";
inline constexpr std::string_view kSuccessText =
    "Torvanel Development Tool wurde erfolgreich installiert.\r\n\r\nKlicken Sie auf „Fertigstellen“, um den "
    "Setup-Assistenten zu schließen.";
inline constexpr std::string_view kStartProduct = "Torvanel Development Tool starten";
// Replaces kFinishHeading on the finish page after a failed run.
inline constexpr std::string_view kFailureHeading = "Installation fehlgeschlagen";

inline constexpr std::string_view kBack = "Zurück";
inline constexpr std::string_view kCancel = "Abbrechen";
// kNext, kInstall and kFinish all caption the one next button; buttonRules picks among them per
// page.
inline constexpr std::string_view kNext = "Weiter";
inline constexpr std::string_view kInstall = "Installieren";
inline constexpr std::string_view kFinish = "Fertigstellen";

// Shown when the directory field is empty after white space is trimmed.
inline constexpr std::string_view kNoDirectory = "Bitte einen Installationsordner angeben.";
// The answer to closing the window while installing is true; the window stays open.
inline constexpr std::string_view kInstallRunning =
    "Die Installation läuft gerade und kann an dieser Stelle nicht abgebrochen werden.";
inline constexpr std::string_view kBrowseTitle = "Installationsordner auswählen";

// Each of these is wrapped around an underlying error, the first two around the system's last
// error.
inline constexpr std::string_view kClassError = "Fensterklasse konnte nicht registriert werden";
inline constexpr std::string_view kWindowError = "Setup-Fenster konnte nicht erstellt werden";
inline constexpr std::string_view kInstallStartError = "Die Installation konnte nicht gestartet werden";

// In place of the setup log's path when Windows names no temporary folder.
inline constexpr std::string_view kNoLog = "(kein Protokoll: kein temporärer Ordner gefunden)";

inline constexpr std::string_view kStarted = "Setup-EXE gestartet.";
inline constexpr std::string_view kRequestingAdmin = "Fordere Administratorrechte an.";

}  // namespace torvanel::setup::ui::texts
