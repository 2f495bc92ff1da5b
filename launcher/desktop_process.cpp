#include "launcher/desktop_process.h"

#include <windows.h>

#include "common/core/command_line.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

namespace torvanel::launcher {
namespace {

constexpr DWORD kCreationFlags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP;  // 0x08000200

// A thread attribute list that lets the child inherit exactly the given handles.
class InheritList {
 public:
  explicit InheritList(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) {
      list_ = nullptr;
      return;
    }
    if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE),
                                     nullptr, nullptr)) {
      ::DeleteProcThreadAttributeList(list_);
      list_ = nullptr;
    }
  }
  ~InheritList() {
    if (list_) ::DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

std::optional<desktopStartError> startDesktop(const desktopStart& start) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  win::UniqueFile input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                       OPEN_EXISTING, 0, nullptr));
  if (!input) return desktopStartError{win::fileError("open", "NUL", ::GetLastError())};

  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write of launcher and application lands at the end.
  win::UniqueFile log(::CreateFileW(wptr(start.LogFile), FILE_APPEND_DATA | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log) return desktopStartError{win::fileError("open", start.LogFile, ::GetLastError())};
  DWORD written = 0;
  (void)::WriteFile(log.get(), start.Header.data(), static_cast<DWORD>(start.Header.size()), &written, nullptr);

  std::vector<std::string> all{start.Program};
  all.insert(all.end(), start.Args.begin(), start.Args.end());
  std::wstring commandLine = toWide(buildCommandLine(all));

  HANDLE inherited[] = {input.get(), log.get()};
  InheritList inheritList(inherited, 2);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input.get();
  si.StartupInfo.hStdOutput = log.get();
  si.StartupInfo.hStdError = log.get();
  si.lpAttributeList = inheritList.get();
  DWORD flags = kCreationFlags;
  if (si.lpAttributeList) flags |= EXTENDED_STARTUPINFO_PRESENT;

  PROCESS_INFORMATION pi{};
  const BOOL started = ::CreateProcessW(wptr(start.Program), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        wptr(start.WorkingDirectory), &si.StartupInfo, &pi);
  const DWORD code = ::GetLastError();
  log.reset();
  if (!started) return desktopStartError{win::fileError("start", start.Program, code), true};
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return std::nullopt;
}

}  // namespace torvanel::launcher
