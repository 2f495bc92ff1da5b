/*
 * Pure helpers for the wizard that touch no window: the button state for each page, white-space
 * trimming over UTF-8, the default install folder and the failure texts. The failure texts join
 * their parts with CRLF and put kNoLog in place of an empty log path.
 */
#include "setup/ui/wizard_rules.h"

#include <array>

#include "common/core/path.h"
#include "setup/ui/wizard_ids.h"
#include "setup/ui/wizard_texts.h"

namespace torvanel::setup::ui {
namespace {

// The White_Space characters beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 18> kWideSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
};
// Checked before kWideSpaces. Every table match returns its byte length, so callers strip whole
// characters, never single bytes of one.
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

// Gives the byte length of the white-space character that opens the text, or 0. The ASCII space
// and tab through carriage return each count as one byte. Example: "\t x" gives 1.
std::size_t spaceAtStart(std::string_view text) {
  if (text.empty()) return 0;
  const char c = text.front();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (text.starts_with(kIdeographicSpace)) return kIdeographicSpace.size();
  for (std::string_view s : kWideSpaces) {
    if (text.starts_with(s)) return s.size();
  }
  return 0;
}

// Mirrors spaceAtStart. A multi-byte match is found with ends_with, because the last byte alone
// does not identify it.
std::size_t spaceAtEnd(std::string_view text) {
  if (text.empty()) return 0;
  const char c = text.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (text.ends_with(kIdeographicSpace)) return kIdeographicSpace.size();
  for (std::string_view s : kWideSpaces) {
    if (text.ends_with(s)) return s.size();
  }
  return 0;
}

// Where the texts send the user for details; without a temporary folder there is no log.
std::string logPlace(std::string_view logPath) {
  return logPath.empty() ? std::string(texts::kNoLog) : std::string(logPath);
}

}  // namespace

// The fields in order are back visible, cancel visible, cancel enabled, next enabled and next
// caption. Any page not named here, the finish page included, takes the default case: after a
// failure Cancel is shown but stays disabled.
ButtonRules buttonRules(int page, bool succeeded) {
  switch (page) {
    case kPageWelcome:
      return {false, true, true, true, texts::kNext};
    case kPageSettings:
      return {true, true, true, true, texts::kInstall};
    case kPageProgress:
      return {false, false, false, false, texts::kInstall};
    default:
      return {false, !succeeded, false, true, texts::kFinish};
  }
}

// Strips one character per step until none is left at either end. Empty or all-space input gives
// an empty string. Example: "  a\r\n" loses two bytes at the front and two at the back, giving
// "a".
std::string trimWhiteSpace(std::string_view text) {
  while (std::size_t n = spaceAtStart(text)) text.remove_prefix(n);
  while (std::size_t n = spaceAtEnd(text)) text.remove_suffix(n);
  return std::string(text);
}

std::string defaultInstallDir(std::optional<std::string_view> programFiles) {
  // An absent or empty ProgramFiles value gives this fixed absolute path rather than a bare folder
  // name.
  if (!programFiles || programFiles->empty()) return "C:\\Program Files\\Torvanel Development Tool";
  return joinPath(*programFiles, "Torvanel Development Tool");
}

std::string failurePageText(std::string_view errorText, std::string_view logPath) {
  return "Die Installation konnte nicht abgeschlossen werden.\r\n\r\n" + std::string(errorText) +
         "\r\n\r\nProtokoll:\r\n" + logPlace(logPath);
}

std::string failureBoxText(std::string_view errorText, std::string_view logPath) {
  return "Installation fehlgeschlagen.\r\n\r\n" + std::string(errorText) + "\r\n\r\nProtokoll:\r\n" +
         logPlace(logPath);
}

std::string startFailureText(std::string_view errorText, std::string_view logPath) {
  return "Der Setup-Assistent konnte nicht gestartet werden.\r\n\r\n" + std::string(errorText) +
         "\r\n\r\nProtokoll:\r\n" + logPlace(logPath);
}

std::string elevationFailureText(std::string_view errorText) {
  return "Der Setup-Assistent konnte nicht mit Administratorrechten gestartet werden.\r\n\r\n" +
         std::string(errorText);
}

}  // namespace torvanel::setup::ui
