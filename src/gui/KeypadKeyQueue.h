#pragma once
// The keypad's keys on their way to the GUI thread. A click on a keypad key
// becomes the key-down, character and key-up messages a real keyboard would
// give; they wait here, in click order, until the GUI thread takes them at the
// start of its frames. One step per frame: a key-down (with its character) or a
// key-up, so the GUI library sees every key held for at least one frame and two
// quick clicks of one key are two presses, never merged into a repeat.
//
// Thread rule: Push may be called from any thread; TakeStep from the GUI thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

struct KeypadKeyMessage {
    enum class Kind { KeyDown, Char, KeyUp };
    Kind kind = Kind::KeyDown;
    int character = 0;  // the character code the keypad sent
    int scanCode = 0;   // keyboard scan code (set 1), 0 when the character has none
};

class KeypadKeyQueue {
public:
    // Queues the three messages of one key click.
    void Push(int character, int scanCode);
    // Hands the next step's messages to `deliver`, in order; false when empty.
    // `deliver` runs without the lock held.
    bool TakeStep(const std::function<void(const KeypadKeyMessage&)>& deliver);
    size_t Size() const;
    void Clear();

private:
    // Guards `messages`; held only to add or remove entries.
    mutable std::mutex lock;
    std::deque<KeypadKeyMessage> messages;
};
