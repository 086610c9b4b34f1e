/*
 * Sets up the main thread before GoogleTest starts and runs the tests.
 */
#include <gtest/gtest.h>

#include "platform/AppContainer.h"
#include "platform/Dispatch.h"

int main(int argc, char** argv) {
    platform::initMainThread();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
