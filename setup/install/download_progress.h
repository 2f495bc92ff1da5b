#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvanel::setup {

// Where the progress bar stands inside the band from..to after `written` of `total` bytes
// (total > 0): truncated toward zero, never past `to`, also when a server sends more than it
// declared.
int downloadPercent(int from, int to, std::uint64_t written, std::uint64_t total);

// "<label> – 1.5 / 40.2 MB": megabytes of 1,048,576 bytes with one decimal as "%.1f" prints
// them (an exact tie goes to the even digit), with a point whatever the user's locale.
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
