/*
 * Checks that empty framebuffers and unusable spans give a fallback scale: 1 for the aspect ratio,
 * the second argument for the pixel size.
 */
#include "shell/ViewScale.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ViewScaleTest, AnEmptyFramebufferKeepsFiniteScales) {
    EXPECT_FLOAT_EQ(AspectRatio(1300, 768), 1300.0f / 768.0f);
    EXPECT_FLOAT_EQ(AspectRatio(1300, 0), 1.0f);
    EXPECT_FLOAT_EQ(AspectRatio(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(AspectRatio(0, 768), 1.0f);

    EXPECT_FLOAT_EQ(PixelSizeFromSpan(4.0f, 0.5f), 0.25f);
    // 1e-45f is above zero, but its reciprocal overflows to infinity, so testing span > 0 is not
    // enough.
    for (float span : {0.0f, -3.0f, kNaN, kInf, 1e-45f}) {
        SCOPED_TRACE(span);
        EXPECT_FLOAT_EQ(PixelSizeFromSpan(span, 0.5f), 0.5f);
    }
}

}  // namespace
