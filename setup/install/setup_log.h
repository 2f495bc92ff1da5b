#pragma once

#include <string>
#include <string_view>

namespace torvanel::setup {

// The local wall-clock time of one log line.
struct LogTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

inline constexpr std::string_view kSetupLogFileName = "TorvanelDevelopmentTool-Setup-5.1.7.log";

// "YYYY-MM-DD HH:MM:SS.mmm <text>\r\n".
std::string formatSetupLogLine(const LogTime& time, std::string_view text);

// Fixes the log path (the user's temporary folder) once, before anything else logs. When
// Windows names no temporary folder the path stays empty and nothing is logged.
void initSetupLog();
// The fixed path; empty until initSetupLog() has run, or when there is no temporary folder.
const std::string& setupLogPath();

// Appends one line. A log that cannot be opened, or whose name is a link or junction (which is
// never followed), loses the line silently: setup carries on.
void appendSetupLog(std::string_view text);

}  // namespace torvanel::setup
