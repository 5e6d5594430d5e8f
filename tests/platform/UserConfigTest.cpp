/*
 * Checks how settings are read from a file of key=value lines, where that file is looked for, and
 * that the language set in the environment goes before the one in the file. The environment is
 * changed only for the length of a test or block, and the file tests write to a scratch folder, so
 * the user's own settings are not touched.
 */
#include "platform/UserConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "PlatformTestSupport.h"

namespace {

TEST(UserConfig, ReadsKeyValueLines) {
    ScratchFolder scratch;
    const std::string path = scratch.path + "/ZuRirovo.conf";
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // first read.
    std::ofstream(path) << "# settings\n"
                           "  Language = pt \n"
                           "Other=1\n"
                           "no equals sign\n"
                           "Empty=\n"
                           "Language=en\r\n";
    // The carriage return before the line end is dropped as well, or the value would be "en\r".
    EXPECT_EQ(platform::ReadConfigValue(path, "Language"), "en");  // last one wins
    EXPECT_EQ(platform::ReadConfigValue(path, "Other"), "1");
    // A key without a value gives an empty string, while a key that is not there gives nullopt.
    EXPECT_EQ(platform::ReadConfigValue(path, "Empty"), "");
    EXPECT_EQ(platform::ReadConfigValue(path, "language"), std::nullopt);  // keys are case-sensitive
    EXPECT_EQ(platform::ReadConfigValue(scratch.path + "/missing.conf", "Language"), std::nullopt);
}

TEST(UserConfig, LanguageFromEnvironmentThenFile) {
    ScratchFolder scratch;
    ScopedEnv xdg("XDG_CONFIG_HOME", scratch.path.c_str());
    ASSERT_EQ(platform::UserConfigPath(), scratch.path + "/ZuRirovo/ZuRirovo.conf");
    {
        ScopedEnv language(platform::kLanguageVariable, nullptr);
        EXPECT_EQ(platform::LanguageValue(), "");  // no file yet
        ASSERT_EQ(mkdir((scratch.path + "/ZuRirovo").c_str(), 0700), 0);
        std::ofstream(platform::UserConfigPath()) << "Language=en\n";
        EXPECT_EQ(platform::LanguageValue(), "en");
    }
    {
        // The file written above still says en, so pt can only come from the environment.
        ScopedEnv language(platform::kLanguageVariable, "pt");
        EXPECT_EQ(platform::LanguageValue(), "pt");
    }
}

TEST(UserConfig, PathFallsBackToHome) {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/operator");
    EXPECT_EQ(platform::UserConfigPath(), "/home/operator/.config/ZuRirovo/ZuRirovo.conf");
}

}  // namespace
