/*
 * Stores key messages under a mutex and releases them in steps, so one click takes two TakeStep
 * calls: KeyDown with Char, then KeyUp.
 */
#include "gui/KeypadKeyQueue.h"

#include <vector>

void KeypadKeyQueue::Push(int character, int scanCode) {
    using Kind = KeypadKeyMessage::Kind;
    // One lock spans all three pushes, so clicks sent from two threads cannot mix their messages.
    std::lock_guard<std::mutex> guard(lock);
    messages.push_back({Kind::KeyDown, character, scanCode});
    messages.push_back({Kind::Char, character, scanCode});
    messages.push_back({Kind::KeyUp, character, scanCode});
}

bool KeypadKeyQueue::TakeStep(const std::function<void(const KeypadKeyMessage&)>& deliver) {
    std::vector<KeypadKeyMessage> step;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (messages.empty()) {
            return false;
        }
        step.push_back(messages.front());
        messages.pop_front();
        if (step.front().kind == KeypadKeyMessage::Kind::KeyDown && !messages.empty() &&
            messages.front().kind == KeypadKeyMessage::Kind::Char) {
            step.push_back(messages.front());
            messages.pop_front();
        }
    }
    // Works on a local copy after the lock is released, so `deliver` may call Push without
    // deadlocking on the non-recursive mutex.
    for (const KeypadKeyMessage& message : step) {
        deliver(message);
    }
    return true;
}

size_t KeypadKeyQueue::Size() const {
    std::lock_guard<std::mutex> guard(lock);
    return messages.size();
}

void KeypadKeyQueue::Clear() {
    std::lock_guard<std::mutex> guard(lock);
    messages.clear();
}
