/*
 * Tests the uninstall registry entry, the installed-size estimate, shortcut creation and program
 * launch against the real Windows registry, file system, shell and process APIs.
 * UninstallEntryTest removes the product's uninstall key around each test, writes it through
 * writeUninstallRegistry, and reads values back one at a time, checking the registry type before
 * the text or number. The size tests build folder trees in a TempDir and check the truncation to
 * whole KiB and the cap at a DWORD. Shortcut tests call createShortcut on a fresh thread so its
 * COM state is known, then load the .lnk back and compare each field.
 */
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/core/text.h"
#include "common/product.h"
#include "common/win/handles.h"
#include "setup/install/registration.h"
#include "setup/install/uninstall_entry.h"
#include "tests/harness/standin.h"
#include "tests/harness/temp_dir.h"
#include "tests/setup/install_fixture.h"

namespace torvanel::setup {
namespace {

using testing::fileExists;
using testing::TempDir;
using testing::writeFile;

// The entry's values as stored: REG_SZ with its terminating zero (checked by the reader),
// REG_DWORD as four bytes.
struct Expected {
  DWORD type;
  std::string text;
  // Only the field matching type is compared: text() leaves number at 0 and dword() leaves text
  // empty.
  DWORD number = 0;
};
Expected text(std::string value) { return {REG_SZ, std::move(value)}; }
Expected dword(DWORD number) { return {REG_DWORD, {}, number}; }

class UninstallEntryTest : public ::testing::Test {
 protected:
  // Clearing in SetUp as well means values left by a run that stopped before TearDown cannot leak
  // into this test, and the rewrite test depends on starting from an absent key.
  void SetUp() override { testing::deleteUninstallEntry(); }
  void TearDown() override { testing::deleteUninstallEntry(); }

