/*
 * Formats one log line: a zero-padded local timestamp, one blank, the text as given, then a
 * Windows line end.
 */
#include <cstdio>

#include "setup/install/setup_log.h"

namespace torvanel::setup {

std::string formatSetupLogLine(const LogTime& t, std::string_view text) {
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour,
                t.minute, t.second, t.millisecond);
  std::string line = stamp;
  line.append(text);
  line += "\r\n";
  return line;
}

}  // namespace torvanel::setup
