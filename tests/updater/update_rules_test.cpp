/*
 * Table-driven unit tests for the updater's rule functions: version comparison, the update-host
 * URL check, manifest decoding and checking, the signed payload and its Ed25519 verification,
 * package member paths and the allow-list, update-package.json, and the command lines passed
 * between launcher, worker and elevated instance. Each case pairs an input with the expected
 * result or the exact German message the user sees, so a changed wording fails here. Signatures
 * come from TestSigner, whose key is made anew for each SignatureTest.
 */
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/core/base64.h"
#include "common/core/command_line.h"
#include "common/core/text.h"
#include "tests/updater/test_signer.h"
#include "updater/manifest.h"
#include "updater/package_rules.h"
#include "updater/signature.h"
#include "updater/update_command.h"

namespace torvanel::updater {
namespace {

constexpr std::string_view kHost = "updates.example";
// 64 hex characters, the digest length checkManifest accepts. The short digest case drops one and
// is refused as incomplete.
const std::string kDigest(64, 'a');

TEST(CompareVersions, WorkedExamples) {
  struct Case {
    std::string a, b;
    int expected;
  };
  // The cases fix these rules. A missing part is zero (5.1 = 5.1.0). Leading zeros, a leading '+'
  // and blanks are ignored. A suffix after '-' ranks below the release, even when it is empty.
  // Suffixes compare as text without case, so RC2 > rc10 because '2' > '1', and beta-2 > beta. A
  // suffix without '-' is ignored. An empty, overflowing or non-numeric start counts as zero, so
  // ver5.2 sorts below 1.0.
  const Case cases[] = {
      {"5.1.7", "5.1.7", 0},         {"5.1.7", "5.1.8", -1},        {"5.1.7", "5.1", 1},
      {"5.1", "5.1.0", 0},           {"5.01.7", "5.1.7", 0},        {"5.1.7", "5.1.7.1", -1},
      {"5.1.7", "5.1.7-beta", 1},    {"5.1.7-RC2", "5.1.7-rc10", 1}, {"5.1.7-beta-2", "5.1.7-beta", 1},
      {"5.1.7rc", "5.1.7", 0},       {"ver5.2", "1.0", -1},         {" \t5.1.7 \n", "5.1.7", 0},
      {"", "0", 0},                  {"+5. 3", "5.3", 0},           {"99999999999999999999", "0", 0},
      {"5.1.7-", "5.1.7", -1},       {"5.1.7-", "5.1.7-a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareVersions(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the operands must negate the result, so each case also checks the opposite order.
    EXPECT_EQ(compareVersions(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(ValidUpdateUrl, HttpsOnTheUpdateHostOnly) {
  // The single message for a well-formed URL that is not https on kHost.
  const std::string refusal = "Update-URL ist nicht unter https://updates.example/";
  struct Case {
    std::string url;
    bool accepted;
  };
  // Scheme and host compare without case, and a port or user info is allowed. The host must equal
  // kHost exactly: a longer host, or kHost appearing only in the path, is refused.
  const Case cases[] = {
      {"https://updates.example/update.json", true},
      {"HTTPS://UPDATES.EXAMPLE:8443/x?y=1", true},
      {"https://user:pw@updates.example/p", true},
      {"http://updates.example/update.json", false},
      {"https://other.example/update.json", false},
      {"https://updates.example.evil/update.json", false},
      {"https://evil/updates.example/", false},
  };
  for (const Case& c : cases) {
    const Status result = validUpdateUrl(c.url, kHost);
    EXPECT_EQ(result.ok(), c.accepted) << c.url;
    if (!result.ok()) {
      EXPECT_EQ(result.error().message(), refusal) << c.url;
    }
  }
  // The URL parser's own error comes through unchanged.
  const Status unparsable = validUpdateUrl("not a url", kHost);
  ASSERT_FALSE(unparsable.ok());
  EXPECT_NE(unparsable.error().message(), refusal);
}

// Keys match without regard to case and null gives an empty string. Unknown keys and nested
// objects are skipped, and text after the first complete JSON value is ignored.
TEST(DecodeManifest, ReadsTheFirstValueWithKeysInAnyCase) {
  Result<Manifest> m = decodeManifest(
      R"({"PRODUCT":"Torvanel Development Tool","Version":"5.1.8","minversion":null,"url":"https://u/p.zip",)"
      R"("sha256":"AB","mandatory":true,"notes":["a","b"],"SignatureAlgorithm":"Ed25519","keyid":"k",)"
      R"("signature":"c2ln","other":{"x":1}} trailing text {)");
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->product, "Torvanel Development Tool");
  EXPECT_EQ(m->version, "5.1.8");
  EXPECT_EQ(m->minVersion, "");
  EXPECT_TRUE(m->mandatory);
  EXPECT_EQ(m->notes, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m->keyId, "k");
  EXPECT_EQ(m->signature, "c2ln");
}

TEST(DecodeManifest, RefusesWrongTypesAndCutValues) {
  // Each body fails for one reason: a string where a bool is due, a number for a string, a string
  // or numbers for the notes list, a top-level array, an unclosed object, or no text at all.
  for (const char* body : {R"({"mandatory":"true"})", R"({"version":5})", R"({"notes":"x"})", R"({"notes":[1]})",
                           R"(["not an object"])", R"({"version":"5.1.8")", ""}) {
    EXPECT_FALSE(decodeManifest(body).ok()) << body;
  }
}

// Smallest manifest that checkManifest accepts against current version 5.1.7. Each case below
// changes only what its name says.
Manifest completeManifest() {
  Manifest m;
  m.version = "5.1.8";
  m.url = "https://updates.example/update.zip";
  m.sha256 = kDigest;
  return m;
}

TEST(CheckManifest, ChecksInOrder) {
  struct Case {
    std::string name;
    std::function<void(Manifest&)> change;
    std::string expected;  // empty: accepted
  };
  const Case cases[] = {
      {"complete", [](Manifest&) {}, ""},
      {"product given", [](Manifest& m) { m.product = "Torvanel Development Tool"; }, ""},
      {"product with blank", [](Manifest& m) { m.product = " Torvanel Development Tool"; },
       "Update gehört zu einem anderen Produkt:  Torvanel Development Tool"},
      {"other product before completeness", [](Manifest& m) { m.product = "X"; m.version.clear(); },
       "Update gehört zu einem anderen Produkt: X"},
      {"no version", [](Manifest& m) { m.version.clear(); }, "update.json ist unvollständig"},
      {"no url", [](Manifest& m) { m.url.clear(); }, "update.json ist unvollständig"},
      {"short digest", [](Manifest& m) { m.sha256.pop_back(); }, "update.json ist unvollständig"},
      {"digest with blanks", [](Manifest& m) { m.sha256 = "  " + kDigest + "\t"; }, ""},
      {"download instead of url",
       [](Manifest& m) { m.url.clear(); m.download = "https://updates.example/d.zip"; }, ""},
      {"package on another host", [](Manifest& m) { m.url = "https://other.example/u.zip"; },
       "Update-URL ist nicht unter https://updates.example/"},
      {"download on another host", [](Manifest& m) { m.url.clear(); m.download = "https://x/u.zip"; },
       "Update-URL ist nicht unter https://updates.example/"},
      {"min 5.1.7-beta", [](Manifest& m) { m.minVersion = "5.1.7-beta"; }, ""},
      {"min 5.1", [](Manifest& m) { m.minVersion = "5.1"; }, ""},
      {"min 5.1.7", [](Manifest& m) { m.minVersion = "5.1.7"; }, ""},
      {"min 5.1.7.1", [](Manifest& m) { m.minVersion = "5.1.7.1"; },
       "Dieses Update benötigt mindestens Torvanel Development Tool 5.1.7.1"},
      {"min 5.1.8", [](Manifest& m) { m.minVersion = "5.1.8"; },
       "Dieses Update benötigt mindestens Torvanel Development Tool 5.1.8"},
  };
  for (const Case& c : cases) {
    Manifest m = completeManifest();
    c.change(m);
    const Status result = checkManifest(m, kHost, "5.1.7");
    if (c.expected.empty()) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().message();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().message(), c.expected) << c.name;
    }
  }
  // checkManifest also copies download into an empty url, as the last expectation shows.
  Manifest fallback = completeManifest();
  fallback.url.clear();
  fallback.download = "https://updates.example/d.zip";
  ASSERT_TRUE(checkManifest(fallback, kHost, "5.1.7").ok());
  EXPECT_EQ(fallback.url, "https://updates.example/d.zip");
}

// The payload is six key=value lines, each ending in a newline. An empty product becomes the
// product name, values are trimmed, the digest is lower-cased and an empty url takes download.
// Notes and signature are left out.
TEST(SignedPayload, SixLinesWithDefaultsTrimmedAndLowerCase) {
  Manifest m;
  m.version = " 5.1.8 ";
  m.download = "https://updates.example/d.zip";
  m.sha256 = " " + std::string(64, 'A') + " ";
  m.notes = {"not signed"};
  m.signature = "not signed";
  EXPECT_EQ(signedPayload(m), "product=Torvanel Development Tool\nversion=5.1.8\nminVersion=\n"
                              "url=https://updates.example/d.zip\nsha256=" +
                                  std::string(64, 'a') + "\nmandatory=false\n");
  // With both set, url wins over download. A non-ASCII product goes in unchanged.
  m.url = "https://updates.example/u.zip";
  m.mandatory = true;
  m.product = "P\u00e4";
  EXPECT_EQ(signedPayload(m), "product=P\u00e4\nversion=5.1.8\nminVersion=\nurl=https://updates.example/u.zip\n"
                              "sha256=" + std::string(64, 'a') + "\nmandatory=true\n");
}

// Each test gets a new TestSigner, and so a key made for it alone.
class SignatureTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kKeyId = "TORVANEL-TEST-KEY-0000000001";

  // Sets the fields first and signs last, since the signature covers signedPayload of the finished
  // manifest.
  Manifest signedManifest() const {
    Manifest m = completeManifest();
    m.product = "Torvanel Development Tool";
    m.minVersion = "5.0";
    m.notes = {"first"};
    m.signatureAlgorithm = "Ed25519";
    m.keyId = std::string(kKeyId);
    m.signature = encodeBase64(signer_.sign(signedPayload(m)));
    return m;
  }
  // Verifies against the fixture's public key, with kKeyId as the only known key id.
  Status verify(const Manifest& m) const { return verifyManifestSignature(m, signer_.publicKeyBase64(), kKeyId); }

  testing::TestSigner signer_;
};

TEST_F(SignatureTest, EverySignedFieldIsCoveredAndTheRestIsNot) {
  const std::string invalid = "Update-Manifest-Signatur ist ungültig. Update wird abgebrochen";
  struct Case {
    std::string name;
    std::function<void(Manifest&)> change;
    std::string expected;  // empty: still verifies
  };
  // Changes that leave signedPayload the same still verify: notes, blanks, digest case, and an
  // emptied product that defaults to the signed name. The algorithm name is trimmed and compared
  // without case, but the key id is compared exactly. Missing '=' padding is an encoding error,
  // while 63 bytes decode fine and then fail as invalid.
  const Case cases[] = {
      {"untouched", [](Manifest&) {}, ""},
      {"notes changed", [](Manifest& m) { m.notes = {"other", "more"}; }, ""},
      {"algorithm in lower case", [](Manifest& m) { m.signatureAlgorithm = " ed25519 "; }, ""},
      {"blanks around signed values", [](Manifest& m) { m.version = " " + m.version + " "; }, ""},
      {"digest in upper case", [](Manifest& m) { m.sha256 = std::string(64, 'A'); }, ""},
      {"product emptied", [](Manifest& m) { m.product.clear(); }, ""},
      {"product", [](Manifest& m) { m.product = "Torvanel Development Tool X"; }, invalid},
      {"version", [](Manifest& m) { m.version = "5.1.9"; }, invalid},
      {"minVersion", [](Manifest& m) { m.minVersion = "5.1"; }, invalid},
      {"url", [](Manifest& m) { m.url = "https://updates.example/other.zip"; }, invalid},
      {"sha256", [](Manifest& m) { m.sha256 = std::string(64, 'b'); }, invalid},
      {"mandatory", [](Manifest& m) { m.mandatory = true; }, invalid},
      {"other algorithm", [](Manifest& m) { m.signatureAlgorithm = "RSA"; },
       "Update-Manifest ist nicht mit Ed25519 signiert"},
      {"key id in other case", [](Manifest& m) { m.keyId = "torvanel-test-key-0000000001"; },
       "unbekannter Update-Signaturschlüssel: torvanel-test-key-0000000001"},
      {"unpadded signature", [](Manifest& m) { while (m.signature.back() == '=') m.signature.pop_back(); },
       "Update-Signatur ist ungültig codiert"},
      {"short signature", [](Manifest& m) { m.signature = encodeBase64(std::string(63, 'x')); }, invalid},
      {"flipped signature bit",
       [](Manifest& m) {
         // Byte 10 lies in R, the first 32 bytes, so the signature keeps its length and its Base64
         // form but no longer matches.
         std::string raw = *decodeBase64(m.signature);
         raw[10] ^= 1;
         m.signature = encodeBase64(raw);
       },
       invalid},
  };
  for (const Case& c : cases) {
    Manifest m = signedManifest();
    c.change(m);
    const Status result = verify(m);
    if (c.expected.empty()) {
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().message();
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().message(), c.expected) << c.name;
    }
  }
  // A wrapped signature (line breaks inside the Base64) still decodes.
  Manifest wrapped = signedManifest();
  // Position 20 lies well inside the 88 Base64 characters of a 64-byte signature.
  wrapped.signature.insert(20, "\r\n");
  EXPECT_TRUE(verify(wrapped).ok());
}

TEST_F(SignatureTest, ABadBuiltInKeyIsReportedAsSuch) {
  const Manifest m = signedManifest();
  // An empty key and a non-Base64 key get different prefixes. The underlying error after the colon
  // is not pinned.
  const Status empty = verifyManifestSignature(m, "", kKeyId);
  ASSERT_FALSE(empty.ok());
  EXPECT_TRUE(empty.error().message().starts_with("interner Update-Schlüssel konnte nicht gelesen werden: "));
  const Status notBase64 = verifyManifestSignature(m, "***", kKeyId);
  ASSERT_FALSE(notBase64.ok());
  EXPECT_TRUE(notBase64.error().message().starts_with("interner Update-Schlüssel ist ungültig: "));
  // The SPKI of an X25519 key (OID 1.3.101.110): readable, but not an Ed25519 key.
  std::string x25519 = *decodeBase64(signer_.publicKeyBase64());
  // Only byte 8 changes, so the length and the Base64 form stay valid and only the key-kind check
  // can fail.
  x25519[8] = 0x6e;
  const Status wrongKind = verifyManifestSignature(m, encodeBase64(x25519), kKeyId);
  ASSERT_FALSE(wrongKind.ok());
  EXPECT_EQ(wrongKind.error().message(), "interner Update-Schlüssel ist kein Ed25519-Schlüssel");
  // Another Ed25519 key does not verify the signature.
  testing::TestSigner other;
  const Status otherKey = verifyManifestSignature(m, other.publicKeyBase64(), kKeyId);
  ASSERT_FALSE(otherKey.ok());
  EXPECT_EQ(otherKey.error().message(), "Update-Manifest-Signatur ist ungültig. Update wird abgebrochen");
}

TEST(PackageRules, MemberNamesAndTheAllowList) {
  struct Case {
    std::string name;
    std::string path;  // "!" unsafe
    bool allowed;
  };
  // safeRel strips './' and a leading '/', turns '/' into '\\', and resolves a '..' that stays
  // inside. It refuses a '..' that climbs out, a drive letter or a three-backslash prefix. A
  // double slash keeps one backslash: it passes safeRel but not the allow-list. The allow-list
  // matches case exactly, so Server\\a.jar is out, and VERSION is out too.
  const Case cases[] = {
      {"app.ico", "app.ico", true},
      {"logo.png", "logo.png", true},
      {"LICENSE.txt", "LICENSE.txt", true},
      {"Uninstall.exe", "Uninstall.exe", true},
      {"update-package.json", "update-package.json", true},
      {"TorvanelDevelopmentTool.exe", "TorvanelDevelopmentTool.exe", true},
      {"TorvanelDevelopmentToolUpdater.exe", "TorvanelDevelopmentToolUpdater.exe", true},
      {"server/torvanel-runtime.jar", "server\\torvanel-runtime.jar", true},
      {"./server/a.jar", "server\\a.jar", true},
      {"server\\a.jar", "server\\a.jar", true},
      {"/server/a.jar", "server\\a.jar", true},
      {"desktop/app/x/y.js", "desktop\\app\\x\\y.js", true},
      {"desktop/other.js", "desktop\\other.js", false},
      {"VERSION", "VERSION", false},
      {"server/../VERSION", "VERSION", false},
      {"Server/a.jar", "Server\\a.jar", false},
      {"Update-package.json", "Update-package.json", false},
      {"runtime/bin/javaw.exe", "runtime\\bin\\javaw.exe", false},
      {"lib/rhino-1.9.1.jar", "lib\\rhino-1.9.1.jar", false},
      {"//server/x", "\\server\\x", false},
      {"../x", "!", false},
      {"server/../../x", "!", false},
      {"..", "!", false},
      {"C:/Windows/x", "!", false},
      {"\\\\\\host\\share\\x", "!", false},
      {"", "", false},
      {"./", "", false},
      {"/", "", false},
  };
  for (const Case& c : cases) {
    Result<std::string> path = safeRel(c.name);
    // '!' marks a refusal. Its message quotes the input as given, not the normalized path.
    if (c.path == "!") {
      ASSERT_FALSE(path.ok()) << c.name;
      EXPECT_EQ(path.error().message(), "unsicherer Pfad im Update: " + c.name);
      continue;
    }
    ASSERT_TRUE(path.ok()) << c.name;
    EXPECT_EQ(*path, c.path) << c.name;
    // '', './' and '/' normalize to an empty path, which safeRel accepts and allowedUpdatePath is
    // never asked about.
    if (!path->empty()) {
      EXPECT_EQ(allowedUpdatePath(*path), c.allowed) << c.name;
    }
  }
  EXPECT_TRUE(insideFolder("C:\\t\\staging\\server\\a", "C:\\t\\staging"));
  // The folder must be followed by a separator and '..' does not count as inside, so staging2 and
  // staging\\..\\x both fall outside.
  EXPECT_FALSE(insideFolder("C:\\t\\staging\\..\\x", "C:\\t\\staging"));
  EXPECT_FALSE(insideFolder("C:\\t\\staging2\\x", "C:\\t\\staging"));
  // 100 MiB per member (100 × 1,048,576 bytes) and 300 MiB for the whole package.
  EXPECT_EQ(kMemberSizeLimit, 104'857'600u);
  EXPECT_EQ(kPackageSizeLimit, 314'572'800u);
}

// Each file member names its own Windows file: a second member for the same file, under any
// spelling that Windows reads as the same name, refuses the package; so do streams and devices.
TEST(PackageRules, OneFilePerMember) {
  struct Case {
    std::vector<std::string> names;
    std::string refusal;  // empty: all admitted
  };
  // admit treats '/', '\\', './' and doubled slashes alike and ignores letter case, including ä
  // and Ä. It drops trailing dots and blanks in each segment, so x./a.jar meets x/a.jar, but it
  // does not fold ß to ss. Colons and device names are refused, even with an extension or as a
  // folder, while com10, console, nul_ and aux-1.txt are plain names. The message quotes the
  // spelling admitted first, then the new one.
  const Case cases[] = {
      {{"server/a.jar", "server/b.jar", "server/a.jar.bak", "desktop/app/a.jar"}, ""},
      {{"server/a.jar", "server/a.jar"}, "Updatepaket enthält dieselbe Datei zweimal: „server/a.jar“ und „server/a.jar“"},
      {{"server/a.jar", "server\\a.jar"},
       "Updatepaket enthält dieselbe Datei zweimal: „server/a.jar“ und „server\\a.jar“"},
      {{"server/a.jar", "./server//a.jar"},
       "Updatepaket enthält dieselbe Datei zweimal: „server/a.jar“ und „./server//a.jar“"},
      {{"server/lib/A.JAR", "server/LIB/a.jar"},
       "Updatepaket enthält dieselbe Datei zweimal: „server/lib/A.JAR“ und „server/LIB/a.jar“"},
      {{"server/a.jar", "server/a.jar."}, "Updatepaket enthält dieselbe Datei zweimal: „server/a.jar“ und „server/a.jar.“"},
      {{"server/a.jar", "server/a.jar . "},
       "Updatepaket enthält dieselbe Datei zweimal: „server/a.jar“ und „server/a.jar . “"},
      {{"server/x/a.jar", "server/x./a.jar"},
       "Updatepaket enthält dieselbe Datei zweimal: „server/x/a.jar“ und „server/x./a.jar“"},
      {{"server/\u00e4\u00f6\u00fc.txt", "server/\u00c4\u00d6\u00dc.txt"},
       "Updatepaket enthält dieselbe Datei zweimal: „server/\u00e4\u00f6\u00fc.txt“ und „server/\u00c4\u00d6\u00dc.txt“"},
      {{"server/\u00df.txt", "server/ss.txt", "server/\u0436.txt", "server/\u0416x.txt"}, ""},
      {{"server/a.jar:stream"}, "unsicherer Pfad im Update: server/a.jar:stream"},
      {{"server/x:/a.jar"}, "unsicherer Pfad im Update: server/x:/a.jar"},
      {{"server/NUL"}, "unsicherer Pfad im Update: server/NUL"},
      {{"server/nul.txt"}, "unsicherer Pfad im Update: server/nul.txt"},
      {{"server/com1 .log"}, "unsicherer Pfad im Update: server/com1 .log"},
      {{"server/LPT9/a.jar"}, "unsicherer Pfad im Update: server/LPT9/a.jar"},
      {{"desktop/app/CONOUT$"}, "unsicherer Pfad im Update: desktop/app/CONOUT$"},
      {{"server/com10", "server/console", "server/nul_", "server/aux-1.txt"}, ""},
  };
  // Each case starts with an empty PackageMembers and stops at the first refusal. safeRel must
  // accept every name, so a refusal here comes from admit.
  for (const Case& c : cases) {
    PackageMembers members;
    std::string refusal;
    for (const std::string& name : c.names) {
      Result<std::string> path = safeRel(name);
      ASSERT_TRUE(path.ok()) << name;
      const Status admitted = members.admit(name, *path);
      if (!admitted) {
        refusal = admitted.error().message();
        break;
      }
    }
    EXPECT_EQ(refusal, c.refusal) << c.names.front();
  }
}

TEST(PackageRules, UpdatePackageJson) {
  // Keys match without case and extra keys are ignored, as in the manifest.
  Result<PackageInfo> info = decodePackageInfo("{\n  \"Product\": \"Torvanel Development Tool\",\n  \"VERSION\": \"5.1.8\", \"x\": 1\n}\n");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->version, "5.1.8");
  EXPECT_TRUE(checkPackageProduct(*info).ok());
  // Unlike the manifest, text after the object is refused here. Each of these failures shares one
  // message prefix.
  for (const char* bad : {"{\"version\": 5}", "{} x", "[]", ""}) {
    Result<PackageInfo> refused = decodePackageInfo(bad);
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_TRUE(refused.error().message().starts_with("update-package.json ungültig: ")) << bad;
  }
  // A missing product decodes fine, but checkPackageProduct refuses it and names an empty product.
  // An empty product in the manifest passes checkManifest instead.
  Result<PackageInfo> noProduct = decodePackageInfo("{\"version\":\"5.1.8\"}");
  ASSERT_TRUE(noProduct.ok());
  const Status other = checkPackageProduct(*noProduct);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message(), "Updatepaket gehört zu einem anderen Produkt: ");
}

