#pragma once
// The servo switch's follow-up: after the operator switched the servos, the
// request is sent again every 200 ms until the board reports the new state, at
// most a bounded number of times. It is polled once per drawn frame and never
// sleeps, so the GUI keeps drawing while the board catches up; a board that
// never follows (a fault on it) ends the retries, and the switch then shows the
// board's real state. No GUI here.

#include <cstdint>

class ServoSwitch {
public:
    static constexpr uint64_t kRetryIntervalMs = 200;
    static constexpr int kMaxRetries = 10;  // 2 s of retries

    // The operator asked for `on` at steady-clock time nowMs (the first request
    // is sent by the caller).
    void Requested(bool on, uint64_t nowMs);
    // Once per frame with the board's servo state; true when the request is to
    // be sent again now (`RequestedState` says which).
    bool ResendDue(bool boardOn, uint64_t nowMs);

    bool Pending() const { return pending; }
    bool RequestedState() const { return requested; }

private:
    bool pending = false;
    bool requested = false;
    int retries = 0;
    uint64_t lastSendMs = 0;
};
