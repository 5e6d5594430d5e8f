#pragma once
// The dimension labels' font comes through fontconfig, whose caches live
// until the process ends; they are freed at the end of a test run so that
// the leak check sees only our own memory. Included once per test program.

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace wizard_test {

class FontCaches : public testing::Environment {
public:
    void TearDown() override {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

inline testing::Environment* const kFontCaches = testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace wizard_test
