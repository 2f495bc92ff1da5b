/*
 * Calls loadDllsFromSystemFolderOnly first, then hands each argument after the program name,
 * converted by fromWide, to runFtpseal and returns its exit code.
 */
#include <string>
#include <vector>

#include "common/core/text.h"
#include "common/win/dll_search.h"
#include "helpers/ftpseal/ftpseal.h"

int wmain(int argc, wchar_t** argv) {
  torvanel::win::loadDllsFromSystemFolderOnly();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(torvanel::fromWide(argv[i]));
  return torvanel::ftpseal::runFtpseal(args);
}
