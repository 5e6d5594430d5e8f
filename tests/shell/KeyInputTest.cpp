/*
 * Checks how three button flags combine into one mask: the second alone gives 2, all three 7.
 */
#include "shell/KeyInput.h"

#include <gtest/gtest.h>

namespace {

TEST(KeyInputTest, MouseMaskPutsMiddleBeforeRight) {
    EXPECT_EQ(MouseButtonMask(true, false, true), 5);
    EXPECT_EQ(MouseButtonMask(false, true, false), 2);
    EXPECT_EQ(MouseButtonMask(false, false, false), 0);
    EXPECT_EQ(MouseButtonMask(true, true, true), 7);
}

}  // namespace
