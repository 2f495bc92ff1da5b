/*
 * Provides the uninstaller tests' fixture and helpers. SetUp points the known folders at the
 * test's root, clears cleanup folders left over from earlier runs, and seeds a fake installation,
 * an uninstall entry, shortcuts and user data; TearDown removes the entry, any test links and the
 * cleanup folders. runAnswering starts a process and answers its message boxes in order from a
 * list, killing it when a box has no answer left or the time bound passes. Other helpers find the
 * uninstaller's temporary cleanup copy by its pid-based name, as a file below the protected
 * temporary root or as a running process, and read Windows' list of deletions pending until
 * reboot.
 */
#include "tests/uninstaller/uninstaller_fixture.h"

#include <windows.h>
#include <tlhelp32.h>

#include <set>
#include <thread>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/protected_folder.h"
#include "tests/harness/ui_probe.h"
#include "tests/setup/install_fixture.h"
#include "tests/uninstaller/file_links.h"
#include "torvanel/test_config.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

// Opened in the 64-bit registry view, here and in uninstallEntryExists, so writes and reads meet
// in the same place whatever the test's own bitness.
constexpr wchar_t kEntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TorvanelDevelopmentTool";
// Only update-package.json gets this JSON; every other seeded file holds its own name as content.
constexpr char kPackageJson[] = "{\n  \"product\": \"Torvanel Development Tool\",\n  \"version\": \"5.1.7\"\n}\n";

// The program files that a run must remove; Uninstall.exe is copied in on top.
const char* const kProgramFiles[] = {
    "update-package.json", "VERSION", "app.ico", "TorvanelDevelopmentTool.exe", "server\\torvanel-runtime.jar",
    "server\\termspawn.exe", "lib\\rhino-1.9.1.jar", "runtime\\bin\\javaw.exe",
};

// The uninstaller's own run is short; this bound only catches a hang (2 busy cores under Wine).
constexpr auto kRunBound = 90s;
// The cleanup copy waits at most 1.6 s, then removes a few files: the bound is for a loaded machine.
constexpr auto kCleanupBound = 60s;

}  // namespace

void UninstallerTest::SetUp() {
  // Each folder the uninstaller reads from the environment points below the test's root, so its
  // lookups land in the seeded tree.
  environment_ = {{"LOCALAPPDATA", localAppData_}, {"ProgramData", programData_}, {"PUBLIC", public_},
                  {"TEMP", temp_}, {"TMP", temp_}};
  ASSERT_TRUE(win::createDirectories(temp_).ok());
  // Leftover cleanup folders from an earlier run would let the copy helpers find a stale copy.
  removeCleanupFolders();
  seed();
}

void UninstallerTest::TearDown() {
  deleteUninstallEntry();
  // Links go through removeLink, which removes the link itself rather than its target.
  for (const std::string& link : links_) removeLink(link);
  removeCleanupFolders();
}

bool UninstallerTest::makeTestLink(const std::string& link, const std::string& target, bool directory) {
  (void)win::createDirectories(parentPath(link));
  links_.push_back(link);
  return makeLink(link, target, directory);
}

void UninstallerTest::seed() {
  for (const char* name : kProgramFiles) {
    writeFile(joinPath(installDir_, name), std::string(name) == "update-package.json" ? kPackageJson : name);
  }
  // The real uninstaller from the build directory goes in on top of the fake program files.
  ASSERT_TRUE(win::copyFile(kBinDir + "\\Uninstall.exe", uninstaller_, win::CopyFlavour::Setup).ok());
  writeUninstallEntry(installDir_);
  writeFile(programData_ + "\\Microsoft\\Windows\\Start Menu\\Programs\\Torvanel Development Tool.lnk", "lnk");
  writeFile(public_ + "\\Desktop\\Torvanel Development Tool.lnk", "lnk");
  writeFile(dataDir() + "\\logs\\desktop.log", "log");
  writeFile(dataDir() + "\\apps\\demo\\app.js", "app");
}

void UninstallerTest::writeUninstallEntry(const std::string& installLocation) {
  win::UniqueRegKey key;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              key.put(), nullptr),
            ERROR_SUCCESS);
  const std::wstring location = toWide(installLocation);
  ::RegSetValueExW(key.get(), L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(location.c_str()),
                   static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t)));
  const std::wstring name = L"Torvanel Development Tool";
  ::RegSetValueExW(key.get(), L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  // A subkey too: the whole tree must go.
  win::UniqueRegKey sub;
  ::RegCreateKeyExW(key.get(), L"Extra", 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, sub.put(), nullptr);
}

