// Takes the place of java.exe where a test needs both standard streams: with "-version" it
// writes alternately to standard output and standard error, so that the order of the captured
// text shows whether both went into one pipe as they were written.
#include <windows.h>

#include <string_view>

namespace {

void write(DWORD which, std::string_view text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || std::wstring_view(argv[1]) != L"-version") return 2;
  write(STD_OUTPUT_HANDLE, "out: runtime 17\n");
  write(STD_ERROR_HANDLE, "err: build 2\n");
  write(STD_OUTPUT_HANDLE, "out: release 1\n");
  return 0;
}
