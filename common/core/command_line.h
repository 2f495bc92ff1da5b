#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvanel {

// One argument in the form that CommandLineToArgvW and the C runtime read back unchanged, for a
// CreateProcess command line and for ShellExecute parameters alike: unchanged unless it is empty
// or holds a blank, a tab, a line feed, a vertical tab or a double quote; otherwise enclosed in
// double quotes, each inner quote written as \" and the backslashes in front of a quote (the
// closing one included) doubled, so that a folder ending in a backslash does not swallow the
// arguments after it. The empty argument becomes "".
std::string quoteArg(std::string_view arg);

// The parameters of a relaunch with administrator rights: the marker "--elevated" first, then
// the given arguments in order without any "--elevated", each quoted with quoteArg, joined by
// single blanks.
std::string elevatedParameters(const std::vector<std::string>& args);

// A whole command line of a new process, or the parameters of a shell start: each element
// quoted by quoteArg, joined by blanks.
std::string buildCommandLine(const std::vector<std::string>& args);

}  // namespace torvanel
