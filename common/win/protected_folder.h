#pragma once

#include <string>
#include <string_view>

#include "common/core/result.h"
#include "common/win/handles.h"

namespace torvanel::win {

// Folders that elevated runs work in: only administrators and SYSTEM may open them, nothing is
// inherited from the parent. Downloads, staged members, backups and program copies that run
// elevated live in such a folder, so a process of the signed-in user without administrator
// rights cannot swap or change them between a check and their use.
inline constexpr std::string_view kAdminOnlySddl = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// The install folder gets what Program Files gives its subfolders: administrators and SYSTEM
// change it, users read and run it, and a parent that lets users change things (a folder of
// their own choice such as D:\Tools) passes nothing on.
inline constexpr std::string_view kInstallFolderSddl =
    "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

// A self-relative security descriptor made from `sddl`, owned by LocalFree.
Result<UniqueLocal> securityDescriptorFromSddl(std::string_view sddl);

// Creates `path` (one new folder; its parent must exist) with the security of `sddl`. An
// existing folder is an error: its protection would be whatever its creator gave it.
Status createFolderWithSecurity(std::string_view path, std::string_view sddl);

// The parent of the protected work folders: Windows' own temporary folder (%SystemRoot%\Temp, as
// the system reports it, not as the environment says), where users may create entries but not
// change those of others.
Result<std::string> protectedTemporaryRoot();

// A new admin-only folder in protectedTemporaryRoot() named `prefix` followed by a random decimal
// number. It is created fresh, never reused, so nobody else can have put anything in it.
Result<std::string> makeProtectedFolder(std::string_view prefix);

}  // namespace torvanel::win
