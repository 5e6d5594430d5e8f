/*
 * Requested arms a fresh retry count, and ResendDue disarms it at the first poll that sees a match
 * or ten repeats already sent.
 */
#include "app/view/rirovo/ServoSwitch.h"

void ServoSwitch::Requested(bool on, uint64_t nowMs) {
    pending = true;
    requested = on;
    retries = 0;
    lastSendMs = nowMs;
}

bool ServoSwitch::ResendDue(bool boardOn, uint64_t nowMs) {
    if (!pending)
        return false;
    if (boardOn == requested || retries >= kMaxRetries) {
        pending = false;
        return false;
    }
    if (nowMs < lastSendMs + kRetryIntervalMs)
        return false;
    ++retries;
    lastSendMs = nowMs;
    return true;
}
