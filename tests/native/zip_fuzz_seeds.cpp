// Writes small archives into a folder as the starting corpus of the ZIP fuzz target, so that
// the fuzzer begins from valid structure instead of searching for signatures.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/native/zip_builder.h"

using torvanel::testing::buildZip;
using torvanel::testing::directoryMember;
using torvanel::testing::ZipImage;
using torvanel::testing::ZipMember;

// Takes exactly one folder argument, creates the folder if needed, and writes one seed-N.zip file
// per archive below. It exits with 2 on wrong usage and 1 when a file cannot be written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zip_fuzz_seeds <folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::filesystem::create_directories(folder);
  // The seeds cover deflated and stored data, directory entries, a nested tree, names with "..", a
  // backslash or a leading slash, and members with ZIP64 extra fields.
  const std::vector<std::vector<ZipMember>> archives = {
      {{.name = "a.txt", .data = "hello hello hello hello", .method = 8}},
      {{.name = "stored.txt", .data = "stored text", .method = 0}, directoryMember("dir/")},
      {directoryMember("jdk-21/"), {.name = "jdk-21/bin/java.exe", .data = "MZ program"}, {.name = "jdk-21/lib/x", .data = "x"}},
      {{.name = "../evil.txt", .data = "e"}, {.name = "sub\\file.txt", .data = "f", .method = 0}, {.name = "/readme.txt", .data = "r"}},
      {{.name = "z.bin", .data = std::string(2000, 'z'), .zip64 = true}, {.name = "y", .data = "y", .method = 0, .zip64 = true}},
  };
  int index = 0;
  for (const std::vector<ZipMember>& members : archives) {
    // Only the last seed (index 4) gets a forced ZIP64 end record, so the corpus holds both kinds
    // of end record. index is incremented only when the path is built, after this use.
    const ZipImage image = buildZip(members, {.forceZip64End = index == 4});
    const std::string path = folder + "/seed-" + std::to_string(index++) + ".zip";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // A failed open and a short write are both treated as failures.
    if (file == nullptr || std::fwrite(image.bytes.data(), 1, image.bytes.size(), file) != image.bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
    std::fclose(file);
  }
  return 0;
}
