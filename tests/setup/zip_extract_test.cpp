/*
 * Tests the setup's ZIP extraction, both extractZipBytesSafe on an archive held in memory and
 * extractZipFile on one written to disk. Each case builds an archive with buildZip from ZipMember
 * descriptions, extracts it into a fresh TempDir and compares the target with tree(), a map from
 * relative path to content. Most tests are tables run in a loop under SCOPED_TRACE, so a failing
 * expectation names its case. Besides the files written, the tests pin the exact error texts and
 * check that extraction stops at the first bad entry while keeping what came before. They also
 * check that nothing lands outside the target and that an archive that cannot be opened creates no
 * target at all.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/core/text.h"
#include "setup/install/zip_extract.h"
#include "tests/harness/temp_dir.h"
#include "tests/native/zip_builder.h"

namespace torvanel::setup {
namespace {

using testing::buildZip;
using testing::directoryMember;
using testing::fileExists;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;
using testing::ZipImage;
using testing::ZipMember;

// Method 8 is deflate in the ZIP format and 0 is stored, so callers pass 0 only to get an
// uncompressed member.
ZipMember file(std::string name, std::string data, std::uint16_t method = 8) {
  return {.name = std::move(name), .data = std::move(data), .method = method};
}

// The span only views image.bytes, so the image must stay alive while the span is used; here it is
// a local that outlives the extraction call.
std::span<const std::uint8_t> bytesOf(const ZipImage& image) { return image.bytes; }

bool isDirectory(const std::string& path) {
  // A missing path yields INVALID_FILE_ATTRIBUTES and so counts as no directory, which lets the
  // folder-in-the-way test tell "still a folder" from "removed".
  const DWORD attributes = ::GetFileAttributesW(wptr(path).get());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Every file below `root` with its content, keyed by the relative path.
void collect(const std::string& root, const std::string& relative, std::map<std::string, std::string>& out) {
  WIN32_FIND_DATAW data{};
  const std::string folder = relative.empty() ? root : root + "\\" + relative;
  HANDLE find = ::FindFirstFileW(wptr(folder + "\\*").get(), &data);
  // A folder that cannot be listed, including a target that was never created, adds nothing, so
  // tree() of a missing target is an empty map.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = fromWide(data.cFileName);
    // Skipping these two entries keeps the recursion from revisiting the same folder or climbing
    // to its parent forever.
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "\\" + name;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Folders get a trailing backslash and empty content, so empty folders still appear in the
      // map and never collide with a file of the same name.
      out[path + "\\"] = "";
      collect(root, path, out);
    } else {
      out[path] = readFile(root + "\\" + path);
    }
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

std::map<std::string, std::string> tree(const std::string& root) {
  std::map<std::string, std::string> out;
  collect(root, "", out);
  return out;
}

// One archive held in memory, what extracting it returns, and what the target holds afterwards
// (folders end in "\").
struct ExtractCase {
  std::string what;
  std::vector<ZipMember> members;
  std::string error;
  std::map<std::string, std::string> result;
};

TEST(ExtractZipBytesSafe, WritesEntriesAndRefusesHostileNames) {
  // Names are reported with "/" turned into "\", as in "a/../../x" becoming "a\..\..\x", so the
  // expected errors show the name after that change; "a/../b.txt" stays inside the target and is
  // accepted as "b.txt".
  const std::vector<ExtractCase> cases = {
      {"files, folders, stored and deflated",
       {file("a.txt", "alpha"), directoryMember("empty/"), file("sub/b.bin", std::string(600 * 1024, 'b'), 0),
        file("sub\\deep\\c.txt", "gamma"), file("Übersicht/Grüße.txt", "grüß dich")},
       "",
       {{"a.txt", "alpha"},
        {"empty\\", ""},
        {"sub\\", ""},
        {"sub\\b.bin", std::string(600 * 1024, 'b')},
        {"sub\\deep\\", ""},
        {"sub\\deep\\c.txt", "gamma"},
        {"Übersicht\\", ""},
        {"Übersicht\\Grüße.txt", "grüß dich"}}},
      {"leading slash, dot folder, climbing back in",
       {file("/readme.txt", "r"), directoryMember("./"), file("a/../b.txt", "b")},
       "",
       {{"readme.txt", "r"}, {"b.txt", "b"}}},
      {"a later entry overwrites an earlier one", {file("x.txt", "first, longer"), file("x.txt", "second")}, "", {{"x.txt", "second"}}},
      {"parent folder: stops there, keeps what came before",
       {file("first.txt", "1"), file("../evil.txt", "e"), file("after.txt", "2")},
       "ungültiger ZIP-Pfad: ..\\evil.txt",
       {{"first.txt", "1"}}},
      {"climbing out through a folder", {file("a/../../x", "x")}, "ungültiger ZIP-Pfad: a\\..\\..\\x", {}},
      {"UNC name", {file("//server/share/x", "x")}, "ungültiger ZIP-Pfad: \\server\\share\\x", {}},
      {"device path", {file("\\\\?\\C:\\x", "x")}, "ungültiger ZIP-Pfad: \\?\\C:\\x", {}},
      {"drive-relative", {file("C:x", "x")}, "ungültiger ZIP-Pfad: C:x", {}},
      {"drive-absolute", {file("C:/Windows/x.dll", "x")}, "ungültiger ZIP-Pfad: C:\\Windows\\x.dll", {}},
      {"stream", {file("a.txt:stream", "x")}, "ungültiger ZIP-Pfad: a.txt:stream", {}},
      {"device name", {file("sub/NUL.txt", "x")}, "ungültiger ZIP-Pfad: sub\\NUL.txt", {}},
      {"trailing blank", {file(".. /x", "x")}, "ungültiger ZIP-Pfad: .. \\x", {}},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Extracting into a subfolder leaves the TempDir around it free, so any file written outside
    // the target shows up in the check below.
    const std::string dest = dir / "ziel";
    const ZipImage image = buildZip(c.members);
    const Status extracted = extractZipBytesSafe(bytesOf(image), dest);
    EXPECT_EQ(extracted.ok() ? "" : extracted.error().message(), c.error);
    EXPECT_EQ(tree(dest), c.result);
    // Nothing lands beside the target.
    std::map<std::string, std::string> around = tree(dir.path());
    // erase returns the next iterator, which keeps the loop valid while it drops every key under
    // "ziel\", including "ziel\" itself, leaving only what escaped.
    for (auto it = around.begin(); it != around.end();) it = it->first.starts_with("ziel\\") ? around.erase(it) : std::next(it);
    EXPECT_TRUE(around.empty()) << ::testing::PrintToString(around);
  }
}

// The runtime archive: one top folder, dropped when every entry shares it.
TEST(ExtractZipFile, StripsTheCommonRootOnlyWhenThereIsOne) {
  const std::vector<ZipMember> jdk = {directoryMember("jdk-21/"), file("jdk-21/bin/java.exe", "MZ java"), file("jdk-21/lib/x", "x")};
  std::vector<ZipMember> withReadme = jdk;
  withReadme.push_back(file("README", "read me"));
  const std::vector<ZipMember> twoFolders = {directoryMember("a/"), file("a/x", "ax"), directoryMember("b/"), file("b/y", "by")};
  struct Case {
    std::string what;
    std::vector<ZipMember> members;
    bool strip;
    std::map<std::string, std::string> result;
  };
  // Stripping happens only when asked and when every entry sits below one shared top folder; a
  // file at the top or a second top folder leaves the layout as stored.
  const std::vector<Case> cases = {
      {"stripped", jdk, true, {{"bin\\", ""}, {"bin\\java.exe", "MZ java"}, {"lib\\", ""}, {"lib\\x", "x"}}},
      {"not asked to strip", jdk, false, {{"jdk-21\\", ""}, {"jdk-21\\bin\\", ""}, {"jdk-21\\bin\\java.exe", "MZ java"}, {"jdk-21\\lib\\", ""}, {"jdk-21\\lib\\x", "x"}}},
      {"an entry at the top",
       withReadme,
       true,
       {{"jdk-21\\", ""}, {"jdk-21\\bin\\", ""}, {"jdk-21\\bin\\java.exe", "MZ java"}, {"jdk-21\\lib\\", ""}, {"jdk-21\\lib\\x", "x"}, {"README", "read me"}}},
      {"two top folders", twoFolders, true, {{"a\\", ""}, {"a\\x", "ax"}, {"b\\", ""}, {"b\\y", "by"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // extractZipFile reads from a path, so the built archive is written to disk first.
    writeFile(dir / "runtime.zip", buildZip(c.members).view());
    const Status extracted = extractZipFile(dir / "runtime.zip", dir / "runtime", c.strip);
    // ASSERT returns from the whole test, so a failed extraction skips the remaining cases instead
    // of comparing a tree that was never written.
    ASSERT_TRUE(extracted.ok()) << extracted.error().message();
    EXPECT_EQ(tree(dir / "runtime"), c.result);
  }
}

TEST(ExtractZipFile, ReplacesExistingFilesAndFailsOnAFolderInTheWay) {
  TempDir dir;
  const std::string dest = dir / "ziel";
  writeFile(dest + "\\old.txt", std::string(100000, 'o'));
  writeFile(dest + "\\hidden.txt", "hidden before");
  ASSERT_TRUE(::SetFileAttributesW(wptr(dest + "\\hidden.txt").get(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::CreateDirectoryW(wptr(dest + "\\thing").get(), nullptr));
  // Members run in order: the two files overwrite existing ones, even the hidden one, then "thing"
  // meets a folder and the error stops extraction before "z.txt".
  writeFile(dir / "a.zip", buildZip({file("old.txt", "new"), file("hidden.txt", "now"), file("thing", "a file"), file("z.txt", "z")}).view());

  const Status extracted = extractZipFile(dir / "a.zip", dest, false);
  ASSERT_FALSE(extracted.ok());
  // The file system's own error, naming the target.
  EXPECT_TRUE(extracted.error().message().starts_with("create " + dest + "\\thing: ")) << extracted.error().message();
  // A non-zero code shows that the failure carries the operating system's error rather than a
  // made-up one.
  EXPECT_NE(extracted.error().systemCode(), 0u);
  EXPECT_EQ(readFile(dest + "\\old.txt"), "new");
  EXPECT_EQ(readFile(dest + "\\hidden.txt"), "now");
  EXPECT_TRUE(isDirectory(dest + "\\thing"));
  EXPECT_FALSE(fileExists(dest + "\\z.txt"));
}

// Damaged and hostile archive data: the reader's error ends the extraction; the file being
// written keeps what was checked so far and never more than its member declares.
TEST(ExtractZipFile, ReaderErrorsEndTheExtraction) {
  // Sixteen MiB of one byte deflates to little, so the member can declare 4096 bytes yet inflate
  // far past them.
  const std::string plenty(16 << 20, 'z');
  const std::string content = "content that fails its check, content that fails its check";
  // A cut in the compressed stream leaves open how much was inflated before it, so such cases only
  // check that the bytes are a prefix of the data.
  constexpr std::size_t kAnySize = std::string::npos;
  struct Case {
    std::string what;
    std::vector<ZipMember> members;
    std::string error;
    bool created;       // whether x.bin exists afterwards
    std::size_t size;   // its size, or kAnySize; its content is always the start of the member's data
  };
  const std::vector<Case> cases = {
      {"checksum", {{.name = "x.bin", .data = content, .crc = 0xDEADBEEF}}, "zip: checksum error", true, content.size()},
      {"inflates past its declared size", {{.name = "x.bin", .data = plenty, .declaredSize = 4096}}, "zip: member data exceeds its declared size", true, 4096},
      {"shorter than declared", {{.name = "x.bin", .data = content, .declaredSize = 100000}}, "zip: member size differs from the declared size", true, content.size()},
      {"compressed data cut short", {{.name = "x.bin", .data = plenty, .declaredCompressed = 1000}}, "zip: unexpected end of member data", true, kAnySize},
      {"encrypted", {{.name = "x.bin", .data = content, .flags = 1}}, "zip: encrypted members are not supported", false, 0},
      {"other method", {{.name = "x.bin", .method = 14, .stored = "lzma?"}}, "zip: unsupported compression method 14", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::vector<ZipMember> members = c.members;
    // A valid member after the damaged one shows that the first reader error ends the whole
    // extraction.
    members.push_back(file("after.txt", "after"));
    writeFile(dir / "a.zip", buildZip(members).view());
    const Status extracted = extractZipFile(dir / "a.zip", dir / "ziel", false);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().message(), c.error);
    EXPECT_EQ(fileExists(dir / "ziel\\x.bin"), c.created);
    if (c.created) {
      const std::string left = readFile(dir / "ziel\\x.bin");
      if (c.size != kAnySize) {
        EXPECT_EQ(left.size(), c.size);
      }
      // The bytes left must be the start of the member's data, which also holds for an empty file.
      EXPECT_TRUE(c.members[0].data.starts_with(left)) << left.size() << " bytes";
    }
    EXPECT_FALSE(fileExists(dir / "ziel\\after.txt"));
  }
}

TEST(ExtractZipFile, ArchivesThatCannotBeOpenedCreateNothing) {
  TempDir dir;
  const ZipImage image = buildZip({file("a.txt", "alpha"), file("b.txt", "beta")});
  // The cuts run from an empty file to one byte short of the whole archive; the test expects each
  // to fail with the same message before the target folder exists.
  for (std::size_t cut : {std::size_t{0}, std::size_t{10}, image.bytes.size() / 2, image.bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    writeFile(dir / "cut.zip", image.view().substr(0, cut));
    const Status extracted = extractZipFile(dir / "cut.zip", dir / "ziel", true);
    ASSERT_FALSE(extracted.ok());
    EXPECT_EQ(extracted.error().message(), "zip: not a valid zip file");
    EXPECT_FALSE(fileExists(dir / "ziel"));
  }
  const Status missing = extractZipFile(dir / "missing.zip", dir / "ziel", true);
  ASSERT_FALSE(missing.ok());
  // A missing archive carries the system's file-not-found code and a message naming the file,
  // again without creating the target.
  EXPECT_EQ(missing.error().systemCode(), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(missing.error().message().find("missing.zip"), std::string::npos);
  EXPECT_FALSE(fileExists(dir / "ziel"));
}

}  // namespace
}  // namespace torvanel::setup
