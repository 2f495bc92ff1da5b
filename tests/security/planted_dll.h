#pragma once

#include <string>
#include <vector>

// DLLs planted beside a program under the names of those it loads beyond Windows' known DLLs,
// with Wine told to prefer such a file to its own (as Windows does for every DLL that is not a
// known DLL), for the scope of the object.
namespace torvanel::testing {

inline const std::vector<std::string> kPlantedNames = {"winhttp", "comctl32", "crypt32", "netapi32"};

class PlantedDlls {
 public:
  PlantedDlls();
  ~PlantedDlls();
  PlantedDlls(const PlantedDlls&) = delete;
  PlantedDlls& operator=(const PlantedDlls&) = delete;

  // Copies the planted DLL into `folder` under each of `names`.
  void plantIn(const std::string& folder, const std::vector<std::string>& names = kPlantedNames) const;
  // The names whose planted copy in `folder` was loaded.
  std::vector<std::string> loadedIn(const std::string& folder) const;
};

}  // namespace torvanel::testing
