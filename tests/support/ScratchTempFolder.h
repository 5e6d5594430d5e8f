#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A fixture whose program temporary folder (ZU_TEMP_DIR) is a fresh scratch
// folder, removed afterwards. Death-test children re-run the test binary and
// find their parent's scratch folder through ZU_TEST_SCRATCH, so parent and
// child look at the same files.
class ScratchTempFolderTest : public testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = getenv("ZU_TEST_SCRATCH")) {
            scratch = inherited;
        } else {
            std::string pattern = std::filesystem::temp_directory_path().string() + "/zu-test-XXXXXX";
            ASSERT_NE(mkdtemp(pattern.data()), nullptr);
            scratch = pattern;
            setenv("ZU_TEST_SCRATCH", scratch.c_str(), 1);
        }
        folder = scratch + "/ZuRirovo";
        setenv("ZU_TEMP_DIR", folder.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ZU_TEMP_DIR");
        unsetenv("ZU_TEST_SCRATCH");
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    std::string scratch;  // removed after the test
    std::string folder;   // the program's temporary folder inside it
};
