// The program leaving with a program loaded: once the work beside the window
// has ended and the board is stopped, the loaded program and its drawing are
// taken out of the presenter and freed on a thread of their own, while the
// window closes; the presenter keeps an empty program and goes after them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "app/PresenterFixture.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

using ProgramExit = CommandTest;

// Squares side by side, each cut with the torch on.
std::string Squares(int count) {
    std::string text = "G21 G90\n";
    for (int i = 0; i < count; ++i) {
        const std::string x = std::to_string(i * 30), x2 = std::to_string(i * 30 + 20);
        text += "G00 X" + x + " Y0\nM3\nG01 X" + x2 + " Y0\nG01 X" + x2 + " Y20\nG01 X" + x + " Y20\nG01 X" + x +
                " Y0\nM5\n";
    }
    return text + "M30\n";
}

TEST_F(ProgramExit, TheLoadedProgramAndItsDrawingAreFreedApartAndAnEmptyProgramStays) {
    const fs::path file = fs::path(scratch) / "squares.nc";
    std::ofstream(file) << Squares(40);
    ASSERT_TRUE(LoadAndAwait(file.string()));
    const CncProgram& program = presenter->Controller().Program();
    ASSERT_FALSE(program.document.empty());
    ASSERT_EQ(program.processed.children.size(), 40u);
    ASSERT_FALSE(program.processed.cutPath.empty());
    ASSERT_FALSE(program.segmentIndex->Query(10, 0).empty());
    ASSERT_FALSE(presenter->GetContours().empty());

    presenter->EndForExit();
    std::future<double> released = presenter->ReleaseProgramForExit();
    // Nothing of the program is left to the presenter's own destruction.
    EXPECT_TRUE(program.document.empty());
    EXPECT_TRUE(program.processed.children.empty());
    EXPECT_TRUE(program.processed.cutPath.empty());
    EXPECT_TRUE(program.segmentIndex->Query(10, 0).empty());
    EXPECT_TRUE(presenter->GetContours().empty());
    // The board was stopped and left at rest before anything was freed.
    const boardsim::BoardSnapshot board = simulator->Snapshot();
    EXPECT_TRUE(board.idle);
    EXPECT_FALSE(board.torchOn);
    EXPECT_EQ(board.queued, 0u);
    // The presenter goes while its program is freed, as the window does.
    presenter.reset();
    ASSERT_TRUE(released.valid());
    EXPECT_GE(released.get(), 0.0);
}

// With no program loaded there is still a freeing to wait for, and it ends.
TEST_F(ProgramExit, AnEmptyProgramIsReleasedAsWell) {
    presenter->EndForExit();
    std::future<double> released = presenter->ReleaseProgramForExit();
    ASSERT_TRUE(released.valid());
    EXPECT_GE(released.get(), 0.0);
    EXPECT_TRUE(presenter->GetContours().empty());
}

}  // namespace
}  // namespace presenter_test
