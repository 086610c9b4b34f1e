/*
 * Checks that three bytes, a zero among them, become four Base64 characters.
 */
#include <gtest/gtest.h>
#include "platform/Base64.h"
TEST(Smoke, Base64) { EXPECT_EQ(platform::base64Encode(std::vector<uint8_t>{0, 1, 2}), "AAEC"); }
