// The updater's core against the table of cases that the release tool must decide alike
// (tests/release/update_rules_cases.json; tests/release/update_rules_test.py runs the tool
// against the same table).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/zip/reader_at.h"
#include "common/zip/zip_reader.h"
#include "tests/native/zip_builder.h"
#include "updater/manifest.h"
#include "updater/package_rules.h"

// Packages whose members name one file twice are refused where the updater core has that rule.
#if __has_include("common/core/windows_names.h")
#define TORVANEL_ONE_FILE_PER_MEMBER 1
#endif

namespace torvanel::updater {
namespace {

using Json = nlohmann::json;

// Loads the case table once, on the first call, into a function-local static, and every test reads
// from that one copy. The path comes from the macro TORVANEL_UPDATE_RULES_CASES. If the file is
// missing or empty, the text is empty and Json::parse throws, so the calling test errors instead
// of passing on an empty table.
const Json& cases() {
  static const Json table = [] {
    std::ifstream in(TORVANEL_UPDATE_RULES_CASES, std::ios::binary);
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  }();
  return table;
}

// Gives the case's own JSON text, so each SCOPED_TRACE names the row that failed.
std::string label(const Json& item) { return item.dump(); }

TEST(UpdateRulesTable, LimitsAreTheUpdatersOwn) {
  // The table must carry exactly the compiled limits; otherwise the release tool and this core
  // would be checked against different bounds.
  EXPECT_EQ(cases()["limits"]["member"].get<std::uint64_t>(), kMemberSizeLimit);
  EXPECT_EQ(cases()["limits"]["package"].get<std::uint64_t>(), kPackageSizeLimit);
}

TEST(UpdateRulesTable, MemberNamesCleanAndPassTheAllowListAlike) {
  for (const Json& item : cases()["memberNames"]) {
    SCOPED_TRACE(label(item));
    Result<std::string> path = safeRel(item["name"].get<std::string>());
    // A missing "refused" key gives the empty string, and the case is expected to be accepted.
    // "unsafe" means safeRel itself refuses. "notAllowed" means safeRel cleans the name but the
    // allow list rejects it.
    const std::string refused = item.value("refused", "");
    if (refused == "unsafe") {
      EXPECT_FALSE(path.ok());
      continue;
    }
    ASSERT_TRUE(path.ok()) << path.error().message();
    if (refused == "notAllowed") {
      EXPECT_FALSE(allowedUpdatePath(*path)) << *path;
    } else {
      EXPECT_EQ(*path, item["path"].get<std::string>());
      // An empty cleaned path needs no allow-list check, because unpack skips such entries before
      // it applies the allow list.
      EXPECT_TRUE(path->empty() || allowedUpdatePath(*path)) << *path;
    }
  }
}

TEST(UpdateRulesTable, UrlsPassTheUrlRuleAlike) {
  for (const Json& item : cases()["urls"]) {
    SCOPED_TRACE(label(item));
    // Each case gives its own URL and host, and the accept/refuse outcome must equal the table's
    // "accepted" flag.
    const Status status = validUpdateUrl(item["url"].get<std::string>(), item["host"].get<std::string>());
    EXPECT_EQ(status.ok(), item["accepted"].get<bool>()) << (status.ok() ? "" : status.error().message());
  }
}

TEST(UpdateRulesTable, ManifestsGiveTheSameSignedTextOrAreRefused) {
  const std::string host = cases()["manifestHost"].get<std::string>();
  for (const Json& item : cases()["manifests"]) {
    SCOPED_TRACE(label(item));
    // The manifest object is re-serialized with dump(), so the decoder sees nlohmann's compact
    // text rather than the file's layout. Every case must decode, so a refusal can only come from
    // checkManifest.
    Result<Manifest> manifest = decodeManifest(item["manifest"].dump());
    ASSERT_TRUE(manifest.ok()) << manifest.error().message();
    // Every case is checked against the same host from the table and the same fixed third
    // argument, "5.1.7".
    const Status checked = checkManifest(*manifest, host, "5.1.7");
    if (item.value("refused", false)) {
      // On an unexpected acceptance, the signed text is printed to show what was accepted.
      EXPECT_FALSE(checked.ok()) << signedPayload(*manifest);
      continue;
    }
    ASSERT_TRUE(checked.ok()) << checked.error().message();
    // For an accepted manifest, the signed text must match the table byte for byte.
    EXPECT_EQ(signedPayload(*manifest), item["signedText"].get<std::string>());
  }
}

// The version that an update package's update-package.json gives, or nothing when the
// updater refuses the text.
std::optional<std::string> identityVersion(std::string_view text) {
  // Returns nullopt when decoding fails or when the product check fails. Only a package that
  // passes both yields its version.
  Result<PackageInfo> info = decodePackageInfo(text);
  if (!info || !checkPackageProduct(*info)) return std::nullopt;
  return info->version;
}

TEST(UpdateRulesTable, UpdatePackageJsonReadsAlike) {
  for (const Json& item : cases()["packageIdentities"]) {
    SCOPED_TRACE(label(item));
    const std::optional<std::string> version = identityVersion(item["text"].get<std::string>());
    if (item.value("refused", false)) {
      // The streamed *version is evaluated only when the expectation fails, that is, only when a
      // value is present.
      EXPECT_FALSE(version.has_value()) << *version;
    } else {
      ASSERT_TRUE(version.has_value());
      EXPECT_EQ(*version, item["version"].get<std::string>());
    }
  }
}

TEST(UpdateRulesTable, EachMemberNamesAPlainFileOfItsOwn) {
#ifndef TORVANEL_ONE_FILE_PER_MEMBER
  // Without the windows_names header, this core has no rule across members, so the table's cases
  // cannot be checked here.
  GTEST_SKIP() << "this updater core does not check members against each other";
#else
  for (const Json& item : cases()["oneFilePerMember"]) {
    SCOPED_TRACE(label(item));
    PackageMembers members;
    bool refused = false;
    for (const Json& name : item["names"]) {
      Result<std::string> path = safeRel(name.get<std::string>());
      // Every name in these cases must be valid on its own, so a refusal can only come from admit.
      ASSERT_TRUE(path.ok() && allowedUpdatePath(*path));
      // The raw name and the cleaned path are both passed to admit. The || short-circuits, so once
      // one name is refused, admit is not called for the names after it.
      refused = refused || !members.admit(name.get<std::string>(), *path);
    }
    EXPECT_EQ(refused, item.value("refused", false));
  }
#endif
}

testing::ZipMember zipMember(const Json& spec) {
  testing::ZipMember member;
  member.name = spec["name"].get<std::string>();
  member.data = spec["data"].get<std::string>();
  // Each default equals the one in ZipMember: deflate, no flags, a Unix creator, and the
  // regular-file mode 0644 in the high 16 bits of the attributes.
  member.method = spec.value("method", std::uint16_t{8});
  member.flags = spec.value("flags", std::uint16_t{0});
  member.versionMadeBy = spec.value("versionMadeBy", std::uint16_t{0x031E});
  member.externalAttributes = spec.value("externalAttributes", std::uint32_t{0100644u << 16});
  if (spec.contains("crc")) member.crc = spec["crc"].get<std::uint32_t>();
  if (spec.contains("declaredSize")) member.declaredSize = spec["declaredSize"].get<std::uint64_t>();
  if (spec.contains("localName")) member.localName = spec["localName"].get<std::string>();
  // For methods other than stored (0) and deflate (8), the data is written into the archive
  // exactly as given.
  if (member.method != 0 && member.method != 8) member.stored = member.data;
  return member;
}

// The package version from update-package.json, and the cleaned member paths in central-directory
// order.
struct Unpacked {
  std::string version;
  std::vector<std::string> paths;
};

// The decisions of the updater's extraction, member by member in directory order, with the
// content read to its end by the updater's ZIP reader instead of written into a staging folder.
Result<Unpacked> unpack(const testing::ZipImage& image) {
  zip::ByteReaderAt source(image.bytes);
  Result<zip::Archive> archive = zip::Archive::open(source, source.size());
  if (!archive) return archive.error();
  Unpacked unpacked;
  std::optional<std::string> identity;
#ifdef TORVANEL_ONE_FILE_PER_MEMBER
  PackageMembers admitted;
#endif
  // A single 4096-byte buffer is reused for every member, so each read adds at most 4096 bytes to
  // content.
  std::vector<std::uint8_t> buffer(4096);
  for (std::size_t i = 0; i < archive->entries().size(); ++i) {
    const zip::Entry& entry = archive->entries()[i];
    Result<std::string> path = safeRel(entry.name);
    if (!path) return path.error();
    // Empty cleaned paths and directory entries are skipped before the allow list, so they never
    // appear in paths.
    if (path->empty() || entry.isDirectory()) continue;
    if (!allowedUpdatePath(*path)) return Error("not allowed: " + *path);
#ifdef TORVANEL_ONE_FILE_PER_MEMBER
    // Admission runs only after the member has passed safeRel and the allow list.
    if (Status admit = admitted.admit(entry.name, *path); !admit) return admit.error();
#endif
    // The declared size is checked first, and the bytes actually read are checked again inside the
    // loop, because the declared size can be false. With >=, a member of exactly kMemberSizeLimit
    // bytes is refused.
    if (entry.uncompressedSize >= kMemberSizeLimit) return Error("too large: " + *path);
    Result<zip::MemberStream> stream = archive->openMember(i);
    if (!stream) return stream.error();
    std::string content;
    for (;;) {
      Result<std::size_t> got = stream->read(buffer);
      if (!got) return got.error();
      if (*got == 0) break;
      content.append(reinterpret_cast<const char*>(buffer.data()), *got);
      // Checking on every chunk keeps memory at about the limit plus one buffer, even when a
      // member inflates without end.
      if (content.size() >= kMemberSizeLimit) return Error("too large: " + *path);
    }
    // If several members clean to update-package.json, each one overwrites identity, so the last
    // one in directory order is used.
    if (*path == "update-package.json") identity = content;
    unpacked.paths.push_back(*path);
  }
  // The identity file is required, and it is checked only after every member has passed.
  if (!identity) return Error("update-package.json fehlt");
  Result<PackageInfo> info = decodePackageInfo(*identity);
  if (!info) return info.error();
  if (Status product = checkPackageProduct(*info); !product) return product.error();
  unpacked.version = info->version;
  return unpacked;
}

TEST(UpdateRulesTable, ArchivesAreRefusedOrUnpackedAlike) {
  for (const Json& item : cases()["archives"]) {
    SCOPED_TRACE(label(item));
    std::vector<testing::ZipMember> members;
    for (const Json& spec : item["members"]) members.push_back(zipMember(spec));
    Result<Unpacked> unpacked = unpack(testing::buildZip(members));
#ifndef TORVANEL_ONE_FILE_PER_MEMBER
    // When the one-file rule is absent, cases that depend on it are skipped after unpacking,
    // because this core would decide them differently.
    if (item.value("oneFilePerMember", false)) continue;
#endif
    if (item.value("refused", false)) {
      EXPECT_FALSE(unpacked.ok());
      continue;
    }
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message();
    EXPECT_EQ(unpacked->version, item["version"].get<std::string>());
    EXPECT_EQ(unpacked->paths, item["paths"].get<std::vector<std::string>>());
  }
}

}  // namespace
}  // namespace torvanel::updater