bool UninstallerTest::uninstallEntryExists() {
  win::UniqueRegKey key;
  return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEntryKey, 0, KEY_READ | KEY_WOW64_64KEY, key.put()) == ERROR_SUCCESS;
}

ProcessSpec UninstallerTest::uninstallerSpec(const std::vector<std::string>& args) const {
  ProcessSpec spec = programCall(uninstaller_, args, false);
  // This assignment replaces whatever environment programCall put in the spec with the five
  // redirected folders.
  spec.environment = environment_;
  return spec;
}

UninstallerOutcome UninstallerTest::runUninstaller(const std::vector<std::string>& args,
                                                   const std::vector<UninstallerAnswer>& answers) {
  return runAnswering(uninstallerSpec(args), answers);
}

UninstallerOutcome runAnswering(const ProcessSpec& spec, const std::vector<UninstallerAnswer>& answers) {
  UninstallerOutcome outcome;
  const auto start = std::chrono::steady_clock::now();
  RunningProcess process(spec);
  EXPECT_TRUE(process.started()) << "error " << process.startError();
  // A process that failed to start returns the default outcome, with no pid.
  if (!process.started()) return outcome;
  outcome.pid = process.pid();
  std::set<HWND> answered;
  std::size_t next = 0;
  for (;;) {
    // Polls in 50 ms steps: first for exit, then against the time bound, then for a new box.
    if (const std::optional<DWORD> code = process.wait(50ms)) {
      EXPECT_EQ(*code, 0u) << "every way through the uninstaller ends with 0";
      break;
    }
    if (std::chrono::steady_clock::now() - start > kRunBound) {
      outcome.timedOut = true;
      process.kill();
      break;
    }
    // A zero wait only looks at what is on screen now; the surrounding loop does the waiting.
    const auto box = waitForMessageBox("", 0ms, process.pid());
    // A box can show before its caption and text are set; every box of ours has both.
    if (!box || answered.count(box->window) || box->caption.empty() || box->text.empty()) continue;
    // Remembering the window keeps a box that is still closing from being answered twice.
    answered.insert(box->window);
    outcome.texts.push_back(box->text);
    if (next == answers.size()) {
      outcome.unexpectedBox = true;
      process.kill();
      break;
    }
    const UninstallerAnswer& answer = answers[next++];
    EXPECT_EQ(box->caption, answer.caption) << box->text;
    // The hook runs while the box still blocks the uninstaller, so a test can inspect or change
    // things at that moment.
    if (answer.whileShown) answer.whileShown(process.pid());
    // Button 0 closes the box with WM_CLOSE instead of pressing any button.
    if (answer.button == 0) {
      ::PostMessageW(box->window, WM_CLOSE, 0, 0);
    } else {
      pressButton(box->window, answer.button);
    }
  }
  // texts.back() always exists here, because unexpectedBox is set only after a text was pushed.
  EXPECT_FALSE(outcome.unexpectedBox) << "a box beyond the answers: " << outcome.texts.back();
  EXPECT_FALSE(outcome.timedOut);
  // Answers left unused mean that boxes the test expected never appeared.
  EXPECT_EQ(next, answers.size()) << "boxes that never showed";
  outcome.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return outcome;
}

namespace {

constexpr char kCleanupFolderPrefix[] = "olvex-TorvanelDevelopmentTool-Cleanup-";

std::string copyName(DWORD uninstallerPid) {
  return "olvex-TorvanelDevelopmentTool-Uninstall-" + std::to_string(uninstallerPid) + ".exe";
}

std::vector<std::string> cleanupFolders() {
  std::vector<std::string> folders;
  // Cleanup folders are searched only directly below the protected temporary root. Without that
  // root, none are found.
  const Result<std::string> root = win::protectedTemporaryRoot();
  if (!root) return folders;
  WIN32_FIND_DATAW data{};
  win::UniqueFind find(::FindFirstFileW(toWide(joinPath(*root, std::string(kCleanupFolderPrefix) + "*")).c_str(), &data));
  if (!find) return folders;
  do {
    // The wildcard also matches files, so only directories are kept.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) folders.push_back(joinPath(*root, fromWide(data.cFileName)));
  } while (::FindNextFileW(find.get(), &data));
  return folders;
}

}  // namespace

std::string cleanupCopyFile(DWORD uninstallerPid) {
  for (const std::string& folder : cleanupFolders()) {
    // Returns the first folder's copy named for this pid, or an empty string when no folder holds
    // one.
    if (const std::string copy = joinPath(folder, copyName(uninstallerPid)); fileExists(copy)) return copy;
  }
  return {};
}

