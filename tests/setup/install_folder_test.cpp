/*
 * Tests the install folder steps. The first test checks that the descriptor built from
 * installFolderSddl is protected and holds exactly three inheritable allow entries: full access
 * for SYSTEM and Administrators, read and execute for Users. createNewInstallFolder must make a
 * fresh, empty ".neu-" sibling on each call and create any missing parents, but not the install
 * folder itself. swapInstallFolder must move the previous folder to an ".alt-" sibling, move the
 * new folder into place and return the aside path, or nullopt when there was no previous folder.
 * On failure it must put the previous folder back and report a prefixed error.
 */
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/protected_folder.h"
#include "setup/install/install_folder.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::setup {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Returns the single entry "<unreadable>" on failure, so an expected-empty comparison fails and
// shows why.
std::vector<std::string> entries(const std::string& dir) {
  Result<std::vector<std::string>> names = win::listDirectory(dir, "*");
  return names ? *names : std::vector<std::string>{"<unreadable>"};
}

// The system allocates the string, so it is copied before LocalFree releases it.
std::string sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "<no sid>";
  const std::string result = fromWide(text);
  ::LocalFree(text);
  return result;
}

// Wine keeps no security descriptor on folders, so the descriptor that the new install folder is
// created with is read back as the system would store it: what Program Files gives, nothing of
// a parent that users may change.
TEST(InstallFolderTest, NewFolderGetsProgramFilesProtectionWithoutInheritance) {
  // The descriptor is parsed from the SDDL text itself, so the check does not depend on what the
  // file system stores.
  Result<win::UniqueLocal> descriptor = win::securityDescriptorFromSddl(installFolderSddl());
  ASSERT_TRUE(descriptor.ok()) << descriptor.error().message();

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor->get(), &control, &revision));
  // SE_DACL_PROTECTED blocks inheritance, so entries on the parent folder never reach the install
  // folder.
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the parent's entries must not flow in";
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor->get(), &present, &dacl, &defaulted));
  // A missing or null DACL would leave the folder without these restrictions, so both cases stop
  // the test here.
  ASSERT_TRUE(present && dacl != nullptr);

  struct Expected {
    std::string sid;
    ACCESS_MASK mask;
  };
  const std::vector<Expected> expected = {
      {"S-1-5-18", FILE_ALL_ACCESS},      // SYSTEM
      {"S-1-5-32-544", FILE_ALL_ACCESS},  // Administrators
      // Users: read and execute (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE), no write, no delete.
      {"S-1-5-32-545", FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
  };
  // Exactly three entries are expected, in this order; the loop below indexes expected[i] by the
  // entry's position.
  ASSERT_EQ(dacl->AceCount, expected.size());
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    ASSERT_TRUE(::GetAce(dacl, i, &raw));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    SCOPED_TRACE(i);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // OBJECT_INHERIT and CONTAINER_INHERIT pass each entry on to files and subfolders created
    // inside, with no other flags.
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    // The SID is stored inline, starting at SidStart, so its address is what
    // ConvertSidToStringSidW reads.
    EXPECT_EQ(sidText(const_cast<DWORD*>(&ace->SidStart)), expected[i].sid);
    EXPECT_EQ(ace->Mask, expected[i].mask);
    // The first two entries (SYSTEM, Administrators) must include write, append, delete and
    // WRITE_DAC; the Users entry must include none of them.
    EXPECT_EQ(ace->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC),
              i < 2 ? (FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC) : 0u);
  }

  wchar_t* text = nullptr;
  // Only the DACL is rendered, so the string can be checked for its "D:P" prefix and for missing
  // groups.
  ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor->get(), SDDL_REVISION_1,
                                                                     DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::string sddl = fromWide(text);
  ::LocalFree(text);
  EXPECT_EQ(sddl.find("AU"), std::string::npos) << sddl;  // no Authenticated Users
  // rfind(x, 0) == 0 means the string starts with x; "D:P" marks the DACL as protected.
  EXPECT_EQ(sddl.rfind("D:P", 0), 0u) << sddl;
}

