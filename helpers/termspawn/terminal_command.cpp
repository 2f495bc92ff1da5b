/*
 * Decisions of the terminal starter that do not touch files or processes. It takes the single
 * script argument, matches a script's file name against a fixed prefix and suffix, locates cmd.exe
 * under SystemRoot and builds its command line.
 */
#include "helpers/termspawn/terminal_command.h"

#include "common/core/path.h"
#include "common/core/text.h"
#include "helpers/termspawn/messages.h"

namespace torvanel::termspawn {

Result<std::string> scriptArgument(const std::vector<std::string>& args) {
  if (args.size() != 1) return Error(std::string(kScriptMissing));
  return args.front();
}

bool isScriptName(std::string_view fileName) {
  // Only the name is lowercased, so kScriptPrefix and kScriptSuffix must themselves be lower-case
  // for the match to ignore case.
  const std::string lower = toLowerAscii(fileName);
  return lower.starts_with(kScriptPrefix) && lower.ends_with(kScriptSuffix);
}

std::string interpreterPath(const std::optional<std::string>& systemRoot) {
  std::string root = systemRoot.value_or("");
  // An unset SystemRoot and an empty one both fall back to kDefaultSystemRoot.
  if (root.empty()) root = kDefaultSystemRoot;
  return joinPath(root, "System32", "cmd.exe");
}

std::string interpreterCommandLine(std::string_view interpreter, std::string_view scriptPath) {
  std::string line = "\"";
  line += interpreter;
  // /d skips cmd's AutoRun commands, /k keeps the console open after the script, and call runs the
  // script as a batch call.
  line += "\" /d /k call \"";
  line += scriptPath;
  line += '"';
  return line;
}

}  // namespace torvanel::termspawn
