// The change listener runs on the controller's poll thread while the GUI
// thread may be destroying the view: once the gate is closed, no call may
// touch the scene, and closing waits for a call in progress.
#include "app/view/ViewListenerGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "render/GLCncScene.h"

namespace {

TEST(ViewListenerGateTsan, NoCallReachesTheSceneAfterTheGateIsClosed) {
    for (int round = 0; round < 20; ++round) {
        auto scene = std::make_unique<GLCncScene>();
        auto gate = std::make_shared<ViewListenerGate>(scene.get());
        std::atomic<bool> running{true};
        std::atomic<int> forwarded{0};
        std::thread poll([&, gate] {
            while (running.load()) {
                if (gate->Forward(1)) {
                    forwarded.fetch_add(1);
                }
            }
        });
        while (forwarded.load() == 0) {
            std::this_thread::yield();
        }
        gate->Close();
        const int atClose = forwarded.load();
        scene.reset();  // the view's destructor goes on after closing
        std::this_thread::yield();
        EXPECT_LE(forwarded.load(), atClose + 1);  // at most the call counted after its forward
        EXPECT_FALSE(gate->Forward(0));
        running.store(false);
        poll.join();
    }
}

}  // namespace
