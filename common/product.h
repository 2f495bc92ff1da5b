/*
 * Shared compile-time names, file names, install-relative paths and registry keys that the
 * programs look things up by.
 */
#pragma once

#include <string_view>

// The constants that all programs share; a release changes them together.
namespace torvanel::product {

// isProductInstallation compares the "product" member of update-package.json with this text
// exactly.
inline constexpr std::string_view kDisplayName = "Torvanel Development Tool";
inline constexpr std::string_view kVersion = "5.1.7";
inline constexpr std::string_view kMaker = "olvex";

// A dotted 127. address, which isLoopbackHost treats as loopback, so HTTP requests to it are
// opened with no proxy.
inline constexpr std::string_view kLocalServerHost = "127.0.0.1";
inline constexpr unsigned short kLocalServerPort = 32191;

// The launcher and uninstaller names below are what isProductInstallation looks for beside an
// update-package.json.
inline constexpr std::string_view kLauncherFileName = "TorvanelDevelopmentTool.exe";
inline constexpr std::string_view kUpdaterFileName = "TorvanelDevelopmentToolUpdater.exe";
inline constexpr std::string_view kUninstallerFileName = "Uninstall.exe";
inline constexpr std::string_view kShortcutFileName = "Torvanel Development Tool.lnk";

// Installation layout, relative to the install directory.
inline constexpr std::string_view kRuntimeJar = "server\\torvanel-runtime.jar";
inline constexpr std::string_view kJavaw = "runtime\\bin\\javaw.exe";
inline constexpr std::string_view kJava = "runtime\\bin\\java.exe";
inline constexpr std::string_view kRhinoJar = "lib\\rhino-1.9.1.jar";
inline constexpr std::string_view kTermspawn = "server\\termspawn.exe";
inline constexpr std::string_view kFtpseal = "server\\ftpseal.exe";

// Data directory: LOCALAPPDATA joined with these two.
inline constexpr std::string_view kDataDirMaker = "olvex";
inline constexpr std::string_view kDataDirName = "Torvanel Local DuzUzazoz";
inline constexpr std::string_view kLogDirName = "logs";
inline constexpr std::string_view kDesktopLogName = "desktop.log";
inline constexpr std::string_view kJcefCacheDir = "jcef\\jcef-java-152.0.6";

inline constexpr std::string_view kMainClass = "de.vaqo.torvanellocal.DevelopmentTool";

// Joined with kUninstallKeyName under HKEY_LOCAL_MACHINE, this gives the key whose InstallLocation
// marks the registered installation.
inline constexpr std::string_view kUninstallKeyParent = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kUninstallKeyName = "TorvanelDevelopmentTool";

// Both user agents carry the same version text as kVersion.
inline constexpr std::string_view kSetupUserAgent = "TorvanelDevelopmentTool/5.1.7 (olvex)";
inline constexpr std::string_view kUpdaterUserAgent = "TorvanelDevelopmentToolUpdater/5.1.7 (olvex)";

}  // namespace torvanel::product
