/*
 * Provides the fixture and helpers for install engine tests. SetUp points TMP, TEMP, ProgramData
 * and PUBLIC into the test's own folders, resets the setup log and install state, deletes any
 * uninstall entry, and records which temporary folders already exist. It then creates a
 * message-only window whose user data points at posted_, and sets a report channel. On the install
 * thread, that channel snapshots each progress report into reports_ and posts every message to the
 * window. drive runs the engine on a thread while this thread pumps the window; TearDown undoes
 * the channel, window, entry and variables in that order. The free helpers read back the 64-bit
 * uninstall entry, folder trees, siblings and shortcuts.
 */
#include "tests/setup/install_fixture.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <thread>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/protected_folder.h"
#include "setup/install/install_sequence.h"
#include "setup/install/setup_log.h"

namespace torvanel::testing {
namespace {

// The class is registered under this name once per process and reused by every later test.
constexpr wchar_t kWindowClass[] = L"TorvanelInstallTestWindow";

// Each of these is pointed into root_ for one test; SetUp saves the old values into saved_ and
// TearDown restores them from there.
constexpr const char* kRedirected[] = {"TMP", "TEMP", "ProgramData", "PUBLIC"};

// A nullopt value passes a null pointer, which removes the variable, so a variable that was unset
// before the test is unset again afterwards.
void setVariable(const char* name, const std::optional<std::string>& value) {
  ::SetEnvironmentVariableW(toWide(name).c_str(), value ? toWide(*value).c_str() : nullptr);
}

// The full key path below HKEY_LOCAL_MACHINE: the parent key, a backslash, then the product's key
// name.
std::string uninstallKeyPath() {
  return std::string(product::kUninstallKeyParent) + "\\" + std::string(product::kUninstallKeyName);
}

}  // namespace

void InstallTest::SetUp() {
  // Public\Desktop is made up front because the desktop shortcut is written there.
  for (const std::string& dir : {tempDir_, programData_, public_ + "\\Desktop"}) {
    ASSERT_TRUE(win::createDirectories(dir).ok()) << dir;
  }
  // Values are saved before anything is overwritten; an unset variable is saved as nullopt.
  for (const char* name : kRedirected) saved_.emplace_back(name, win::environmentVariable(name));
  // GetTempPathW reads TMP first, then TEMP.
  setVariable("TMP", tempDir_);
  setVariable("TEMP", tempDir_);
  setVariable("ProgramData", programData_);
  setVariable("PUBLIC", public_);
  // The log and the install state are reset only after the variables are redirected, so they see
  // this test's folders.
  setup::initSetupLog();
  setup::resetInstallState();
  deleteUninstallEntry();
  // protectedRoot_ and temporaryBefore_ together let temporaryFolders report only what this test's
  // runs created.
  Result<std::string> protectedRoot = win::protectedTemporaryRoot();
  ASSERT_TRUE(protectedRoot.ok());
  protectedRoot_ = *protectedRoot;
  // Runs of other tests (or a crashed one) may have left folders there; only new ones count.
  if (Result<std::vector<std::string>> names = win::listDirectory(protectedRoot_, "olvex-appserver-108-*"); names) {
    temporaryBefore_ = *names;
  }

  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = ::GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassW(&windowClass);  // fails harmlessly when a former test registered it
  // HWND_MESSAGE makes a window that only receives messages. It belongs to the test thread, so
  // only drive's pump on that thread handles what the install thread posts.
  window_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              ::GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window_, nullptr);
  ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&posted_));
  // On the install thread, as each report is made: the state read here is exactly that report.
  setup::setReportChannel([this](UINT message, WPARAM wParam) {
    // Only progress reports are snapshotted; completion messages are posted to the window but
    // never enter reports_.
    if (message == setup::kProgressMessage) {
      // The state is read here on the install thread because posting is asynchronous: by the time
      // windowProc runs, the state may already hold a later report.
      const setup::InstallState state = setup::installState();
      reports_.emplace_back(state.statusText, state.percent);
    }
    ::PostMessageW(window_, message, wParam, 0);
  });
}

void InstallTest::TearDown() {
  // The channel is removed before the window is destroyed, so no late report can post to a
  // destroyed window or touch this fixture.
  setup::setReportChannel(nullptr);
  if (window_ != nullptr) ::DestroyWindow(window_);
  // Deleted again at the end, so an entry written by this test's run does not reach the next test.
  deleteUninstallEntry();
  // The next test's folders go where the session's TEMP is, not into this test's.
  for (const auto& [name, value] : saved_) setVariable(name.c_str(), value);
}

