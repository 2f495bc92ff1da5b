// The administrator boundary of the programs under Wine: the security descriptors of the
// protected folders read back with the security APIs, and DLLs planted beside each program.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <torvanel/test_config.h>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/protected_folder.h"
#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/ui_probe.h"
#include "tests/security/planted_dll.h"

namespace torvanel::testing {
namespace {

using namespace std::chrono_literals;

struct Grant {
  std::string who;  // "SYSTEM", "Administrators", "Users" or the SID's text
  DWORD mask = 0;
  BYTE flags = 0;
  bool operator==(const Grant&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Grant& g) {
  return out << g.who << " mask 0x" << std::hex << g.mask << " flags 0x" << static_cast<int>(g.flags) << std::dec;
}

std::string nameOf(PSID sid) {
  const struct {
    WELL_KNOWN_SID_TYPE type;
    const char* name;
  } known[] = {{WinLocalSystemSid, "SYSTEM"},
               {WinBuiltinAdministratorsSid, "Administrators"},
               {WinBuiltinUsersSid, "Users"},
               {WinWorldSid, "Everyone"},
               {WinAuthenticatedUserSid, "Authenticated Users"},
               {WinCreatorOwnerSid, "CREATOR OWNER"}};
  for (const auto& k : known) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    if (::CreateWellKnownSid(k.type, nullptr, buffer, &size) && ::EqualSid(sid, buffer)) return k.name;
  }
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "?";
  const std::string out = fromWide(text);
  ::LocalFree(text);
  return out;
}

struct DaclView {
  bool present = false;
  bool isProtected = false;
  std::vector<Grant> allowed;
  std::size_t otherAces = 0;  // anything but an access-allowed entry
};

DaclView readDacl(PSECURITY_DESCRIPTOR descriptor) {
  DaclView view;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
  view.isProtected = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  view.present = present && dacl != nullptr;
  if (!view.present) return view;
  ACL_SIZE_INFORMATION info{};
  EXPECT_TRUE(::GetAclInformation(dacl, &info, sizeof info, AclSizeInformation));
  for (DWORD i = 0; i < info.AceCount; ++i) {
    void* ace = nullptr;
    EXPECT_TRUE(::GetAce(dacl, i, &ace));
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ++view.otherAces;
      continue;
    }
    const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    view.allowed.push_back({nameOf(const_cast<DWORD*>(&allowed->SidStart)), allowed->Mask, header->AceFlags});
  }
  return view;
}

// Wine keeps no descriptor on disk, so what Windows would enforce is checked in the descriptor
// that the programs hand to CreateDirectoryW.
TEST(ProtectedFolderTest, DescriptorsGrantOnlyWhatTheFolderNeeds) {
  constexpr BYTE kInherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  constexpr DWORD kReadAndRun = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  const struct {
    std::string_view sddl;
    std::vector<Grant> grants;
  } cases[] = {
      {win::kAdminOnlySddl, {{"SYSTEM", FILE_ALL_ACCESS, kInherit}, {"Administrators", FILE_ALL_ACCESS, kInherit}}},
      {win::kInstallFolderSddl,
       {{"SYSTEM", FILE_ALL_ACCESS, kInherit},
        {"Administrators", FILE_ALL_ACCESS, kInherit},
        {"Users", kReadAndRun, kInherit}}},
  };
  for (const auto& c : cases) {
    Result<win::UniqueLocal> descriptor = win::securityDescriptorFromSddl(c.sddl);
    ASSERT_TRUE(descriptor.ok()) << c.sddl;
    const DaclView view = readDacl(descriptor->get());
    EXPECT_TRUE(view.present) << c.sddl;
    EXPECT_TRUE(view.isProtected) << c.sddl << ": would inherit what the parent folder grants";
    EXPECT_EQ(view.otherAces, 0u) << c.sddl;
    EXPECT_EQ(view.allowed, c.grants) << c.sddl;
    for (const Grant& g : view.allowed) {
      // Users may read and run, never write, delete or change the permissions.
      if (g.who == "Users") {
        EXPECT_EQ(g.mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                            FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER),
                  0u);
      }
    }
  }
}

