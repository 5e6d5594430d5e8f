#pragma once
// Gives the table scene what it draws (the program's contours, the tool, the
// stop position) from the presenter's contract, so the scene needs no
// presenter of its own.
//
// Thread rule: GUI thread, while the scene draws.

#include "app/presenter/ZuMainContract.h"
#include "render/SceneSources.h"

class ScenePresenterBridge : public ScenePresenter {
public:
    explicit ScenePresenterBridge(ZuMainContract::Presenter& presenter) : presenter(presenter) {}

    const ContourList& GetContours() override { return presenter.GetContours(); }
    Position GetToolPosition() override { return presenter.GetToolPosition(); }
    int32_t GetMotionState() override { return presenter.GetMotionState(); }
    bool IsTorchOn() override { return presenter.IsTorchOn(); }
    bool FindNearestPoint(const Point& point, Point& result, float radius) override {
        return presenter.FindNearestPoint(point, result, radius);
    }
    int32_t GetStopPositionState() override { return presenter.GetStopPositionState(); }
    Position GetStopPosition() override { return presenter.GetStopPosition(); }

private:
    ZuMainContract::Presenter& presenter;
};
