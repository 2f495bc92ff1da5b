/*
 * Sets up and inspects DLLs planted beside a program under Wine. The constructor writes a per-user
 * DllOverrides value "native,builtin" for each name in kPlantedNames, and the destructor deletes
 * those values again. plantIn copies planted.dll into a folder under the given names. loadedIn
 * reports which names left the ".loaded" marker that the DLL writes when it is attached, so the
 * object must exist before the program runs.
 */
#include "tests/security/planted_dll.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <torvanel/test_config.h>

#include "common/core/text.h"
#include "common/win/files.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {
namespace {

constexpr wchar_t kOverrides[] = L"Software\\Wine\\DllOverrides";

}  // namespace

PlantedDlls::PlantedDlls() {
  for (const std::string& name : kPlantedNames) {
    const std::wstring value = L"native,builtin";
    // The size is in bytes and includes the terminating null: "native,builtin" has 14 characters,
    // so 15 × sizeof(wchar_t) = 30.
    EXPECT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kOverrides, toWide(name).c_str(), REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
}

PlantedDlls::~PlantedDlls() {
  // Only values named in kPlantedNames are removed, whatever names plantIn was given, and failures
  // are ignored.
  for (const std::string& name : kPlantedNames) {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kOverrides, toWide(name).c_str());
  }
}

void PlantedDlls::plantIn(const std::string& folder, const std::vector<std::string>& names) const {
  for (const std::string& name : names) {
    ASSERT_TRUE(win::copyFile(kTestBinDir + "\\planted.dll", folder + "\\" + name + ".dll", win::CopyFlavour::Setup))
        << name;
  }
}

std::vector<std::string> PlantedDlls::loadedIn(const std::string& folder) const {
  std::vector<std::string> loaded;
  for (const std::string& name : kPlantedNames) {
    // Only names in kPlantedNames are looked for, so a copy planted under any other name is never
    // reported.
    if (fileExists(folder + "\\" + name + ".dll.loaded")) loaded.push_back(name);
  }
  return loaded;
}

}  // namespace torvanel::testing
