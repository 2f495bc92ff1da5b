/*
 * Checks encodeBase64 and decodeBase64 against known pairs and a round trip of all 256 byte
 * values. Decoding skips CR and LF anywhere; any other character outside the alphabet, a length
 * not a multiple of four, or misplaced or extra padding gives an empty optional.
 */
#include "common/core/base64.h"

#include <gtest/gtest.h>

namespace torvanel {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(encodeBase64(bytes), text);
    EXPECT_EQ(decodeBase64(text), bytes) << text;
  }
}

TEST(Base64Test, RoundTripsEveryByteValue) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  EXPECT_EQ(decodeBase64(encodeBase64(bytes)), bytes);
}

TEST(Base64Test, SkipsCarriageReturnsAndLineFeedsAnywhere) {
  for (const char* text : {"Zm9v\nYmFy\n", "\r\nZm9vYmFy", "Zm\r9vY\nm\r\nFy", "Zm9vYmE\r\n="}) {
    // A line break may even split data from padding, as in the last case, which gives five bytes.
    EXPECT_EQ(decodeBase64(text), text == std::string("Zm9vYmE\r\n=") ? "fooba" : "foobar") << text;
  }
  EXPECT_EQ(decodeBase64("\r\n\r\n"), "");
}

TEST(Base64Test, RefusesOtherCharactersAndWrongPadding) {
  for (const char* text : {
           "Zm9", "Zm9vY", "Zg=", "Zg", "Zg===", "Z===", "====", "=Zg=", "Zg==Zg==", "Zg=a",
           "Zm9v YmFy", "Zm9v\tYmFy", "Zm9v-mFy", "Zm9v_mFy", "Zm9v@mFy",
       }) {
    EXPECT_FALSE(decodeBase64(text).has_value()) << text;
  }
  // The explicit length keeps the embedded NUL, which a C string would cut off.
  EXPECT_FALSE(decodeBase64(std::string("Zm9v\0mFy", 8)).has_value());
}

}  // namespace
}  // namespace torvanel
