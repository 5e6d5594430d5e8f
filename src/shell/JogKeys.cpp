#include "shell/JogKeys.h"

#include <algorithm>
#include <cstdio>

#include "platform/DebugOutput.h"

namespace {

const JogKey* FindJogKey(AppKey key) {
    for (const JogKey& row : kJogKeyTable) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

// A plain line goes out as it is: it is no format.
void Trace(const char* text) { platform::DebugOutput(text); }

template <typename... Args>
void Trace(const char* format, Args... args) {
    char line[96];
    std::snprintf(line, sizeof line, format, args...);
    platform::DebugOutput(line);
}

}  // namespace

void JogKeys::ClearAxes() {
    direction_.fill(std::nullopt);
    unconfirmed_.fill(std::nullopt);
}

void JogKeys::OnKeyPressed(AppKey key, bool modifier, bool fast) {
    const JogKey* row = FindJogKey(key);
    Trace("Pressed %d, %d, %d\n", static_cast<int>(key), modifier ? 1 : 0, fast ? 1 : 0);
    if (row == nullptr) {
        if (key == AppKey::Escape || key == AppKey::Space) {
            target_.Reset();
            ClearAxes();
            mode_ = JogMode::None;
        }
        return;
    }
    const JogDirection direction = row->direction;
    if (mode_ == JogMode::None && modifier) {
        // A refused program jog still counts as one, so the key's release
        // sends the stop anyway.
        target_.StartProgramJog(direction == JogDirection::Minus);
        mode_ = JogMode::ProgramJog;
        ClearAxes();
        return;
    }
    if ((mode_ == JogMode::None || mode_ == JogMode::AxisJog) && !modifier) {
        if (target_.StartJog(row->axis, direction, fast)) {
            mode_ = JogMode::AxisJog;
            direction_[row->axis] = direction;
            unconfirmed_[row->axis] = std::nullopt;
        } else if (!direction_[row->axis]) {
            // The board may have taken a start that was not confirmed: the
            // release still sends the stop.
            unconfirmed_[row->axis] = direction;
        }
    }
}

void JogKeys::StopAll() {
    for (int axis = 0; axis < kJogAxisCount; ++axis) {
        const std::optional<JogDirection> held = direction_[axis] ? direction_[axis] : unconfirmed_[axis];
        if (held) {
            target_.StopJog(axis, *held);
        }
    }
    if (mode_ == JogMode::ProgramJog) {
        target_.StopProgramJog();
    }
    ClearAxes();
    mode_ = JogMode::None;
}

void JogKeys::OnKeyReleased(AppKey key, bool modifier, bool fast) {
    Trace("Released %d %d %d, jmode %d\n", static_cast<int>(key), modifier ? 1 : 0, fast ? 1 : 0,
          static_cast<int>(mode_));
    if (const JogKey* row = FindJogKey(key)) {
        if (mode_ == JogMode::AxisJog && direction_[row->axis] == row->direction) {
            if (target_.StopJog(row->axis, row->direction)) {
                direction_[row->axis] = std::nullopt;
                if (std::all_of(direction_.begin(), direction_.end(),
                                [](const std::optional<JogDirection>& d) { return !d; })) {
                    mode_ = JogMode::None;
                }
            }
        } else if (mode_ == JogMode::ProgramJog) {
            target_.StopProgramJog();
            mode_ = JogMode::None;
        } else if (unconfirmed_[row->axis] == row->direction) {
            target_.StopJog(row->axis, row->direction);
            unconfirmed_[row->axis] = std::nullopt;
        }
        // The release of an axis's other key (both held, the axis running the
        // way of the one still down) leaves the record as it is, so the
        // release of the last key still stops the axis.
    }
    Trace("Exit Released\n");
}
