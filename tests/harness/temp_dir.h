#pragma once

#include <string>
#include <string_view>

namespace torvanel::testing {

// A fresh folder in the temporary folder, removed with everything in it at the end of the scope.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "torvanel-test-");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Small file helpers for tests; they abort the test program on failure only where noted.
void writeFile(const std::string& path, std::string_view content);  // creates the parent folders
std::string readFile(const std::string& path);                      // empty when missing
bool fileExists(const std::string& path);
void removeTree(const std::string& path);

}  // namespace torvanel::testing
