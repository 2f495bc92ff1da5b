/*
 * Quotes arguments so that the Windows argument parser reads them back unchanged, then joins them
 * into one command line. elevatedParameters puts the "--elevated" marker first and hands the list
 * to buildCommandLine, which runs quoteArg on each element.
 */
#include "common/core/command_line.h"

namespace torvanel {

std::string quoteArg(std::string_view arg) {
  // Empty text is never returned bare, because an empty unquoted argument would vanish.
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only in front of a quote: there 2n+1 of them give n and a literal quote.
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes stand before the closing quote, so they are doubled: `a b\` becomes `"a
  // b\\"`.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::string elevatedParameters(const std::vector<std::string>& args) {
  std::vector<std::string> all{"--elevated"};
  for (const std::string& arg : args) {
    // Every existing marker is dropped, so a repeated relaunch still carries exactly one.
    if (arg != "--elevated") all.push_back(arg);
  }
  return buildCommandLine(all);
}

std::string buildCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) out += ' ';
    out += quoteArg(args[i]);
  }
  return out;
}

}  // namespace torvanel
