#include <gtest/gtest.h>

#include "setup/install/payload.h"

namespace torvanel::setup {
namespace {

// Linked into a test program that carries no payload, as a setup built without one would be.
TEST(EmbeddedPayloadTest, MissingResourceIsAGermanError) {
  const Result<std::span<const std::uint8_t>> payload = embeddedPayload();
  ASSERT_FALSE(payload.ok());
  EXPECT_EQ(payload.error().message().rfind("Das Installationspaket fehlt in der Setup-Datei: ", 0), 0u)
      << payload.error().message();
  // The system's own reason follows; which code it gives differs between Windows and Wine.
  EXPECT_NE(payload.error().systemCode(), 0u);
}

}  // namespace
}  // namespace torvanel::setup
