// The DXF import's hand-over: the import thread writes the program while the
// GUI thread draws frames, asks for a cancel at any moment and takes the
// result in a later frame; or the presenter goes while the import runs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/PresenterFixture.h"
#include "core/Translation.h"
#include "parts/DxfImport.h"

namespace presenter_test {
namespace {

namespace fs = std::filesystem;

class ImportHandOver : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        fs::create_directories(Work());
        std::ofstream(Work() / "rings.dxf") << ConcentricCircles(300);
    }
    fs::path Work() const { return fs::path(scratch) / "programs"; }
    std::string Drawing() const { return (Work() / "rings.dxf").string(); }
};

TEST_F(ImportHandOver, ACancelAtAnyMomentEndsInOneOutcome) {
    // Cancel after this many frames of 1 ms; -1 never.
    for (const int cancelAfter : {0, 1, 3, 10, 30, -1}) {
        SCOPED_TRACE(cancelAfter);
        view.errors.clear();
        presenter->CloseProgram();
        ASSERT_TRUE(AwaitRebuild());
        fs::remove(Work() / "rings.nc");
        presenter->ImportDxf(Drawing(), 0, 0, 0, 0, 0);
        // An import that ended before its cancel came loads as usual.
        bool cancelled = false;
        for (int frame = 0; presenter->IsDxfImportRunning() || presenter->IsProgramLoadRunning(); ++frame) {
            ASSERT_LT(frame, 60000);
            if (frame == cancelAfter && presenter->IsDxfImportRunning()) {
                presenter->CancelDxfImport();
                cancelled = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            presenter->Update();
        }
        EXPECT_FALSE(fs::exists(Work() / "rings.nc.part"));
        if (cancelled) {
            EXPECT_EQ(view.errors, std::vector<std::string>{Translate("dxfCancelled")});
            EXPECT_EQ(presenter->GetProgramFileName(), "");
            EXPECT_FALSE(fs::exists(Work() / "rings.nc"));
        } else {
            EXPECT_TRUE(view.errors.empty());
            EXPECT_EQ(presenter->GetProgramFileName(), (Work() / "rings.nc").string());
        }
    }
}

TEST_F(ImportHandOver, ThePresenterGoingStopsTheImportFirst) {
    for (const int framesFirst : {0, 2, 20}) {
        SCOPED_TRACE(framesFirst);
        if (!presenter) {
            presenter = std::make_unique<RecordingPresenter>(*params, controller_test::FastTiming());
            presenter->SetView(&view);
        }
        presenter->ImportDxf(Drawing(), 0, 0, 0, 0, 0);
        for (int frame = 0; frame < framesFirst; ++frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            presenter->Update();
        }
        presenter.reset();
        EXPECT_FALSE(fs::exists(Work() / "rings.nc.part"));
    }
}

}  // namespace
}  // namespace presenter_test