// The user data holds &posted_, set in SetUp. The percent recorded here is the state at handling
// time, which can lag behind or run ahead of the report that caused the message.
LRESULT CALLBACK InstallTest::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == setup::kProgressMessage || message == setup::kCompletionMessage) {
    auto* posted = reinterpret_cast<std::vector<PostedMessage>*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    posted->push_back(PostedMessage{message, wParam, setup::installState().percent});
    return 0;
  }
  // All other messages, such as those sent while the window is being created, go to the default
  // handler.
  return ::DefWindowProcW(window, message, wParam, lParam);
}

// Both lists are cleared first, so the result and reports() describe only this run.
std::vector<PostedMessage> InstallTest::drive(const std::function<void()>& body) {
  posted_.clear();
  reports_.clear();
  // An atomic flag, because the install thread writes it while the pump loop reads it.
  std::atomic<bool> done{false};
  std::thread installThread([&] {
    body();
    done = true;
  });
  // With no handles, MsgWaitForMultipleObjects returns when a posted message arrives or after 20
  // ms, so the loop neither spins nor waits long after done is set.
  MSG message;
  while (!done) {
    while (::PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLPOSTMESSAGE);
  }
  // Joining before the final drain ensures that every message the body posted is already queued
  // and is handled there.
  installThread.join();
  while (::PeekMessageW(&message, window_, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
  return posted_;
}

// Each comparison adds 0 or 1, so the result is the number of completion messages, which is
// expected to be exactly one per run.
int InstallTest::completions(const std::vector<PostedMessage>& posted) {
  int count = 0;
  for (const PostedMessage& m : posted) count += m.message == setup::kCompletionMessage;
  return count;
}

// Each line must start with a stamp of the form "YYYY-MM-DD HH:MM:SS.mmm ". That is 10 + 1 + 12 +
// 1 = 24 characters, which substr(24) drops.
std::vector<std::string> InstallTest::logMessages() const {
  const std::string content = readFile(setup::setupLogPath());
  static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    const std::size_t end = content.find("\r\n", start);
    // A last line without CR LF is reported as a failure and ends the parse, so it does not appear
    // in the result.
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at its end";
    if (end == std::string::npos) break;
    const std::string line = content.substr(start, end - start);
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    // A line of 24 characters or fewer yields an empty message.
    lines.push_back(line.size() > 24 ? line.substr(24) : std::string());
    start = end + 2;
  }
  return lines;
}

// If the root cannot be listed, the single entry "<unreadable>" makes any comparison against an
// empty list fail visibly.
std::vector<std::string> InstallTest::temporaryFolders() const {
  Result<std::vector<std::string>> names = win::listDirectory(protectedRoot_, "olvex-appserver-108-*");
  if (!names) return {"<unreadable>"};
  std::vector<std::string> made;
  for (const std::string& name : *names) {
    if (std::find(temporaryBefore_.begin(), temporaryBefore_.end(), name) == temporaryBefore_.end()) {
      made.push_back(name);
    }
  }
  return made;
}

std::string InstallTest::startMenuShortcut() const {
  // The all-users Start Menu programs folder under the redirected ProgramData.
  return joinPath(programData_, "Microsoft\\Windows\\Start Menu\\Programs", product::kShortcutFileName);
}

// The shared desktop under the redirected PUBLIC folder.
std::string InstallTest::desktopShortcut() const { return joinPath(public_, "Desktop", product::kShortcutFileName); }

// Reads from the 64-bit registry view. It returns nullopt when the key or the value is missing, or
// when the query does not succeed, for example for data larger than the 4096-byte buffer.
std::optional<RegistryValue> readUninstallValue(const std::string& name) {
  win::UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(uninstallKeyPath()).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValue value;
  BYTE data[4096];
  DWORD size = sizeof data;
  if (::RegQueryValueExW(key.get(), toWide(name).c_str(), nullptr, &value.type, data, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (value.type == REG_SZ) {
    // size is in bytes, so halving it gives the number of UTF-16 units, the terminating zero
    // included.
    value.text = fromWide(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
    // The stored bytes include the terminating zero.
    EXPECT_TRUE(!value.text.empty() && value.text.back() == '\0') << name;
    if (!value.text.empty() && value.text.back() == '\0') value.text.pop_back();
  } else if (value.type == REG_DWORD && size == sizeof(DWORD)) {
    // A DWORD is taken only when exactly four bytes came back; other types keep just their type,
    // with empty text and a zero number.
    std::memcpy(&value.number, data, sizeof(DWORD));
  }
  return value;
}

namespace {

// Recurses with a growing prefix: a folder "runtime" adds "runtime\\" and then entries such as
// "runtime\\old.dll".
void snapshotInto(const std::string& dir, const std::string& relative, std::map<std::string, std::string>& out) {
  Result<std::vector<std::string>> names = win::listDirectory(dir, "*");
  if (!names) {
    // An unlistable folder becomes a key holding the error message, so the snapshot differs from
    // one taken when the folder is readable.
    out[relative + "<unreadable>"] = names.error().message();
    return;
  }
  for (const std::string& name : *names) {
    const std::string path = joinPath(dir, name);
    const DWORD attributes = ::GetFileAttributesW(toWide(path).c_str());
    // If the attributes cannot be read, the entry is treated as a file and read.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      out[relative + name + "\\"] = "<dir>";
      snapshotInto(path, relative + name + "\\", out);
    } else {
      std::string content = readFile(path);
      // The marker is appended to the content, so a change of the read-only attribute alone
      // changes the snapshot.
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) content += "<read-only>";
      out[relative + name] = std::move(content);
    }
  }
}

}  // namespace

// std::map orders entries by relative path, so two snapshots compare equal regardless of listing
// order.
std::map<std::string, std::string> snapshotTree(const std::string& dir) {
  std::map<std::string, std::string> out;
  snapshotInto(dir, "", out);
  return out;
}

// Lists the parent folder and drops the entry whose name is the last component of dir.
std::vector<std::string> entriesBeside(const std::string& dir) {
  Result<std::vector<std::string>> names = win::listDirectory(parentPath(dir), "*");
  if (!names) return {"<unreadable>"};
  std::vector<std::string> beside;
  for (const std::string& name : *names) {
    if (name != baseName(dir)) beside.push_back(name);
  }
  return beside;
}

// Returns an empty map when the key cannot be opened, so an absent entry compares equal to an
// empty one.
std::map<std::string, RegistryValue> uninstallEntry() {
  std::map<std::string, RegistryValue> values;
  win::UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(uninstallKeyPath()).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      key.put()) != ERROR_SUCCESS) {
    return values;
  }
  // Enumeration stops at the first call that does not succeed, which at the end of the list is the
  // no-more-items result.
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    // length goes in as the buffer size in characters and comes back as the name's length without
    // the terminating zero.
    DWORD length = 256;
    if (::RegEnumValueW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::string text = fromWide(name, length);
    // Each value is read again by name through readUninstallValue, which reopens the key.
    if (std::optional<RegistryValue> value = readUninstallValue(text)) values[text] = *value;
  }
  return values;
}

