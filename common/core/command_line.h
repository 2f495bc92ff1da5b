#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvanel {

// Quotes an argument for ShellExecute parameters: unchanged unless it holds a blank, a tab or
// a double quote; otherwise enclosed in double quotes with each inner quote written as \".
// Backslashes are never doubled. The empty argument stays empty.
std::string quoteArg(std::string_view arg);

// The parameters of a relaunch with administrator rights: the marker "--elevated" first, then
// the given arguments in order without any "--elevated", each quoted with quoteArg, joined by
// single blanks.
std::string elevatedParameters(const std::vector<std::string>& args);

// One argument in the form that CommandLineToArgvW and the C runtime read back unchanged:
// quoted where it holds blanks, tabs or quotes (or is empty), backslashes doubled before a quote.
std::string quoteForCommandLine(std::string_view arg);

// A whole command line of a new process: each element quoted by quoteForCommandLine, joined by blanks.
std::string buildCommandLine(const std::vector<std::string>& args);

}  // namespace torvanel
