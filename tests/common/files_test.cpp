/*
 * Checks the Windows file helpers against real files in a fresh TempDir per test: copyFile in both
 * CopyFlavour values, cleanLegacyDocs, createDirectories, fileStatus, sha256File, removeTree and
 * removeTreeBelow. Each test writes its fixture with writeFile, calls the helper, then checks the
 * outcome through fileExists, readFile, error messages or the Windows attribute calls. Tests that
 * need symbolic links skip when makeLink fails, and branch on runningUnderWine where links there
 * are resolved differently. Where a link may survive, removeLink deletes it before the test
 * returns.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/crypto/sha256_file.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "tests/harness/temp_dir.h"
#include "tests/uninstaller/file_links.h"

namespace torvanel::win {
namespace {

using testing::fileExists;
using testing::makeLink;
using testing::readFile;
using testing::removeLink;
using testing::runningUnderWine;
using testing::TempDir;
using testing::writeFile;

// Each TEST_P below runs once per value given to INSTANTIATE_TEST_SUITE_P, so both copy paths must
// pass the same checks.
class CopyFileTest : public ::testing::TestWithParam<CopyFlavour> {};

TEST_P(CopyFileTest, ReplacesLargerTargetWithExactlyTheSourceBytes) {
  TempDir dir;
  // The source has a zero byte at index 3, so a copy that stopped at the first zero would leave
  // "new"; the 100000-byte target proves the old tail is cut off, not just overwritten at the
  // start.
  writeFile(dir / "src.bin", std::string("new\0bytes", 9));
  writeFile(dir / "dst.bin", std::string(100000, 'x'));
  ASSERT_TRUE(copyFile(dir / "src.bin", dir / "dst.bin", GetParam()).ok());
  EXPECT_EQ(readFile(dir / "dst.bin"), std::string("new\0bytes", 9));
}

TEST_P(CopyFileTest, CreatesMissingFoldersAndAWritableFile) {
  TempDir dir;
  // 3 * 256 * 1024 + 17 = 786449 bytes, which ends 17 bytes past a multiple of 256 KiB, so a lost
  // short final piece would show.
  const std::string big(3 * 256 * 1024 + 17, 'b');  // more than one buffer
  writeFile(dir / "src.bin", big);
  const std::string target = dir / "a\\b\\c\\dst.bin";
  ASSERT_TRUE(copyFile(dir / "src.bin", target, GetParam()).ok());
  EXPECT_EQ(readFile(target), big);
  // The read-only bit must be clear on the new file so a later copy can overwrite it.
  EXPECT_EQ(::GetFileAttributesW(std::wstring(target.begin(), target.end()).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_P(CopyFileTest, MissingSourceCreatesNothing) {
  TempDir dir;
  // The parent folder "new" is missing too; the check below shows no folder is created when the
  // source cannot be opened.
  Status copied = copyFile(dir / "missing.bin", dir / "new\\dst.bin", GetParam());
  ASSERT_FALSE(copied.ok());
  // The error keeps the system code of the failed open and names the source file in its message.
  EXPECT_EQ(copied.error().systemCode(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(copied.error().message().find("missing.bin"), std::string::npos);
  EXPECT_FALSE(fileExists(dir / "new"));
}

// The updater meets targets that users or tools marked hidden or system; CREATE_ALWAYS with
// ordinary attributes is refused on those, so the content must be replaced in place.
TEST_P(CopyFileTest, ReplacesHiddenAndSystemTargetsInPlace) {
  TempDir dir;
  writeFile(dir / "src.bin", "new");
  // Hidden, system and both together are each tried on a target of their own.
  for (const DWORD attributes : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                                 DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SCOPED_TRACE(attributes);
    const std::string target = dir / ("dst-" + std::to_string(attributes) + ".bin");
    writeFile(target, std::string(5000, 'x'));
    ASSERT_TRUE(::SetFileAttributesW(wptr(target).get(), attributes));
    // Guards the premise: if the file system dropped the attributes, the check after the copy
    // would prove nothing.
    ASSERT_EQ(::GetFileAttributesW(wptr(target).get()) & attributes, attributes) << "the file system keeps them";
    Status copied = copyFile(dir / "src.bin", target, GetParam());
    ASSERT_TRUE(copied.ok()) << copied.error().message();
    EXPECT_EQ(readFile(target), "new");
    // The attributes survive, so the content was replaced in the existing file.
    EXPECT_EQ(::GetFileAttributesW(wptr(target).get()) & attributes, attributes);
  }
}

INSTANTIATE_TEST_SUITE_P(BothFlavours, CopyFileTest, ::testing::Values(CopyFlavour::Updater, CopyFlavour::Setup));

// cleanLegacyDocs removes README.md, THIRD_PARTY.md, CHANGELOG.md and names matching
// CHANGELOG-*.md from one folder only, matching case exactly, and leaves subfolders and other
// names alone.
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
  // The lower-case changelog stays, so the match is case-sensitive although the file system is
  // not.
  cleanLegacyDocs(dir / "lower");
  for (const char* gone : {"README.md", "THIRD_PARTY.md", "CHANGELOG.md", "CHANGELOG-5.0.md", "CHANGELOG-x.md"}) {
    EXPECT_FALSE(fileExists(dir / gone)) << gone;
  }
  for (const char* kept : {"lower\\changelog-5.0.md", "CHANGELOG-5.0.txt", "LICENSE.txt", "sub\\README.md"}) {
    EXPECT_TRUE(fileExists(dir / kept)) << kept;
  }
}

TEST(CleanLegacyDocsTest, LeavesOtherFilesAndCreatesNothing) {
  TempDir dir;
  // Names close to the removed ones: another extension, lower case, or another stem.
  for (const char* name : {"LICENSE.txt", "readme.txt", "CHANGELOG-1.markdown", "NOTES.md"}) writeFile(dir / name, "x");
  cleanLegacyDocs(dir.path());
  // A missing folder is no error and is not created.
  cleanLegacyDocs(dir / "does-not-exist");
  for (const char* kept : {"LICENSE.txt", "readme.txt", "CHANGELOG-1.markdown", "NOTES.md"}) {
    EXPECT_EQ(readFile(dir / kept), "x") << kept;
  }
  EXPECT_FALSE(fileExists(dir / "does-not-exist"));
}

// Only files that lie directly in the folder go; one that cannot be removed does not stop the
// others, and names beyond ASCII are read back as they are.
TEST(CleanLegacyDocsTest, RemovesWhatItCanOfTheChangelogs) {
  TempDir dir;
  writeFile(dir / "CHANGELOG-1.md", "x");
  writeFile(dir / "CHANGELOG-Übersicht.md", "x");
  writeFile(dir / "CHANGELOG-2.md", "read-only");
  // The read-only flag makes removing this file fail; files after it must still be removed.
  ASSERT_TRUE(::SetFileAttributesW(wptr(dir / "CHANGELOG-2.md").get(), FILE_ATTRIBUTE_READONLY));
  writeFile(dir / "CHANGELOG-3.md", "x");
  // A folder whose own name matches CHANGELOG-*.md: neither it nor the file inside is removed.
  writeFile(dir / "CHANGELOG-folder.md\\CHANGELOG-4.md", "inside a folder that matches");
  cleanLegacyDocs(dir.path());
  for (const char* gone : {"CHANGELOG-1.md", "CHANGELOG-Übersicht.md", "CHANGELOG-3.md"}) {
    EXPECT_FALSE(fileExists(dir / gone)) << gone;
  }
  EXPECT_TRUE(fileExists(dir / "CHANGELOG-2.md"));
  EXPECT_TRUE(fileExists(dir / "CHANGELOG-folder.md\\CHANGELOG-4.md"));
  ::SetFileAttributesW(wptr(dir / "CHANGELOG-2.md").get(), FILE_ATTRIBUTE_NORMAL);
}

TEST(CreateDirectoriesTest, MakesMissingParentsAndAcceptsWhatExists) {
  TempDir dir;
  const std::string deep = dir / "a\\b c\\Größe";
  ASSERT_TRUE(createDirectories(deep).ok());
  EXPECT_TRUE(fileStatus(deep).ok() && fileStatus(deep)->isDirectory);
  // Repeating the call on an existing folder succeeds, as does the same path written with "." and
  // a trailing backslash.
  EXPECT_TRUE(createDirectories(deep).ok());
  EXPECT_TRUE(createDirectories(dir / "a\\.\\b c\\").ok());
  writeFile(dir / "file", "x");
  // A regular file in the way makes it fail, and the message starts with "mkdir " plus the
  // blocking file's path, not the full requested path.
  Status blocked = createDirectories(dir / "file\\sub");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().message().rfind("mkdir " + dir / "file" + ": ", 0), 0u) << blocked.error().message();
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

// Sizes around the 1 MiB read buffer and a file of several buffers, against digests computed
// elsewhere (Python's hashlib) for the bytes i % 251.
TEST(Sha256FileTest, DigestsAcrossReadBufferBoundaries) {
  TempDir dir;
  const struct {
    std::size_t size;
    const char* digest;
  } cases[] = {
      {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {1048575, "8b55c6a2d3444092a316985030e00c1e6f8608eaf912c896dee7c374d440ed11"},
      {1048576, "631b84027d6b9e52b539c4e8373622d23032dfadc64d60af87339c9037e4f769"},
      {1048577, "5769f52bc3eef28afa39c6fc68cadb7d0bd69812ae3a3d71452f519ec3c7aa56"},
      {2097152, "1e075c8d478ad21844e33e830a695ef03a4d2488b69ee275bd8947618bb1be1e"},
      {5242883, "8c777ac1fb03e07e1bb1f050cbf6dc4d752063e272c95e76fca894c76a671b9a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\0');
    // The bytes repeat with period 251; 1048576 % 251 = 149, so the pattern does not restart at a
    // buffer boundary.
    for (std::size_t i = 0; i < c.size; ++i) bytes[i] = static_cast<char>(i % 251);
    writeFile(dir / "data.bin", bytes);
    Result<std::string> digest = sha256File(dir / "data.bin");
    ASSERT_TRUE(digest.ok()) << digest.error().message();
    EXPECT_EQ(*digest, c.digest);
  }
  // A missing file fails with a message that starts with "open " and its path.
  Result<std::string> missing = sha256File(dir / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message().rfind("open " + dir / "none" + ": ", 0), 0u);
}

TEST(RemoveTreeTest, RemovesEverythingReadOnlyIncluded) {
  TempDir dir;
  const std::string tree = dir / "tree";
  writeFile(tree + "\\a\\b\\c\\deep.txt", "x");
  writeFile(tree + "\\read-only.txt", "x");
  writeFile(tree + "\\Größe\\hidden.txt", "x");
  ASSERT_TRUE(::SetFileAttributesW(wptr(tree + "\\read-only.txt").get(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesW(wptr(tree + "\\Größe\\hidden.txt").get(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(win::createDirectories(tree + "\\empty").ok());
  writeFile(dir / "beside.txt", "x");
  // The root is given with a trailing backslash; read-only, hidden and empty entries must all go.
  Status removed = removeTree(tree + "\\");
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_FALSE(fileExists(tree));
  EXPECT_TRUE(fileExists(dir / "beside.txt"));

  // A missing root, or a root whose parent is missing, counts as success.
  EXPECT_TRUE(removeTree(dir / "missing").ok());
  EXPECT_TRUE(removeTree(dir / "missing\\deeper").ok());
  EXPECT_TRUE(removeTree(dir / "beside.txt").ok()) << "a file is a one-entry tree";
  EXPECT_FALSE(fileExists(dir / "beside.txt"));
}

TEST(RemoveTreeTest, FileInUseStaysAndTheRestGoes) {
  TempDir dir;
  const std::string tree = dir / "tree";
  for (const char* name : {"a\\1.txt", "b\\held.txt", "b\\2.txt", "c\\3.txt"}) writeFile(joinPath(tree, name), "x");
  const std::string held = tree + "\\b\\held.txt";
  // The file is opened with FILE_SHARE_READ only, so deleting held.txt is refused while the handle
  // lives.
  UniqueFile open(::CreateFileW(wptr(held).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(open);
  Status removed = removeTree(tree);
  ASSERT_FALSE(removed.ok());
  // The error names the held file; folders a and c and b\2.txt are gone, so removal goes on past a
  // failure and reports it at the end.
  EXPECT_EQ(removed.error().message().rfind("remove " + held + ": ", 0), 0u) << removed.error().message();
  EXPECT_TRUE(fileExists(held));
  for (const char* gone : {"a", "b\\2.txt", "c"}) EXPECT_FALSE(fileExists(joinPath(tree, gone))) << gone;
}

// Links inside the tree: the links go (where the system can remove a link without resolving
// it), what they point to stays.
TEST(RemoveTreeTest, LinksInsideAreNotFollowed) {
  TempDir dir;
  const std::string tree = dir / "tree";
  const std::string outside = dir / "outside";
  writeFile(outside + "\\folder\\precious.txt", "mine");
  writeFile(outside + "\\folder\\sub\\precious.txt", "mine");
  writeFile(outside + "\\precious.txt", "mine");
  writeFile(tree + "\\plain.txt", "x");
  ASSERT_TRUE(win::createDirectories(tree + "\\deeper").ok());
  const std::string folderLink = tree + "\\folder-link";
  const std::string fileLink = tree + "\\deeper\\file-link.txt";
  // The last argument true makes a folder link; without the right to make links the test skips.
  if (!makeLink(folderLink, outside + "\\folder", true)) GTEST_SKIP() << "this system cannot make links";
  // Wine shows a link to a file as that file (no reparse point, the target's id), and its
  // deletion removes the target: only Windows can show that such a link is not followed.
  const bool withFileLink = !runningUnderWine();
  if (withFileLink) {
    ASSERT_TRUE(makeLink(fileLink, outside + "\\precious.txt", false));
  }
  // Whatever the result, every file under outside must keep its content.
  Status removed = removeTree(tree);
  EXPECT_EQ(readFile(outside + "\\folder\\precious.txt"), "mine");
  EXPECT_EQ(readFile(outside + "\\folder\\sub\\precious.txt"), "mine");
  EXPECT_EQ(readFile(outside + "\\precious.txt"), "mine");
  EXPECT_FALSE(fileExists(tree + "\\plain.txt"));
  // Here the folder link cannot be removed and the error names it; removeLink deletes the link so
  // the target is not touched when the TempDir is cleaned.
  if (runningUnderWine()) {
    // Wine resolves a link that is opened as the link itself, so it cannot be removed without
    // touching its target: it stays, and the removal says so.
    ASSERT_FALSE(removed.ok());
    EXPECT_NE(removed.error().message().find("Verknüpfung wird nicht verfolgt"), std::string::npos)
        << removed.error().message();
    removeLink(folderLink);
    return;
  }
  EXPECT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_FALSE(fileExists(tree));
}

// A tree below a folder that someone else controls: no element on the way down is followed.
TEST(RemoveTreeTest, BelowABaseNoLinkOnTheWayIsFollowed) {
  TempDir dir;
  const std::string base = dir / "base";
  const std::string outside = dir / "outside";
  writeFile(outside + "\\data\\precious.txt", "mine");
  writeFile(outside + "\\maker\\data\\precious.txt", "mine");
  ASSERT_TRUE(win::createDirectories(base + "\\real").ok());
  if (!makeLink(base + "\\maker", outside + "\\maker", true) ||
      !makeLink(base + "\\real\\data", outside + "\\data", true)) {
    GTEST_SKIP() << "this system cannot make links";
  }
  // base\maker is a link, so the walk refuses at the first element and nothing behind the link is
  // deleted.
  Status throughMaker = removeTreeBelow(base, "maker\\data");
  ASSERT_FALSE(throughMaker.ok());
  EXPECT_NE(throughMaker.error().message().find("Verknüpfung wird nicht verfolgt"), std::string::npos)
      << throughMaker.error().message();
  EXPECT_EQ(readFile(outside + "\\maker\\data\\precious.txt"), "mine");

  (void)removeTreeBelow(base, "real\\data");
  EXPECT_EQ(readFile(outside + "\\data\\precious.txt"), "mine");
  if (!runningUnderWine()) {
    EXPECT_FALSE(fileExists(base + "\\real\\data")) << "the link itself goes";
  }
  removeLink(base + "\\maker");
  removeLink(base + "\\real\\data");
}

TEST(RemoveTreeTest, BelowABaseOnlyWhatIsNamedGoes) {
  TempDir dir;
  const std::string base = dir / "base";
  writeFile(base + "\\maker\\data\\logs\\x.log", "x");
  writeFile(base + "\\maker\\other.txt", "x");
  // A missing part anywhere, including the base itself, counts as success.
  EXPECT_TRUE(removeTreeBelow(base, "maker\\missing").ok());
  EXPECT_TRUE(removeTreeBelow(base, "missing\\data").ok());
  EXPECT_TRUE(removeTreeBelow(dir / "no-base", "maker\\data").ok());
  // A ".." element or an empty relative path is refused, even when it would resolve inside base,
  // and deletes nothing.
  EXPECT_FALSE(removeTreeBelow(base, "maker\\..\\maker").ok());
  EXPECT_FALSE(removeTreeBelow(base, "").ok());
  EXPECT_TRUE(fileExists(base + "\\maker\\data\\logs\\x.log"));
  // Only maker\data and its contents go; the sibling other.txt stays.
  Status removed = removeTreeBelow(base, "maker\\data");
  ASSERT_TRUE(removed.ok()) << removed.error().message();
  EXPECT_FALSE(fileExists(base + "\\maker\\data"));
  EXPECT_TRUE(fileExists(base + "\\maker\\other.txt"));
}

}  // namespace
}  // namespace torvanel::win
