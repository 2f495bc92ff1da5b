#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/core/result.h"

// What the terminal starter decides, apart from the files and processes it touches.
namespace torvanel::termspawn {

inline constexpr std::string_view kScriptPrefix = "quenmora-cli-";
inline constexpr std::string_view kScriptSuffix = ".cmd";
inline constexpr std::string_view kDefaultSystemRoot = "C:\\Windows";

// The script path: the one and only argument after the program name.
Result<std::string> scriptArgument(const std::vector<std::string>& args);

// Whether a file name marks a generated terminal script; letter case does not count.
bool isScriptName(std::string_view fileName);

// Where cmd.exe lies for a value of SystemRoot (nullopt: unset).
std::string interpreterPath(const std::optional<std::string>& systemRoot);

// The command line of cmd.exe that calls the script and keeps the console open. cmd.exe reads
// its command line by its own rules, in which a backslash escapes nothing: the script path
// goes in plain double quotes, which a Windows path can never contain.
std::string interpreterCommandLine(std::string_view interpreter, std::string_view scriptPath);

}  // namespace torvanel::termspawn
