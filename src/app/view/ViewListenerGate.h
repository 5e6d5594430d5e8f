#pragma once
// The door between the presenter's change listener and the view's scene. The
// presenter keeps its listeners for its whole life and calls them from the
// controller's poll thread too, so a listener that pointed at the view
// directly could run after the view is gone. The listener holds this gate
// instead; the view closes it first thing in its destructor, and Close waits
// for a call in progress, so no call reaches the scene after Close returns.
//
// Thread rule: Forward on any thread, Close on the view's (GUI) thread. The
// lock is held only for the store of the rebuild request.

#include <cstdint>
#include <mutex>

class GLCncScene;

class ViewListenerGate {
public:
    explicit ViewListenerGate(GLCncScene* scene) : scene(scene) {}

    // Passes the change code to the scene's rebuild request while open;
    // false once closed.
    bool Forward(int32_t code);
    void Close();

private:
    // Held while a change is handed on and while the gate closes.
    std::mutex lock;
    GLCncScene* scene;  // null once closed
};