TEST(InstallFolderTest, NewFolderIsAFreshSiblingWithItsParentsMade) {
  TempDir root{"torvanel-folder-"};
  // Two parent levels are missing, so the call must create them.
  const std::string installDir = root / "fehlt\\auch\\Torvanel Development Tool";

  // The same target twice: each call must return a different new folder.
  const Result<std::string> first = createNewInstallFolder(installDir);
  const Result<std::string> second = createNewInstallFolder(installDir);

  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(second.ok()) << second.error().message();
  EXPECT_NE(*first, *second);
  for (const std::string& made : {*first, *second}) {
    EXPECT_EQ(parentPath(made), parentPath(installDir));
    EXPECT_EQ(baseName(made).rfind("Torvanel Development Tool.neu-", 0), 0u) << made;
    EXPECT_TRUE(entries(made).empty());
  }
  // Only the sibling folder is made; the install folder stays absent until a swap.
  EXPECT_FALSE(fileExists(installDir));
}

TEST(InstallFolderTest, SwapPutsTheNewFolderInPlaceAndThePreviousAside) {
  TempDir root{"torvanel-folder-"};
  const std::string installDir = root / "Torvanel Development Tool";
  writeFile(installDir + "\\VERSION", "5.1.6\n");
  // runtime\old.dll exists only in the previous installation, so it shows that the folders were
  // replaced, not merged.
  writeFile(installDir + "\\runtime\\old.dll", "old");
  const std::string newDir = root / "Torvanel Development Tool.neu-1";
  writeFile(newDir + "\\VERSION", "5.1.7\n");

  const Result<std::optional<std::string>> aside = swapInstallFolder(newDir, installDir);

  ASSERT_TRUE(aside.ok()) << aside.error().message();
  ASSERT_TRUE(aside->has_value());
  EXPECT_EQ(parentPath(**aside), root.path());
  EXPECT_EQ(baseName(**aside).rfind("Torvanel Development Tool.alt-", 0), 0u) << **aside;
  EXPECT_EQ(readFile(installDir + "\\VERSION"), "5.1.7\n");
  EXPECT_FALSE(fileExists(installDir + "\\runtime\\old.dll"));
  EXPECT_EQ(readFile(**aside + "\\runtime\\old.dll"), "old");
  // The new folder was renamed into place, so nothing remains under its old name.
  EXPECT_FALSE(fileExists(newDir));
}

TEST(InstallFolderTest, SwapWithoutAPreviousFolderOnlyMovesTheNewOne) {
  TempDir root{"torvanel-folder-"};
  const std::string installDir = root / "Torvanel Development Tool";
  const std::string newDir = root / "Torvanel Development Tool.neu-1";
  writeFile(newDir + "\\VERSION", "5.1.7\n");

  const Result<std::optional<std::string>> aside = swapInstallFolder(newDir, installDir);

  ASSERT_TRUE(aside.ok()) << aside.error().message();
  EXPECT_FALSE(aside->has_value());
  EXPECT_EQ(readFile(installDir + "\\VERSION"), "5.1.7\n");
  // With no previous folder, nothing was set aside, so no ".alt-" sibling appears.
  EXPECT_EQ(entries(root.path()), std::vector<std::string>{"Torvanel Development Tool"});
}

// The new folder cannot take the place (here: it is gone): the previous one is back where it was.
TEST(InstallFolderTest, FailedSwapPutsThePreviousFolderBack) {
  TempDir root{"torvanel-folder-"};
  const std::string installDir = root / "Torvanel Development Tool";
  writeFile(installDir + "\\VERSION", "5.1.6\n");
  // newDir is never created, so renaming it fails after the previous folder has already been moved
  // aside.
  const std::string newDir = root / "Torvanel Development Tool.neu-1";

  const Result<std::optional<std::string>> aside = swapInstallFolder(newDir, installDir);

  ASSERT_FALSE(aside.ok());
  // The message starts with the fixed prefix, then "rename", the new folder's path and ": ",
  // followed by the system's error text.
  EXPECT_EQ(aside.error().message().rfind("vorhandene Installation konnte nicht ersetzt werden: rename " + newDir + ": ",
                                          0),
            0u)
      << aside.error().message();
  EXPECT_EQ(readFile(installDir + "\\VERSION"), "5.1.6\n");
  // The aside folder was renamed back, leaving only the original name with its old content.
  EXPECT_EQ(entries(root.path()), std::vector<std::string>{"Torvanel Development Tool"});

  // With no previous folder at the target, the failure carries a different prefix.
  const Result<std::optional<std::string>> fresh = swapInstallFolder(newDir, root / "Neu");
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error().message().rfind("Installationsverzeichnis konnte nicht angelegt werden: rename ", 0), 0u)
      << fresh.error().message();
}

}  // namespace
}  // namespace torvanel::setup