TEST(ProtectedFolderTest, WorkFoldersAreNewUnderWindowsOwnTempFolder) {
  Result<std::string> root = win::protectedTemporaryRoot();
  ASSERT_TRUE(root.ok());
  wchar_t windows[MAX_PATH + 1] = {};
  ASSERT_GT(::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
  EXPECT_TRUE(equalsIgnoringAsciiCase(*root, joinPath(fromWide(windows), "Temp"))) << *root;

  Result<std::string> first = win::makeProtectedFolder("torvanel-boundary-");
  Result<std::string> second = win::makeProtectedFolder("torvanel-boundary-");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  EXPECT_EQ(parentPath(*first), *root);
  EXPECT_TRUE(baseName(*first).starts_with("torvanel-boundary-"));
  // A folder that exists already is never taken over: its protection is its creator's.
  EXPECT_FALSE(win::createFolderWithSecurity(*first, win::kAdminOnlySddl).ok());
  removeTree(*first);
  removeTree(*second);
}

// Each program in a folder of its own with a DLL of every name it loads planted beside it; each
// runs far enough to load what it needs, and none of the planted files is loaded.
class PlantedDllTest : public ::testing::Test {
 protected:
  std::string placeProgram(const std::string& fileName) {
    const std::string folder = temp_ / baseName(fileName);
    const std::string program = folder + "\\" + fileName;
    EXPECT_TRUE(win::copyFile(kBinDir + "\\" + fileName, program, win::CopyFlavour::Setup));
    planted_.plantIn(folder);
    return program;
  }

  TempDir temp_{"torvanel-planted-"};
  PlantedDlls planted_;
};

TEST_F(PlantedDllTest, HelpersUninstallerAndLauncherLoadNoPlantedDll) {
  // The credential protector protects for real: its crypt32 comes from the system folder.
  const std::string ftpseal = placeProgram("ftpseal.exe");
  ProcessSpec seal = programCall(ftpseal, {"protect"});
  seal.standardInput = "user:secret";
  const ProcessResult sealed = runProcess(seal, 60s);
  EXPECT_EQ(sealed.exitCode, 0u) << sealed.standardError;
  EXPECT_FALSE(sealed.standardOutput.empty());
  EXPECT_EQ(planted_.loadedIn(parentPath(ftpseal)), std::vector<std::string>{});

  const std::string termspawn = placeProgram("termspawn.exe");
  const ProcessResult spawned = runProcess(programCall(termspawn, {}), 60s);
  EXPECT_EQ(spawned.exitCode, 1u);
  EXPECT_EQ(planted_.loadedIn(parentPath(termspawn)), std::vector<std::string>{});

  // The cleanup copy's mode, with too few values: it ends at once.
  const std::string uninstaller = placeProgram("Uninstall.exe");
  const ProcessResult cleaned = runProcess(programCall(uninstaller, {"--cleanup", "x"}), 60s);
  EXPECT_FALSE(cleaned.timedOut);
  EXPECT_EQ(planted_.loadedIn(parentPath(uninstaller)), std::vector<std::string>{});

  // Outside an installation the launcher says so in its box.
  const std::string launcher = placeProgram("TorvanelDevelopmentTool.exe");
  RunningProcess running(programCall(launcher, {}, false));
  std::optional<MessageBoxInfo> box = waitForMessageBox("Torvanel Development Tool", 60s, running.pid());
  ASSERT_TRUE(box);
  pressButton(box->window, kIdOk);
  EXPECT_TRUE(running.wait(30s).has_value());
  EXPECT_EQ(planted_.loadedIn(parentPath(launcher)), std::vector<std::string>{});
}

TEST_F(PlantedDllTest, SetupFromADownloadFolderLoadsNoPlantedDll) {
  const std::string setup = placeProgram("TorvanelDevelopmentTool-Setup-5.1.7.exe");
  ProcessSpec spec = programCall(setup, {}, false);
  spec.environment = {{"TEMP", temp_.path()}, {"TMP", temp_.path()}};
  RunningProcess running(spec);
  // The wizard window stands once the common controls are set up.
  const HWND wizard = waitForWindow("olvexTorvanelDevelopmentToolSetup", "", 120s, running.pid());
  EXPECT_NE(wizard, nullptr);
  running.kill();
  EXPECT_EQ(planted_.loadedIn(parentPath(setup)), std::vector<std::string>{});
}

}  // namespace
}  // namespace torvanel::testing
