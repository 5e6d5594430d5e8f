/*
 * Passes change codes to the scene under the same lock that Close takes before dropping the scene
 * pointer.
 */
#include "app/view/ViewListenerGate.h"

#include "render/GLCncScene.h"

bool ViewListenerGate::Forward(int32_t code) {
    std::lock_guard<std::mutex> guard(lock);
    if (scene == nullptr) {
        return false;
    }
    scene->RequestRebuild(code);
    return true;
}

void ViewListenerGate::Close() {
    std::lock_guard<std::mutex> guard(lock);
    scene = nullptr;
}