  void expectValue(const wchar_t* name, const Expected& expected) {
    SCOPED_TRACE(fromWide(name));
    const std::optional<testing::RegistryValue> actual = testing::readUninstallValue(fromWide(name));
    // An ASSERT inside this void helper only returns from the helper, so the test still goes on to
    // check its remaining values.
    ASSERT_TRUE(actual.has_value());
    EXPECT_EQ(actual->type, expected.type);
    if (expected.type == REG_SZ) {
      EXPECT_EQ(actual->text, expected.text);
    }
    if (expected.type == REG_DWORD) {
      EXPECT_EQ(actual->number, expected.number);
    }
  }
};

// Paths containing spaces are quoted in DisplayIcon and UninstallString, QuietUninstallString puts
// --quiet after the closing quote, and InstallLocation stays unquoted. EstimatedSize is stored
// exactly as passed, 70123.
TEST_F(UninstallEntryTest, WritesEveryValueWithItsTypeInThe64BitView) {
  const std::string dir = "C:\\Program Files\\Torvanel Development Tool";
  ASSERT_TRUE(writeUninstallRegistry(dir, dir + "\\Uninstall.exe", dir + "\\app.ico", 70123).ok());

  expectValue(L"DisplayName", text("Torvanel Development Tool"));
  expectValue(L"DisplayVersion", text("5.1.7"));
  expectValue(L"Publisher", text("olvex"));
  expectValue(L"InstallLocation", text(dir));
  expectValue(L"DisplayIcon", text("\"C:\\Program Files\\Torvanel Development Tool\\app.ico\""));
  expectValue(L"UninstallString", text("\"C:\\Program Files\\Torvanel Development Tool\\Uninstall.exe\""));
  expectValue(L"QuietUninstallString", text("\"C:\\Program Files\\Torvanel Development Tool\\Uninstall.exe\" --quiet"));
  expectValue(L"NoModify", dword(1));
  expectValue(L"NoRepair", dword(1));
  expectValue(L"EstimatedSize", dword(70123));
}

TEST_F(UninstallEntryTest, RewritingKeepsForeignValuesAndReplacesOurs) {
  win::UniqueRegKey key;
  const std::wstring entryPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TorvanelDevelopmentTool";
  // The key is created in the 64-bit view, the same view the writer is expected to use, and is
  // seeded with an older DisplayVersion and a Comments value the writer never sets.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, entryPath.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                              nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  const std::wstring old = L"5.0.0";
  const std::wstring comment = L"von Hand";
  ::RegSetValueExW(key.get(), L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(old.c_str()),
                   DWORD((old.size() + 1) * sizeof(wchar_t)));
  ::RegSetValueExW(key.get(), L"Comments", 0, REG_SZ, reinterpret_cast<const BYTE*>(comment.c_str()),
                   DWORD((comment.size() + 1) * sizeof(wchar_t)));
  // Closes the handle before the writer opens the same key.
  key.reset();

  ASSERT_TRUE(writeUninstallRegistry("D:\\Tools\\Torvanel", "D:\\Tools\\Torvanel\\Uninstall.exe",
                                     "D:\\Tools\\Torvanel\\app.ico", 0).ok());
  // The second write uses a non-ASCII folder and the largest DWORD, so it checks that values are
  // overwritten, that "Ü" round-trips through the wide registry strings, and that 4294967295 is
  // stored unchanged.
  ASSERT_TRUE(writeUninstallRegistry("D:\\Tools\\Ümlaut Ordner", "D:\\Tools\\Ümlaut Ordner\\Uninstall.exe",
                                     "D:\\Tools\\Ümlaut Ordner\\app.ico", 4294967295u).ok());
  // Comments surviving two writes shows that the writer sets values in the existing key and does
  // not recreate it.
  expectValue(L"Comments", text("von Hand"));
  expectValue(L"DisplayVersion", text("5.1.7"));
  expectValue(L"InstallLocation", text("D:\\Tools\\Ümlaut Ordner"));
  expectValue(L"QuietUninstallString", text("\"D:\\Tools\\Ümlaut Ordner\\Uninstall.exe\" --quiet"));
  expectValue(L"EstimatedSize", dword(4294967295u));
}

// 1536 + 2000 = 3536 bytes, and 3536 / 1024 truncates to 3. Truncating each file separately would
// give 1 + 1 = 2, and rounding each up would give 2 + 2 = 4, so the bytes are summed over all
// nested folders first. The empty folder adds nothing.
TEST(EstimateSizeTest, CountsFileBytesInWholeKiB) {
  TempDir dir;
  writeFile(dir / "a.bin", std::string(1536, 'a'));
  writeFile(dir / "sub\\deeper\\b.bin", std::string(2000, 'b'));
  ::CreateDirectoryW(toWide(dir / "empty").c_str(), nullptr);
  EXPECT_EQ(estimateSizeKB(dir.path()), 3u);  // 3,536 bytes

  TempDir empty;
  EXPECT_EQ(estimateSizeKB(empty.path()), 0u);
  // A folder that does not exist counts as 0 KiB, not as an error.
  EXPECT_EQ(estimateSizeKB(empty / "missing"), 0u);
}

// Negative byte counts give 0 and 1023 bytes truncates to 0. 4294967295 * 1024 + 1023 is the
// largest count whose KiB still fits a DWORD. One more KiB would be 2^32 and is capped, and so is
// INT64_MAX, without overflowing.
TEST(EstimateSizeTest, WholeKiBCappedToADword) {
  const struct {
    std::int64_t bytes;
    std::uint32_t kb;
  } cases[] = {
      {-1, 0}, {0, 0}, {1023, 0}, {1024, 1}, {3536, 3},
      {4294967295LL * 1024 + 1023, 4294967295u}, {4294967296LL * 1024, 4294967295u},
      {INT64_MAX, 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(sizeInKB(c.bytes), c.kb) << c.bytes;
}

// The tree holds 4096 bytes, which is 4 KiB. Following "outside" would add 1024 KiB, and following
// "loop" would count the tree again or never end, so 4 proves neither link is followed.
TEST(EstimateSizeTest, DoesNotFollowALinkedFolder) {
  TempDir dir;
  writeFile(dir / "tree\\a.bin", std::string(4096, 'a'));
  writeFile(dir / "elsewhere\\big.bin", std::string(1024 * 1024, 'b'));
  // A link to a big folder and one back to the tree's own root: following either changes the sum.
  const bool linked =
      ::CreateSymbolicLinkW(toWide(dir / "tree\\outside").c_str(), toWide(dir / "elsewhere").c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY) &&
      ::CreateSymbolicLinkW(toWide(dir / "tree\\loop").c_str(), toWide(dir / "tree").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  // Wine reports success without making a link: nothing would be tested then.
  const DWORD attributes = ::GetFileAttributesW(toWide(dir / "tree\\loop").c_str());
  // Checks the reparse attribute on the link itself, because a reported success alone does not
  // prove the link exists.
  if (!linked || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic links to folders on this system";
  }
  EXPECT_EQ(estimateSizeKB(dir / "tree"), 4u);
}

// A product shortcut must point at TorvanelDevelopmentTool.exe inside dir, start in dir, carry the
// product name as its description, and use app.ico at index 0.
void expectProductShortcut(const std::string& lnk, const std::string& dir) {
  const std::optional<testing::ShortcutInfo> s = testing::loadShortcut(lnk);
  ASSERT_TRUE(s.has_value()) << lnk;
  EXPECT_EQ(s->target, dir + "\\TorvanelDevelopmentTool.exe");
  EXPECT_EQ(s->workingDir, dir);
  EXPECT_EQ(s->description, "Torvanel Development Tool");
  EXPECT_EQ(s->iconPath, dir + "\\app.ico");
  EXPECT_EQ(s->iconIndex, 0);
}

Status createProductShortcut(const std::string& lnk, const std::string& dir) {
  return createShortcut(lnk, dir + "\\TorvanelDevelopmentTool.exe", dir, dir + "\\app.ico");
}

// Neither "Start Menu" nor "Programs" exists beforehand, so createShortcut has to create the whole
// folder chain.
TEST(CreateShortcutTest, CreatesTheFolderAndAShortcutTheShellReadsBack) {
  TempDir dir;
  const std::string install = dir / "Torvanel Development Tool";
  writeFile(install + "\\TorvanelDevelopmentTool.exe", "x");
  writeFile(install + "\\app.ico", "x");
  const std::string lnk = dir / "Start Menu\\Programs\\Torvanel Development Tool.lnk";
  Status made;
  // A new thread starts without COM, and the lambda writes made by reference, which is read only
  // after join.
  std::thread([&] { made = createProductShortcut(lnk, install); }).join();
  ASSERT_TRUE(made.ok()) << made.error().message();
  expectProductShortcut(lnk, install);
}

TEST(CreateShortcutTest, ReplacesAnExistingFile) {
  TempDir dir;
  const std::string lnk = dir / "Desktop\\Torvanel Development Tool.lnk";
  // A 5000-byte file that is not a shortcut sits at the path and must be replaced. The target
  // folder dir\app is never created, so the target does not have to exist.
  writeFile(lnk, std::string(5000, 'z'));
  Status made;
  std::thread([&] { made = createProductShortcut(lnk, dir / "app"); }).join();
  ASSERT_TRUE(made.ok()) << made.error().message();
  expectProductShortcut(lnk, dir / "app");
}

// How the calling thread runs COM before the call; afterwards it must be exactly as before.
struct ComStateCase {
  const char* name;
  // When false, the thread never calls CoInitializeEx, and model only decides which "other" model
  // is probed afterwards.
  bool initialise;
  DWORD model;
};

class CreateShortcutComStateTest : public ::testing::TestWithParam<ComStateCase> {};

TEST_P(CreateShortcutComStateTest, LeavesTheThreadsComStateAsItFoundIt) {
  TempDir dir;
  const ComStateCase c = GetParam();
  HRESULT before = S_OK, afterCall = S_OK, afterOwnRelease = S_OK;
  Status made;
  std::thread([&] {
    // On a fresh thread this must return S_OK. S_FALSE would mean COM was already running there,
    // and the test would not show what the call left behind.
    if (c.initialise) before = ::CoInitializeEx(nullptr, c.model);
    made = createProductShortcut(dir / "x\\a.lnk", dir.path());
    // Asking for the other model tells whether COM is still initialised here, and in which mode.
    const DWORD other = c.model == COINIT_MULTITHREADED ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    // If COM is still initialised in c.model, asking for the other model returns
    // RPC_E_CHANGED_MODE. If COM is not initialised, it returns S_OK and is undone at once, which
    // in the Uninitialised case shows createShortcut released everything it set up.
    afterCall = ::CoInitializeEx(nullptr, other);
    if (SUCCEEDED(afterCall)) ::CoUninitialize();
    if (c.initialise) {
      ::CoUninitialize();
      // Our one initialisation is gone, so nothing may be left.
      afterOwnRelease = ::CoInitializeEx(nullptr, other);
      if (SUCCEEDED(afterOwnRelease)) ::CoUninitialize();
    }
  }).join();
  ASSERT_EQ(before, S_OK);
  ASSERT_TRUE(made.ok()) << made.error().message();
  EXPECT_EQ(afterCall, c.initialise ? RPC_E_CHANGED_MODE : S_OK);
  EXPECT_EQ(afterOwnRelease, S_OK);
  expectProductShortcut(dir / "x\\a.lnk", dir.path());
}

// Each instance is named after its case's name field, for example
// CreateShortcutComStateTest.LeavesTheThreadsComStateAsItFoundIt/Multithreaded.
INSTANTIATE_TEST_SUITE_P(Threads, CreateShortcutComStateTest,
                         ::testing::Values(ComStateCase{"Uninitialised", false, COINIT_APARTMENTTHREADED},
                                           ComStateCase{"ApartmentThreaded", true, COINIT_APARTMENTTHREADED},
                                           ComStateCase{"Multithreaded", true, COINIT_MULTITHREADED}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CreateShortcutTest, FailuresNameTheStep) {
  TempDir dir;
  writeFile(dir / "file.txt", "x");
  ::CreateDirectoryW(toWide(dir / "taken.lnk").c_str(), nullptr);

  // file.txt is a file, so creating file.txt\sub fails, and the error must start with "mkdir ".
  Status noFolder = createProductShortcut(dir / "file.txt\\sub\\a.lnk", dir.path());
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().message().rfind("mkdir ", 0), 0u) << noFolder.error().message();

  // taken.lnk is a folder, so only the final save can fail.
  Status saveFails = createProductShortcut(dir / "taken.lnk", dir.path());
  ASSERT_FALSE(saveFails.ok());
  // Failure HRESULTs have the top bit set. The prefix expects an 0x8 start, and the length check
  // below requires exactly eight hex digits with nothing after them.
  EXPECT_EQ(saveFails.error().message().rfind("IPersistFile.Save: 0x8", 0), 0u) << saveFails.error().message();
  EXPECT_EQ(saveFails.error().message().size(), std::strlen("IPersistFile.Save: 0x12345678"));
}

TEST(LaunchPathTest, StartsTheProgramInItsOwnFolder) {
  TempDir dir;
  const std::string bin = dir / "Torvanel Development Tool\\bin";
  testing::StandinBehaviour quiet;
  quiet.mode = testing::StatusMode::NoListen;
  quiet.lifetimeMs = 200;
  ASSERT_TRUE(testing::installStandin(bin, quiet).ok());
  testing::StandinCleanup cleanup(bin);

  launchPath(nullptr, bin + "\\javaw.exe");
  const std::vector<testing::StandinRun> runs = testing::waitForStandinRuns(bin, 1, std::chrono::seconds(20));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(equalsIgnoringAsciiCase(runs[0].program, bin + "\\javaw.exe")) << runs[0].program;
  std::string cwd = runs[0].workingDirectory;
  // A trailing backslash is removed before comparing, since the recorded directory may end with
  // one. Both comparisons ignore ASCII case.
  if (!cwd.empty() && cwd.back() == '\\') cwd.pop_back();
  EXPECT_TRUE(equalsIgnoringAsciiCase(cwd, bin)) << cwd;
  EXPECT_TRUE(runs[0].args.empty());
}

}  // namespace
}  // namespace torvanel::setup