TEST(UpdaterArguments, ReadAnywhereFirstValueCounts) {
  struct Case {
    std::vector<std::string> args;
    std::string installDir, manifestUrl;
    bool restart, worker;
  };
  const std::string byDefault = "https://updates.example/update.json";
  // Options are found among other words and the first value wins (u1). The word after
  // --install-dir is taken even when it is --worker. A trailing option without a value is ignored.
  // The '--name=value' form and upper-case flags are not recognized.
  const Case cases[] = {
      {{}, "", byDefault, false, false},
      {{"x", "--restart", "--install-dir", "C:\\A B", "y", "--worker"}, "C:\\A B", byDefault, true, true},
      {{"--manifest-url", "u1", "--manifest-url", "u2", "--install-dir", "--worker"}, "--worker", "u1", false, true},
      {{"--worker", "--install-dir"}, "", byDefault, false, true},
      {{"--install-dir=C:\\x", "--RESTART"}, "", byDefault, false, false},
  };
  for (const Case& c : cases) {
    const Arguments read = readArguments(c.args, kHost);
    EXPECT_EQ(read.installDir, c.installDir);
    EXPECT_EQ(read.manifestUrl, c.manifestUrl);
    EXPECT_EQ(read.restart, c.restart);
    EXPECT_EQ(read.worker, c.worker);
  }
  // --restart is added only when asked for, and it comes last.
  EXPECT_EQ(workerArguments("C:\\Program Files\\T", "https://h/u", true),
            (std::vector<std::string>{"--worker", "--install-dir", "C:\\Program Files\\T", "--manifest-url",
                                      "https://h/u", "--restart"}));
  // Only the argument with blanks is quoted. Its trailing backslash is doubled before the closing
  // quote, so the parser does not read that quote as escaped.
  EXPECT_EQ(buildCommandLine(workerArguments("C:\\Program Files\\T\\", "https://h/u", false)),
            "--worker --install-dir \"C:\\Program Files\\T\\\\\" --manifest-url https://h/u");
  // The path and the folder compare without case, and a trailing backslash on the folder does not
  // matter.
  EXPECT_TRUE(runsFromInstallFolder("c:\\program files\\t\\TORVANELDEVELOPMENTTOOLUPDATER.EXE", "C:\\Program Files\\T\\"));
  EXPECT_FALSE(runsFromInstallFolder("C:\\Temp\\w\\TorvanelDevelopmentToolUpdater-worker.exe", "C:\\Program Files\\T"));
}

