/*
 * Tests chooseTemurinAsset, which parses an Adoptium asset-list body and returns the first array
 * element whose binary.package has a non-empty checksum and a link. element() builds one array
 * element around a given package JSON and release_name. A body with no such element yields one
 * fixed message. A wrongly typed field or unparsable text yields a different message that names
 * the field, the element index or the parse failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "setup/install/adoptium_asset.h"

namespace torvanel::setup {
namespace {

// The release name is inserted as raw JSON, so callers can pass null or a number instead of the
// default quoted string.
std::string element(const std::string& package, const std::string& release = "\"jdk-21.0.5+11\"") {
  return R"({"binary":{"image_type":"jre","package":)" + package + R"(},"release_name":)" + release + "}";
}

// All five fields are copied from the chosen element, and size is read as an integer.
TEST(AdoptiumAssetTest, DecodesTheFirstCompleteElement) {
  const std::string full = element(
      R"({"checksum":"abc123","link":"https://example.invalid/jre.zip","name":"jre.zip","size":46612345,"signature_link":"x"})");
  Result<AdoptiumAsset> asset = chooseTemurinAsset("[" + full + "]");
  ASSERT_TRUE(asset) << asset.error().message();
  EXPECT_EQ(asset->checksum, "abc123");
  EXPECT_EQ(asset->link, "https://example.invalid/jre.zip");
  EXPECT_EQ(asset->name, "jre.zip");
  EXPECT_EQ(asset->size, 46612345);
  EXPECT_EQ(asset->releaseName, "jdk-21.0.5+11");
}

TEST(AdoptiumAssetTest, ChoosesOrFindsNone) {
  // This element has null name, size and release_name and is still chosen, so those three fields
  // may be null.
  const std::string second = element(R"({"checksum":"22","link":"https://two","name":null,"size":null})", "null");
  const struct {
    const char* what;
    std::string body;
    std::string link;  // empty: no runtime found
  } cases[] = {
      {"empty array", "[]", ""},
      {"null", "null", ""},
      {"null after blanks", " \r\n null", ""},
      {"first lacks a checksum", "[" + element(R"({"link":"https://one"})") + "," + second + "]", "https://two"},
      {"first has an empty checksum", "[" + element(R"({"checksum":"","link":"https://one"})") + "," + second + "]",
       "https://two"},
      {"first lacks the link", "[" + element(R"({"checksum":"11","link":null})") + "," + second + "]", "https://two"},
      {"null element, element without binary or package",
       "[null,{},{\"binary\":null},{\"binary\":{\"package\":null}}," + second + "]", "https://two"},
      {"none complete", "[" + element(R"({"checksum":"11"})") + "," + element(R"({"link":"x"})") + "]", ""},
      {"only the first value is read", "[" + second + "] trailing {bytes", "https://two"},
      {"the second value is never read", "[] [" + second + "]", ""},
      {"size at the 64-bit limit", "[" + element(R"({"checksum":"1","link":"l","size":9223372036854775807})") + "]", "l"},
      {"negative size", "[" + element(R"({"checksum":"1","link":"l","size":-1})") + "]", "l"},
  };
  // The cases show that an empty checksum counts as missing, that null or incomplete elements are
  // skipped, that only the first JSON value in the body is read, and that sizes anywhere in the
  // signed 64-bit range, including -1, are accepted.
  for (const auto& c : cases) {
    Result<AdoptiumAsset> asset = chooseTemurinAsset(c.body);
    if (c.link.empty()) {
      ASSERT_FALSE(asset) << c.what;
      EXPECT_EQ(asset.error().message(), "Adoptium API lieferte keine passende Windows-x64-JRE-21-Runtime") << c.what;
    } else {
      ASSERT_TRUE(asset) << c.what << ": " << asset.error().message();
      EXPECT_EQ(asset->link, c.link) << c.what;
    }
  }
}

// "a bad element after a good one" fails with [1], so every element is type-checked, not only
// those up to the first match. Each message must mention the field, the index or the kind of
// failure.
TEST(AdoptiumAssetTest, WrongTypesAndBrokenJsonFailTheDecoding) {
  const std::string good = element(R"({"checksum":"1","link":"l"})");
  const struct {
    const char* what;
    std::string body;
    const char* mentions;
  } cases[] = {
      {"checksum is a number", "[" + element(R"({"checksum":5,"link":"l"})") + "]", "checksum"},
      {"link is an array", "[" + element(R"({"checksum":"1","link":["l"]})") + "]", "link"},
      {"name is true", "[" + element(R"({"checksum":"1","link":"l","name":true})") + "]", "name"},
      {"size is a string", "[" + element(R"({"checksum":"1","link":"l","size":"12"})") + "]", "size"},
      {"size has a fraction", "[" + element(R"({"checksum":"1","link":"l","size":1.5})") + "]", "size"},
      {"size past 64 bits", "[" + element(R"({"checksum":"1","link":"l","size":9223372036854775808})") + "]", "size"},
      {"release_name is a number", "[" + element(R"({"checksum":"1","link":"l"})", "21") + "]", "release_name"},
      {"package is a string", "[" + element(R"("p")") + "]", "package"},
      {"binary is a number", R"([{"binary":1}])", "binary"},
      {"element is a string", R"(["x"])", "[0]"},
      {"a bad element after a good one", "[" + good + "," + element(R"({"checksum":7})") + "]", "[1]"},
      {"an object, not an array", "{}", "object"},
      {"a string, not an array", "\"[]\"", "string"},
      {"empty body", "", "parse"},
      {"unfinished", "[{\"binary\":", "parse"},
      {"not JSON", "<html>", "parse"},
  };
  for (const auto& c : cases) {
    Result<AdoptiumAsset> asset = chooseTemurinAsset(c.body);
    ASSERT_FALSE(asset) << c.what;
    EXPECT_NE(asset.error().message().find(c.mentions), std::string::npos) << c.what << ": " << asset.error().message();
    // A decoding failure must never be reported as "no matching runtime".
    EXPECT_NE(asset.error().message(), "Adoptium API lieferte keine passende Windows-x64-JRE-21-Runtime") << c.what;
  }
}

}  // namespace
}  // namespace torvanel::setup
