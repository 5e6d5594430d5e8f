#pragma once
// A generic main view on a presenter whose machine commands are recorded as
// text instead of sent, so a test sees which call an operator action made.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/PresenterFixture.h"
#include "app/view/ZuCncView.h"

namespace view_test {

class CommandPresenter : public presenter_test::PanelPresenter {
public:
    using PanelPresenter::PanelPresenter;

    void CmdReset() override { Record("CmdReset"); }
    void CmdSetProgramZero(AxisMask mask, bool set) override {
        Record("CmdSetProgramZero " + std::to_string(mask) + " " + std::to_string(set));
    }
    void LoadProgram(const std::string& path, int32_t flag) override {
        Record("LoadProgram " + path + " " + std::to_string(flag));
    }
    void ImportDxf(const std::string& path, int32_t units, int32_t, int32_t, float, float) override {
        Record("ImportDxf " + path + " " + std::to_string(units));
    }
    bool CmdJogAxes(int32_t selector, const float f[6]) override {
        char text[96];
        std::snprintf(text, sizeof text, "CmdJogAxes %d %.2f %.2f", selector, f[0] + 0.0f, f[1] + 0.0f);  // no "-0.00"
        Record(text);
        return true;
    }
    bool CmdJogOff(int32_t axis) override {
        Record("CmdJogOff " + std::to_string(axis));
        return jogOffSucceeds;
    }
    bool IsConnected() override { return connected; }
    void RefreshDisplay() override { Record("RefreshDisplay"); }
    PartList* GetProcessedPartList() override { return parts != nullptr ? parts : PanelPresenter::GetProcessedPartList(); }

    bool jogOffSucceeds = true;
    bool connected = false;
    PartList* parts = nullptr;  // shown in place of the program's, when set
};

// The view's two abstract operations belong to the plasma view.
class TestView : public ZuCncView {
public:
    using ZuCncView::ZuCncView;
    void OpenHelp() override {}
    void ShowHelp() override {}
};

class ViewTest : public presenter_test::PresenterTestOf<CommandPresenter> {
protected:
    void SetUp() override {
        PresenterTestOf<CommandPresenter>::SetUp();
        mainView = std::make_unique<TestView>(presenter.get());
        presenter->calls.clear();
    }
    void TearDown() override {
        mainView.reset();
        PresenterTestOf<CommandPresenter>::TearDown();
    }

    std::vector<std::string> TakeCalls() {
        std::vector<std::string> calls;
        calls.swap(presenter->calls);
        return calls;
    }

    std::unique_ptr<TestView> mainView;
};

}  // namespace view_test