// Launch mode without rights asks for them for the running updater itself, with the launch
// arguments that Windows' parser gives back unchanged (the elevated instance starts elsewhere,
// so the install folder is already absolute).
TEST(UpdateCommandTest, ElevatedLaunchNamesTheRunningUpdaterWithItsArguments) {
  // The cases cover a blank in the folder, '&' in the URL, an empty folder that must survive as an
  // empty argument, and quotes and trailing backslashes in both values.
  const std::string installed = "C:\\Program Files\\Torvanel Development Tool\\TorvanelDevelopmentToolUpdater.exe";
  const struct {
    std::string installDir;
    std::string manifestUrl;
    bool restart;
    std::vector<std::string> args;
  } cases[] = {
      {"C:\\Program Files\\Torvanel Development Tool", "https://h/update.json", true,
       {"--install-dir", "C:\\Program Files\\Torvanel Development Tool", "--manifest-url", "https://h/update.json",
        "--restart"}},
      {"D:\\Tools mit Blank\\", "https://h/u?a=1&b=2", true,
       {"--install-dir", "D:\\Tools mit Blank\\", "--manifest-url", "https://h/u?a=1&b=2", "--restart"}},
      {"", "https://h/u", false, {"--install-dir", "", "--manifest-url", "https://h/u"}},
      {"C:\\\"odd\\\\", "https://h/u \"x\"", false,
       {"--install-dir", "C:\\\"odd\\\\", "--manifest-url", "https://h/u \"x\""}},
  };
  for (const auto& c : cases) {
    const ShellStart start = elevatedLaunch(installed, c.installDir, c.manifestUrl, c.restart);
    EXPECT_EQ(start.file, installed);
    // Rebuilds the full command line with the quoted file as its first word. Index 0 of the split
    // result is that program and is skipped.
    const std::string line = "\"" + start.file + "\" " + start.parameters;
    int count = 0;
    // CommandLineToArgvW allocates the array, which LocalFree releases once the arguments are
    // copied.
    wchar_t** argv = ::CommandLineToArgvW(wptr(line).get(), &count);
    ASSERT_NE(argv, nullptr);
    std::vector<std::string> read;
    for (int i = 1; i < count; ++i) read.push_back(fromWide(argv[i]));
    ::LocalFree(argv);
    EXPECT_EQ(read, c.args) << start.parameters;
    // What the elevated instance then reads: launch mode, the same folder, URL and restart.
    const Arguments back = readArguments(read, "updates.example");
    EXPECT_FALSE(back.worker);
    EXPECT_EQ(back.installDir, c.installDir);
    EXPECT_EQ(back.manifestUrl, c.manifestUrl);
    EXPECT_EQ(back.restart, c.restart);
  }
}

}  // namespace
}  // namespace torvanel::updater
