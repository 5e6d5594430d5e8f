#pragma once
// Golden files: text formats are compared byte for byte with a file under
// tests/data. With ZU_UPDATE_GOLDEN set the file is rewritten instead; read
// the diff before committing it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/FileText.h"

namespace golden {

// The first 40 lines where two texts differ, for a readable failure.
inline std::string FirstDifferences(const std::string& expected, const std::string& actual) {
    std::istringstream e(expected);
    std::istringstream a(actual);
    std::string out;
    int shown = 0;
    for (int line = 1; shown < 40; ++line) {
        std::string le;
        std::string la;
        const bool moreE = static_cast<bool>(std::getline(e, le));
        const bool moreA = static_cast<bool>(std::getline(a, la));
        if (!moreE && !moreA) {
            break;
        }
        if (le != la || moreE != moreA) {
            out += "line " + std::to_string(line) + ":\n  - " + (moreE ? le : "<none>") + "\n  + " +
                   (moreA ? la : "<none>") + "\n";
            ++shown;
        }
    }
    return out;
}

inline bool Updating() { return std::getenv("ZU_UPDATE_GOLDEN") != nullptr; }

// Compares actual with the golden file, or rewrites the file when updating.
inline void ExpectMatches(const std::filesystem::path& path, const std::string& actual) {
    if (Updating()) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    const std::string expected = ReadFileText(path);
    ASSERT_FALSE(expected.empty()) << "missing golden file " << path;
    EXPECT_TRUE(expected == actual) << path << "\n" << FirstDifferences(expected, actual);
}

}  // namespace golden
