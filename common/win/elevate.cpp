/*
 * Relaunches the running program with administrator rights through the shell's "runas" verb and
 * passes on its arguments. processArguments splits the process's own command line and converts
 * each argument from UTF-16. elevateSelf hands that list to elevatedParameters for the parameter
 * string and starts the executable at its own path.
 */
#include "common/win/elevate.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "common/core/command_line.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

namespace torvanel::win {

std::vector<std::string> processArguments() {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  // CommandLineToArgvW allocates the array with LocalAlloc; the owner frees it with LocalFree on
  // every return.
  UniqueLocal owner(reinterpret_cast<HLOCAL>(argv));
  // Index 0 is the program name, so it is skipped.
  for (int i = 1; i < count; ++i) args.push_back(fromWide(argv[i]));
  return args;
}

Status elevateSelf() {
  Result<std::string> self = executablePath();
  if (!self) return self.error();
  const std::string parameters = elevatedParameters(processArguments());
  // Named copies: freeing temporaries after the call could change the error code read below.
  const WideText file = wptr(*self);
  const WideText arguments = wptr(parameters);
  const auto code = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"runas", file.get(), arguments.get(), nullptr, SW_SHOWNORMAL));
  // Read at once, before any other call can overwrite the thread's last error.
  const DWORD last = ::GetLastError();
  // ShellExecuteW reports success with a value above 32; 32 or less is an error code.
  if (code > 32) return {};
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "UAC-Start fehlgeschlagen (ShellExecute-Code %d)", static_cast<int>(code));
  return Error::wrap(prefix, systemError(last));
}

}  // namespace torvanel::win