bool inCleanupFolder(const std::string& path) {
  const Result<std::string> root = win::protectedTemporaryRoot();
  const std::string folder = parentPath(path);
  // The path must sit directly in a folder whose name starts with the prefix, and that folder must
  // sit directly in the root, with case ignored in both checks. substr takes as many characters as
  // the prefix has (the array size minus its null), so a shorter name is compared whole and fails.
  return root && equalsIgnoringAsciiCase(parentPath(folder), *root) &&
         equalsIgnoringAsciiCase(baseName(folder).substr(0, std::size(kCleanupFolderPrefix) - 1), kCleanupFolderPrefix);
}

void removeCleanupFolders() {
  for (const std::string& folder : cleanupFolders()) removeTree(folder);
}

std::optional<std::string> runningCleanupCopy(DWORD uninstallerPid) {
  win::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!snapshot || !::Process32FirstW(snapshot.get(), &entry)) return std::nullopt;
  do {
    // Processes are matched by executable name only; the full path is read afterwards.
    if (!equalsIgnoringAsciiCase(fromWide(entry.szExeFile), copyName(uninstallerPid))) continue;
    win::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    // Processes that cannot be opened, or that have already exited (the zero wait does not time
    // out), are skipped.
    if (!process || ::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) continue;
    wchar_t image[MAX_PATH * 2] = {};
    // The length is counted in characters. The call replaces it with the number written, which
    // then bounds the conversion.
    DWORD length = std::size(image);
    if (!::QueryFullProcessImageNameW(process.get(), 0, image, &length)) continue;
    return fromWide(image, length);
  } while (::Process32NextW(snapshot.get(), &entry));
  return std::nullopt;
}

// Returns true at once when no process bears the copy's name, whether the copy never ran or
// already ended. Otherwise it waits up to kCleanupBound for the first match found.
bool waitForCleanupCopy(DWORD uninstallerPid) {
  const std::string name = copyName(uninstallerPid);
  win::UniqueHandle copy;
  win::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (snapshot && ::Process32FirstW(snapshot.get(), &entry)) {
    do {
      if (equalsIgnoringAsciiCase(fromWide(entry.szExeFile), name)) {
        // If the process cannot be opened, copy stays empty and the function returns true without
        // waiting.
        copy.reset(::OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID));
        break;
      }
    } while (::Process32NextW(snapshot.get(), &entry));
  }
  if (!copy) return true;
  return ::WaitForSingleObject(copy.get(), static_cast<DWORD>(std::chrono::milliseconds(kCleanupBound).count())) ==
         WAIT_OBJECT_0;
}

// True only when every seeded program file and Uninstall.exe are still in place.
bool UninstallerTest::installationPresent() const {
  for (const char* name : kProgramFiles) {
    if (!fileExists(joinPath(installDir_, name))) return false;
  }
  return fileExists(uninstaller_);
}

bool UninstallerTest::startMenuShortcutPresent() const {
  return fileExists(programData_ + "\\Microsoft\\Windows\\Start Menu\\Programs\\Torvanel Development Tool.lnk");
}

bool UninstallerTest::desktopShortcutPresent() const {
  return fileExists(public_ + "\\Desktop\\Torvanel Development Tool.lnk");
}

std::string UninstallerTest::dataDir() const { return localAppData_ + "\\olvex\\Torvanel Local DuzUzazoz"; }

// Lists the paths that Windows is set to delete at the next restart.
std::vector<std::string> pendingDeletions() {
  std::vector<std::string> paths;
  win::UniqueRegKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
    return paths;
  }
  DWORD bytes = 0;
  if (::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) {
    return paths;
  }
  // The two extra zeroed characters make sure the data ends in nulls even if the stored value
  // lacks its final terminators, so find always stops.
  std::wstring data(bytes / sizeof(wchar_t) + 2, L'\0');
  if (::RegQueryValueExW(key.get(), L"PendingFileRenameOperations", nullptr, nullptr,
                         reinterpret_cast<BYTE*>(data.data()), &bytes) != ERROR_SUCCESS) {
    return paths;
  }
  // Pairs of source and target; an empty target means "delete".
  std::vector<std::string> strings;
  // Splits the value at each null, within the reported size. For a,null,null,b,null,null,null the
  // strings are a, empty, b, empty and a final empty one, which the pair loop then leaves out.
  for (std::size_t at = 0; at < bytes / sizeof(wchar_t);) {
    const std::size_t end = data.find(L'\0', at);
    strings.push_back(fromWide(data.data() + at, end - at));
    at = end + 1;
  }
  for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
    // Only pairs with an empty target and a nonempty source count as deletions.
    if (strings[i + 1].empty() && !strings[i].empty()) paths.push_back(strings[i]);
  }
  return paths;
}

}  // namespace torvanel::testing