bool operator==(const RegistryValue& a, const RegistryValue& b) {
  // All three fields count, so a REG_SZ value and a REG_DWORD value never compare equal.
  return a.type == b.type && a.text == b.text && a.number == b.number;
}

void deleteUninstallEntry() {
  win::UniqueRegKey parent;
  // If the parent key cannot be opened for writing, nothing is deleted.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, toWide(product::kUninstallKeyParent).c_str(), 0,
                      KEY_WRITE | KEY_WOW64_64KEY, parent.put()) == ERROR_SUCCESS) {
    ::RegDeleteTreeW(parent.get(), toWide(product::kUninstallKeyName).c_str());
  }
}

// On a thread of its own, as another program would read it, whatever COM state the caller's
// thread is in.
std::optional<ShortcutInfo> loadShortcut(const std::string& path) {
  // The worker thread sets up COM for itself through ComScope and is joined before returning, so
  // loaded is fully written before it is read.
  std::optional<ShortcutInfo> loaded;
  std::thread([&] {
    win::ComScope com;
    win::ComPtr<IShellLinkW> link;
    win::ComPtr<IPersistFile> file;
    // If creating the link, getting IPersistFile or loading the file fails, loaded stays empty.
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.putVoid())) ||
        FAILED(link->QueryInterface(IID_IPersistFile, file.putVoid())) ||
        FAILED(file->Load(toWide(path).c_str(), STGM_READ))) {
      return;
    }
    ShortcutInfo info;
    // One buffer is reused for each field; each field is set only when its getter succeeds.
    wchar_t text[MAX_PATH * 2] = {};
    // SLGP_RAWPATH returns the target as stored, without expanding environment variables.
    if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) info.target = fromWide(text);
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH * 2))) info.workingDir = fromWide(text);
    if (SUCCEEDED(link->GetDescription(text, MAX_PATH * 2))) info.description = fromWide(text);
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH * 2, &info.iconIndex))) info.iconPath = fromWide(text);
    loaded = info;
  }).join();
  return loaded;
}

}  // namespace torvanel::testing
