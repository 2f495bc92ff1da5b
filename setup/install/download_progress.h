#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvanel::setup {

// The one buffer of a download: body pieces are collected here and written when it is full.
inline constexpr std::size_t kDownloadBufferBytes = 256 * 1024;

// Where the progress bar stands inside the band from..to after `written` of `total` bytes
// (total > 0): truncated toward zero, never past `to`, also when a server sends more than it
// declared.
int downloadPercent(int from, int to, std::uint64_t written, std::uint64_t total);

// "<label> – 1.5 / 40.2 MB": megabytes of 1,048,576 bytes to the nearest tenth (a tie rounds
// up), with a point whatever the user's locale.
std::string downloadProgressText(std::string_view label, std::uint64_t written, std::uint64_t total);

// "<label> – Download abgeschlossen".
std::string downloadDoneText(std::string_view label);

// An empty expectation switches the check off. Otherwise the expectation, trimmed of white
// space at both ends, must equal the computed lower-case digest without regard to case;
// blanks alone never match.
bool digestMatches(std::string_view expected, std::string_view computed);

// "SHA-256-Prüfung fehlgeschlagen. Erwartet <expected as passed>, erhalten <computed>".
std::string digestMismatchText(std::string_view expected, std::string_view computed);

}  // namespace torvanel::setup
