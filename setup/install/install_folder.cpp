/*
 * Turns the wizard's folder text into a checked install folder and replaces an installation by
 * renaming folders within one parent. createNewInstallFolder makes a randomly numbered ".neu"
 * sibling for the new files; swapInstallFolder then renames the old folder to a random ".alt"
 * sibling, moves the new one into place and tries to put the old one back if that move fails. Both
 * try up to kNameAttempts numbers while the only error is that the name exists.
 */
#include "setup/install/install_folder.h"

#include <windows.h>

#include <random>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/protected_folder.h"
#include "common/win/system_error.h"
#include "setup/install/install_dir.h"

namespace torvanel::setup {
namespace {

constexpr int kNameAttempts = 100;

bool nameTaken(DWORD code) { return code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS; }

unsigned long randomNumber() {
  // One generator per thread, seeded once from random_device, so callers on different threads
  // never share its state.
  static thread_local std::mt19937 random{std::random_device{}()};
  return random();
}

}  // namespace

Result<std::string> absoluteInstallDir(std::string_view text) {
  std::string full(text);
  // Text with an embedded NUL is not resolved, since the wide C string would end at the NUL;
  // cleanInstallDir refuses it through its control-character check.
  if (!isFullPath(text) && text.find('\0') == std::string_view::npos) {
    const std::wstring wide = toWide(text);
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    // When the buffer is too small, GetFullPathNameW returns the size needed including the
    // terminator, so a second call with that size fits; success returns the length without it.
    if (length >= buffer.size()) {
      buffer.assign(length, L'\0');
      length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    }
    // Zero means failure, and a second too-small answer is treated as failure too.
    if (length == 0 || length >= buffer.size()) return Error(invalidInstallDirText(text));
    full = fromWide(buffer.data(), length);
  }
  std::optional<std::string> clean = cleanInstallDir(full);
  if (!clean) return Error(invalidInstallDirText(text));
  return *clean;
}

std::string_view installFolderSddl() { return win::kInstallFolderSddl; }

Result<std::string> createNewInstallFolder(const std::string& installDir) {
  if (Status made = win::createDirectories(parentPath(installDir)); !made) return made.error();
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = siblingFolder(installDir, "neu", randomNumber());
    Status created = win::createFolderWithSecurity(path, installFolderSddl());
    if (created) return path;
    // Only a taken name moves on to the next number; any other failure ends the attempts at once.
    if (!nameTaken(created.error().systemCode())) return created.error();
  }
  // After 100 taken names, the error shows the name pattern with number 0, which was never tried.
  return win::fileError("mkdir", siblingFolder(installDir, "neu", 0), ERROR_ALREADY_EXISTS);
}

Result<std::optional<std::string>> swapInstallFolder(const std::string& newDir, const std::string& installDir) {
  constexpr std::string_view kNotReplaced = "vorhandene Installation konnte nicht ersetzt werden";
  std::optional<std::string> aside;
  const DWORD attributes = ::GetFileAttributesW(wptr(installDir).get());
  const DWORD statusCode = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
  // A missing file or path means there is nothing to move aside; any other failure to read the
  // attributes stops before anything is renamed.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    for (int attempt = 0; attempt < kNameAttempts && !aside; ++attempt) {
      const std::string path = siblingFolder(installDir, "alt", randomNumber());
      const BOOL renamed = ::MoveFileExW(wptr(installDir).get(), wptr(path).get(), 0);
      const DWORD code = renamed ? ERROR_SUCCESS : ::GetLastError();
      if (renamed) {
        aside = path;
      } else if (!nameTaken(code)) {
        return Error::wrap(kNotReplaced, win::fileError("rename", installDir, code));
      }
    }
    if (!aside) return Error::wrap(kNotReplaced, win::fileError("rename", installDir, ERROR_ALREADY_EXISTS));
  } else if (statusCode != ERROR_FILE_NOT_FOUND && statusCode != ERROR_PATH_NOT_FOUND) {
    return Error::wrap(kNotReplaced, win::fileError("stat", installDir, statusCode));
  }
  // With flags 0, MoveFileExW neither replaces an existing target nor copies between volumes;
  // success returns the aside path, or nullopt when there was no previous folder.
  if (::MoveFileExW(wptr(newDir).get(), wptr(installDir).get(), 0)) return aside;
  const DWORD moveCode = ::GetLastError();
  Error moved = win::fileError("rename", newDir, moveCode);
  if (!aside) return Error::wrap("Installationsverzeichnis konnte nicht angelegt werden", std::move(moved));
  // The old folder is back in its place; the error carries the cause of the failed move.
  if (::MoveFileExW(wptr(*aside).get(), wptr(installDir).get(), 0)) return Error::wrap(kNotReplaced, std::move(moved));
  // Putting it back failed as well, so the message tells where the old installation now lies.
  return Error::wrap(std::string(kNotReplaced) + " und liegt jetzt unter „" + *aside + "“", std::move(moved));
}

}  // namespace torvanel::setup
