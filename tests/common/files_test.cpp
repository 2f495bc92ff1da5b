#include <windows.h>

#include <gtest/gtest.h>

#include "common/core/path.h"
#include "common/crypto/sha256_file.h"
#include "common/win/files.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::win {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

class CopyFileTest : public ::testing::TestWithParam<CopyFlavour> {};

TEST_P(CopyFileTest, ReplacesLargerTargetWithExactlyTheSourceBytes) {
  TempDir dir;
  writeFile(dir / "src.bin", std::string("new\0bytes", 9));
  writeFile(dir / "dst.bin", std::string(100000, 'x'));
  ASSERT_TRUE(copyFile(dir / "src.bin", dir / "dst.bin", GetParam()).ok());
  EXPECT_EQ(readFile(dir / "dst.bin"), std::string("new\0bytes", 9));
}

TEST_P(CopyFileTest, CreatesMissingFoldersAndAWritableFile) {
  TempDir dir;
  const std::string big(3 * 256 * 1024 + 17, 'b');  // more than one buffer
  writeFile(dir / "src.bin", big);
  const std::string target = dir / "a\\b\\c\\dst.bin";
  ASSERT_TRUE(copyFile(dir / "src.bin", target, GetParam()).ok());
  EXPECT_EQ(readFile(target), big);
  EXPECT_EQ(::GetFileAttributesW(std::wstring(target.begin(), target.end()).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_P(CopyFileTest, MissingSourceCreatesNothing) {
  TempDir dir;
  Status copied = copyFile(dir / "missing.bin", dir / "new\\dst.bin", GetParam());
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error().systemCode(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(copied.error().message().find("missing.bin"), std::string::npos);
  EXPECT_FALSE(fileExists(dir / "new"));
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, CopyFileTest, ::testing::Values(CopyFlavour::Updater, CopyFlavour::Setup));

TEST(CleanLegacyDocsTest, RemovesOldDocumentationOnly) {
  TempDir dir;
  for (const char* name : {"README.md", "THIRD_PARTY.md", "CHANGELOG.md", "CHANGELOG-5.0.md", "CHANGELOG-x.md",
                           "CHANGELOG-5.0.txt", "LICENSE.txt"}) {
    writeFile(dir / name, "x");
  }
  writeFile(dir / "sub\\README.md", "x");
  // The file system ignores case, so the lower-case name lives in a folder of its own.
  writeFile(dir / "lower\\changelog-5.0.md", "x");
  cleanLegacyDocs(dir.path());
  cleanLegacyDocs(dir / "lower");
  for (const char* gone : {"README.md", "THIRD_PARTY.md", "CHANGELOG.md", "CHANGELOG-5.0.md", "CHANGELOG-x.md"}) {
    EXPECT_FALSE(fileExists(dir / gone)) << gone;
  }
  for (const char* kept : {"lower\\changelog-5.0.md", "CHANGELOG-5.0.txt", "LICENSE.txt", "sub\\README.md"}) {
    EXPECT_TRUE(fileExists(dir / kept)) << kept;
  }
}

TEST(CleanLegacyDocsTest, QuietOnEmptyOrMissingDirectory) {
  TempDir dir;
  cleanLegacyDocs(dir.path());
  cleanLegacyDocs(dir / "does-not-exist");
  SUCCEED();
}

TEST(CleanLegacyDocsTest, PatternCharactersInTheDirectoryNameStayLiteral) {
  TempDir dir;
  const std::string bracket = dir / "x[1]";
  writeFile(bracket + "\\CHANGELOG-1.md", "x");
  writeFile(dir / "x1\\CHANGELOG-1.md", "x");
  cleanLegacyDocs(bracket);
  EXPECT_FALSE(fileExists(bracket + "\\CHANGELOG-1.md"));
  EXPECT_TRUE(fileExists(dir / "x1\\CHANGELOG-1.md"));
}

TEST(FileStatusTest, DirectoryFileAndMissing) {
  TempDir dir;
  writeFile(dir / "f.txt", "12345");
  Result<FileInfo> file = fileStatus(dir / "f.txt");
  ASSERT_TRUE(file.ok());
  EXPECT_TRUE(file->isRegularFile);
  EXPECT_EQ(file->size, 5u);
  Result<FileInfo> folder = fileStatus(dir.path());
  ASSERT_TRUE(folder.ok());
  EXPECT_TRUE(folder->isDirectory);
  EXPECT_FALSE(folder->isRegularFile);
  EXPECT_FALSE(fileStatus(dir / "none").ok());
}

TEST(Sha256FileTest, StreamsWholeFile) {
  TempDir dir;
  writeFile(dir / "abc", "abc");
  Result<std::string> digest = sha256File(dir / "abc");
  ASSERT_TRUE(digest.ok());
  EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Result<std::string> missing = sha256File(dir / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("open ", 0), 0u);
}

}  // namespace
}  // namespace torvanel::win
