#include "common/core/command_line.h"

namespace torvanel {

std::string quoteArg(std::string_view arg) {
  if (arg.find_first_of(" \t\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string elevatedParameters(const std::vector<std::string>& args) {
  std::string out = quoteArg("--elevated");
  for (const std::string& arg : args) {
    if (arg == "--elevated") continue;
    out += ' ';
    out += quoteArg(arg);
  }
  return out;
}

std::string quoteForCommandLine(std::string_view arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string buildCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += quoteForCommandLine(args[i]);
  }
  return out;
}

}  // namespace torvanel
