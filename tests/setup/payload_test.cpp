#include <gtest/gtest.h>

#include <string>

#include "setup/install/payload.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::setup {
namespace {

// This test program carries payload.zip the way setup does (torvanel_embed_payload).
TEST(EmbeddedPayloadTest, HoldsExactlyTheBuiltArchive) {
  const Result<std::span<const std::uint8_t>> payload = embeddedPayload();
  ASSERT_TRUE(payload.ok()) << payload.error().message();
  const std::string built = testing::readFile(TORVANEL_TEST_PAYLOAD_ZIP);
  ASSERT_FALSE(built.empty());
  ASSERT_EQ(payload->size(), built.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(payload->data()), payload->size()), built);
}

}  // namespace
}  // namespace torvanel::setup
