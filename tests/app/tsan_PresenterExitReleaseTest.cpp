// The program leaving with a large program loaded: its program and drawing
// are freed on a thread of their own while the presenter goes on the
// window's thread; the two share nothing but the pools they give back to.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

using ProgramExitRelease = CommandTest;

TEST_F(ProgramExitRelease, ThePresenterGoesWhileItsProgramIsFreedBesideIt) {
    // Squares side by side, each cut with the torch on: enough of them that
    // the freeing still runs while the presenter goes.
    std::string text = "G21 G90\n";
    for (int i = 0; i < 2000; ++i) {
        const std::string x = std::to_string((i % 50) * 30), x2 = std::to_string((i % 50) * 30 + 20);
        const std::string y = std::to_string((i / 50) * 30), y2 = std::to_string((i / 50) * 30 + 20);
        text += "G00 X" + x + " Y" + y + "\nM3\nG01 X" + x2 + " Y" + y + "\nG01 X" + x2 + " Y" + y2 + "\nG01 X" + x +
                " Y" + y2 + "\nG01 X" + x + " Y" + y + "\nM5\n";
    }
    const fs::path file = fs::path(scratch) / "squares.nc";
    std::ofstream(file) << text << "M30\n";
    ASSERT_TRUE(LoadAndAwait(file.string()));
    ASSERT_EQ(presenter->Controller().Program().processed.children.size(), 2000u);

    presenter->EndForExit();
    std::future<double> released = presenter->ReleaseProgramForExit();
    presenter.reset();
    ASSERT_TRUE(released.valid());
    EXPECT_GE(released.get(), 0.0);
}

}  // namespace
}  // namespace presenter_test
