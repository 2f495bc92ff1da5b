/*
 * Checks the icon, version, manifest and PE-header resources of the built programs against the
 * shared icon file and a table of expected values. Small byte readers (readAt, bigEndian32,
 * parseIcoFile, imageFormat) take ICO, PNG, DIB and group-icon data apart without trusting its
 * lengths. expectDecodesAsRoundedTile has Windows decode each image and samples its alpha.
 * ProgramResourcesTest runs once per name in kBuiltPrograms: SetUp finds that program's ProgramRow
 * and loads the executable as a data file, and every parameterized test reads from that module or
 * path.
 */
#include <windows.h>

#include <gtest/gtest.h>
#include <torvanel/test_config.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "built_programs.h"
#include "common/core/text.h"
#include "common/win/handles.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {
namespace {

// One row of expected version-resource strings per program, looked up by fileName; numericVersion
// is major, minor, patch and build, as packed into VS_FIXEDFILEINFO.
struct ProgramRow {
  std::string_view fileName;
  std::string_view description;
  std::string_view internalName;
  std::string_view fileVersion;
  std::string_view productVersion;
  std::array<WORD, 4> numericVersion;
};

// The resource versions lag the product version on purpose.
constexpr ProgramRow kPrograms[] = {
    {"TorvanelDevelopmentTool-Setup-5.1.7.exe", "Torvanel Development Tool Setup", "TorvanelDevelopmentTool-Setup-5.1.7",
     "5.1.5.0", "5.1.5", {5, 1, 5, 0}},
    {"TorvanelDevelopmentTool.exe", "Torvanel Development Tool", "TorvanelDevelopmentTool", "5.1.5.0", "5.1.5",
     {5, 1, 5, 0}},
    {"termspawn.exe", "Torvanel Development Tool CLI Helper", "termspawn", "5.1.2.0", "5.1.2", {5, 1, 2, 0}},
    {"ftpseal.exe", "Torvanel Development Tool FTP Helper", "ftpseal", "5.1.2.0", "5.1.2", {5, 1, 2, 0}},
};

// Ascending on purpose: the app.ico test sorts the directory's sizes before comparing, and the
// group test expects entry i to have kIconSizes[i].
constexpr std::array<int, 7> kIconSizes = {16, 24, 32, 48, 64, 128, 256};

std::string appIcoPath() { return kSourceDir + "\\resources\\app.ico"; }

template <typename T>
std::optional<T> readAt(std::string_view bytes, std::size_t offset) {
  // Compares the remaining length rather than offset + sizeof(T), so a huge offset cannot wrap
  // around: a WORD at offset 9 of a 10-byte view leaves 1 byte and gives nullopt.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
  // memcpy rather than a cast, so unaligned offsets inside the string are read without alignment
  // faults.
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

std::uint32_t bigEndian32(std::string_view bytes, std::size_t offset) {
  // The caller must guarantee four bytes at offset; there is no bounds check here.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

struct ImageFormat {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;
  bool png = false;
};

// What an icon image says about itself: a PNG's IHDR or a DIB's header (whose height counts
// the AND mask too).
std::optional<ImageFormat> imageFormat(std::string_view image) {
  static constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
  if (image.starts_with(kPngSignature)) {
    // The 8-byte signature, the 4-byte chunk length and "IHDR" take 16 bytes, and IHDR's 13 data
    // bytes end at 29; width sits at 16, height at 20, bit depth at 24 and colour type at 25.
    if (image.size() < 29 || image.substr(12, 4) != "IHDR") return std::nullopt;
    const int bitDepth = static_cast<unsigned char>(image[24]);
    // In the PNG standard, colour type 6 is RGBA; any other type reports 0 bits per pixel, so a
    // 32-bit check fails for it.
    const bool rgba = static_cast<unsigned char>(image[25]) == 6;
    return ImageFormat{static_cast<int>(bigEndian32(image, 16)), static_cast<int>(bigEndian32(image, 20)),
                       rgba ? bitDepth * 4 : 0, true};
  }
  auto header = readAt<BITMAPINFOHEADER>(image, 0);
  if (!header || header->biSize < sizeof(BITMAPINFOHEADER)) return std::nullopt;
  // Halving the height turns an icon DIB's XOR-plus-AND height, for example 64 for a 32-pixel
  // image, back to 32.
  return ImageFormat{header->biWidth, header->biHeight / 2, header->biBitCount, false};
}

struct IcoEntry {
  // A BYTE field tops out at 255, so the format stores 256 as 0; the same mapping is applied to
  // height.
  int size = 0;  // the directory's width; 0 there means 256
  int height = 0;
  int bitCount = 0;
  std::string image;
};

std::vector<IcoEntry> parseIcoFile(std::string_view file) {
  std::vector<IcoEntry> entries;
  auto count = readAt<WORD>(file, 4);
  // Field 2 of the ICONDIR header must be 1 (icon, not cursor); field 4 is the entry count.
  if (!count || readAt<WORD>(file, 2) != WORD{1}) return entries;
  for (std::size_t i = 0; i < *count; ++i) {
    // Each ICONDIRENTRY is 16 bytes after the 6-byte header: width, height, colours, reserved,
    // planes, bit count at +6, byte length at +8 and image offset at +12.
    const std::size_t at = 6 + 16 * i;
    auto width = readAt<BYTE>(file, at);
    auto height = readAt<BYTE>(file, at + 1);
    auto bitCount = readAt<WORD>(file, at + 6);
    auto length = readAt<DWORD>(file, at + 8);
    auto offset = readAt<DWORD>(file, at + 12);
    // Offset is the last field, so once it reads, the fields before it are in range too; one bad
    // entry discards the whole list rather than returning part of it.
    if (!offset || *offset > file.size() || file.size() - *offset < *length) return {};
    entries.push_back({*width == 0 ? 256 : *width, *height == 0 ? 256 : *height, *bitCount,
                       std::string(file.substr(*offset, *length))});
  }
  return entries;
}

struct ModuleTraits {
  using Type = HMODULE;
  // Tells win::UniqueAny that a null HMODULE holds nothing and that a held module is released with
  // FreeLibrary.
  static Type invalid() { return nullptr; }
  static void close(Type h) { ::FreeLibrary(h); }
};
using UniqueModule = win::UniqueAny<ModuleTraits>;

std::optional<std::string> resourceBytes(HMODULE module, LPCWSTR type, LPCWSTR name) {
  // FindResourceW takes the name before the type, the reverse of this function's parameters.
  HRSRC found = ::FindResourceW(module, name, type);
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = ::LoadResource(module, found);
  const void* data = loaded ? ::LockResource(loaded) : nullptr;
  if (data == nullptr) return std::nullopt;
  // Copies the locked bytes, so the string stays valid whatever happens to the module afterwards.
  return std::string(static_cast<const char*>(data), ::SizeofResource(module, found));
}

// Decodes one icon image the way Windows shows it and checks that it keeps its size and its
// alpha channel: the rounded corner transparent, the middle of the tile opaque.
void expectDecodesAsRoundedTile(const std::string& image, int size) {
  SCOPED_TRACE("image of " + std::to_string(size) + " pixels");
  // TRUE asks for an icon rather than a cursor, and passing size for both dimensions makes Windows
  // decode at the entry's own size.
  win::UniqueIcon icon(::CreateIconFromResourceEx(
      reinterpret_cast<PBYTE>(const_cast<char*>(image.data())), static_cast<DWORD>(image.size()), TRUE, 0x00030000,
      size, size, LR_DEFAULTCOLOR));
  // ASSERTs here only leave this helper; the calling test keeps running its loop.
  ASSERT_TRUE(icon) << "CreateIconFromResourceEx failed with " << ::GetLastError();
  ICONINFO info{};
  ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
  // GetIconInfo hands back two new bitmaps that the caller must delete; wrapping them frees both
  // on every exit path, including a failed ASSERT.
  win::UniqueGdiObject color(info.hbmColor);
  win::UniqueGdiObject mask(info.hbmMask);
  ASSERT_TRUE(color) << "a 32-bit icon has a colour bitmap";
  BITMAP bitmap{};
  ASSERT_TRUE(::GetObjectW(color.get(), sizeof bitmap, &bitmap));
  EXPECT_EQ(bitmap.bmWidth, size);
  EXPECT_EQ(bitmap.bmHeight, size);

  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = size;
  // A negative height asks for a top-down DIB, so row 0 is the top row and alphaAt(0, 0) is the
  // top-left corner.
  request.bmiHeader.biHeight = -size;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
  HDC screen = ::GetDC(nullptr);
  const int rows = ::GetDIBits(screen, static_cast<HBITMAP>(color.get()), 0, size, pixels.data(), &request,
                               DIB_RGB_COLORS);
  ::ReleaseDC(nullptr, screen);
  ASSERT_EQ(rows, size);
  // The top byte of each 32-bit BI_RGB pixel is alpha; for size 16 the probes are (0,0), (15,0)
  // and (8,8).
  auto alphaAt = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * size + x] >> 24; };
  EXPECT_EQ(alphaAt(0, 0), 0u);
  EXPECT_EQ(alphaAt(size - 1, 0), 0u);
  EXPECT_EQ(alphaAt(size / 2, size / 2), 255u);
}

TEST(AppIcoTest, HoldsSevenDecodable32BitImages) {
  const std::string file = readFile(appIcoPath());
  ASSERT_FALSE(file.empty()) << appIcoPath();
  const std::vector<IcoEntry> entries = parseIcoFile(file);
  // Seven entries, each checked against its own directory record and image header, and then the
  // set of sizes against kIconSizes.
  ASSERT_EQ(entries.size(), kIconSizes.size());
  std::vector<int> sizes;
  for (const IcoEntry& entry : entries) {
    SCOPED_TRACE("entry of " + std::to_string(entry.size) + " pixels");
    sizes.push_back(entry.size);
    EXPECT_EQ(entry.height, entry.size);
    EXPECT_EQ(entry.bitCount, 32);
    auto format = imageFormat(entry.image);
    ASSERT_TRUE(format.has_value());
    EXPECT_EQ(format->width, entry.size);
    EXPECT_EQ(format->height, entry.size);
    EXPECT_EQ(format->bitsPerPixel, 32);
    expectDecodesAsRoundedTile(entry.image, entry.size);
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_TRUE(std::equal(sizes.begin(), sizes.end(), kIconSizes.begin(), kIconSizes.end()));
}

class ProgramResourcesTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    for (const ProgramRow& candidate : kPrograms) {
      // A linear scan in which a duplicate fileName would let the last match win.
      if (candidate.fileName == GetParam()) row_ = &candidate;
    }
    ASSERT_NE(row_, nullptr) << "no expected resource values for " << GetParam();
    path_ = kBinDir + "\\" + GetParam();
    // Loading as a data file and image resource maps the file without running its code, which is
    // enough for the resource APIs used by the tests.
    module_.reset(::LoadLibraryExW(wptr(path_).get(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    ASSERT_TRUE(module_) << path_ << " does not load as a data file: " << ::GetLastError();
  }

  const ProgramRow* row_ = nullptr;
  std::string path_;
  UniqueModule module_;
};

TEST_P(ProgramResourcesTest, IconGroupOneHoldsTheImagesOfAppIco) {
  const std::vector<IcoEntry> shipped = parseIcoFile(readFile(appIcoPath()));
  ASSERT_EQ(shipped.size(), kIconSizes.size());
  auto group = resourceBytes(module_.get(), RT_GROUP_ICON, MAKEINTRESOURCEW(1));
  ASSERT_TRUE(group.has_value()) << "no icon group 1";
  ASSERT_EQ(readAt<WORD>(*group, 4), WORD{kIconSizes.size()});
  for (std::size_t i = 0; i < kIconSizes.size(); ++i) {
    // GRPICONDIRENTRY: width, height, colours, reserved, planes, bit count, bytes, id (14 bytes).
    const std::size_t at = 6 + 14 * i;
    auto width = readAt<BYTE>(*group, at);
    auto bitCount = readAt<WORD>(*group, at + 6);
    auto id = readAt<WORD>(*group, at + 12);
    ASSERT_TRUE(width && bitCount && id);
    const int size = *width == 0 ? 256 : *width;
    SCOPED_TRACE("icon of " + std::to_string(size) + " pixels");
    EXPECT_EQ(size, kIconSizes[i]);
    EXPECT_EQ(*bitCount, 32);
    auto image = resourceBytes(module_.get(), RT_ICON, MAKEINTRESOURCEW(*id));
    ASSERT_TRUE(image.has_value());
    // The match in app.ico is found by size, because the file's entry order need not follow the
    // group's order.
    auto same = std::find_if(shipped.begin(), shipped.end(), [&](const IcoEntry& e) { return e.size == size; });
    ASSERT_NE(same, shipped.end());
    EXPECT_TRUE(*image == same->image) << "differs from the image in app.ico";
    expectDecodesAsRoundedTile(*image, size);
  }
}

TEST_P(ProgramResourcesTest, GermanVersionResourceNamesTheProgram) {
  const std::wstring widePath = toWide(path_);
  DWORD ignored = 0;
  const DWORD length = ::GetFileVersionInfoSizeW(widePath.c_str(), &ignored);
  ASSERT_GT(length, 0u) << "no version resource";
  std::vector<char> block(length);
  ASSERT_TRUE(::GetFileVersionInfoW(widePath.c_str(), 0, length, block.data()));

  void* value = nullptr;
  UINT valueLength = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &valueLength));
  // Four bytes is one language and code-page pair of WORDs; its hex form, 0407 and 04B0, is the
  // block name queried below.
  ASSERT_EQ(valueLength, 4u) << "exactly one translation";
  const auto* translation = static_cast<const WORD*>(value);
  EXPECT_EQ(translation[0], 0x0407);
  EXPECT_EQ(translation[1], 1200);

  const std::pair<const char*, std::string_view> expected[] = {
      {"CompanyName", "olvex"},
      {"ProductName", "Torvanel Development Tool"},
      {"FileDescription", row_->description},
      {"InternalName", row_->internalName},
      {"OriginalFilename", row_->fileName},
      {"FileVersion", row_->fileVersion},
      {"ProductVersion", row_->productVersion},
  };
  for (const auto& [name, text] : expected) {
    const std::string query = std::string("\\StringFileInfo\\040704B0\\") + name;
    if (!::VerQueryValueW(block.data(), wptr(query).get(), &value, &valueLength) || valueLength == 0) {
      ADD_FAILURE() << "missing " << name;
      continue;
    }
    EXPECT_EQ(fromWide(static_cast<const wchar_t*>(value)), text) << name;
  }

  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", &value, &valueLength));
  ASSERT_EQ(valueLength, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  const auto& [major, minor, patch, build] = row_->numericVersion;
  const DWORD high = MAKELONG(minor, major);
  const DWORD low = MAKELONG(build, patch);
  EXPECT_EQ(fixed->dwFileVersionMS, high);
  EXPECT_EQ(fixed->dwFileVersionLS, low);
  EXPECT_EQ(fixed->dwProductVersionMS, high);
  EXPECT_EQ(fixed->dwProductVersionLS, low);
}

TEST_P(ProgramResourcesTest, IsA64BitGuiProgram) {
  const std::string file = readFile(path_);
  auto dos = readAt<IMAGE_DOS_HEADER>(file, 0);
  ASSERT_TRUE(dos && dos->e_magic == IMAGE_DOS_SIGNATURE);
  // e_lfanew is read from the file, so a value beyond its end makes readAt return nullopt rather
  // than read past the buffer.
  auto nt = readAt<IMAGE_NT_HEADERS64>(file, static_cast<std::size_t>(dos->e_lfanew));
  ASSERT_TRUE(nt && nt->Signature == IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
  auto* out = reinterpret_cast<std::vector<std::wstring>*>(names);
  // Integer ids become "#N", the string form FindResourceW accepts for a numeric id; returning
  // TRUE keeps the enumeration going.
  out->push_back(IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name)) : name);
  return TRUE;
}

TEST_P(ProgramResourcesTest, NoManifestRequestsElevation) {
  std::vector<std::wstring> names;
  ::EnumResourceNamesW(module_.get(), RT_MANIFEST, collectName, reinterpret_cast<LONG_PTR>(&names));
  // A program without any manifest leaves names empty and passes.
  for (const std::wstring& name : names) {
    auto manifest = resourceBytes(module_.get(), RT_MANIFEST, name.c_str());
    ASSERT_TRUE(manifest.has_value());
    for (const char* level : {"requireAdministrator", "highestAvailable"}) {
      // A plain substring search, so the level also counts when it appears outside the
      // requestedExecutionLevel element.
      EXPECT_EQ(manifest->find(level), std::string::npos) << "manifest requests " << level;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BuiltPrograms, ProgramResourcesTest, ::testing::ValuesIn(kBuiltPrograms),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           // Test names may only hold letters, digits and underscores, so
                           // "ftpseal.exe" becomes "ftpseal_exe".
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace torvanel::testing
