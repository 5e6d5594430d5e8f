// The bounds of the moves the program starts. A move is checked whole before
// its first command is sent: the table's edges hold X and Y between 0 and the
// table size, and with soft limits on every axis that has limits stays inside
// them. A board that takes a target off the table drives the gantry into its
// frame. A jog has no target: the poll stops it before it can reach an edge,
// and one that would reach it at once is not started.

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

#include "core/Log.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"

namespace {

// Rounding of positions read back from the board never refuses a move.
constexpr float kBoundsToleranceMm = 0.001f;
// From the poll's look at a jogging axis until the board has taken the stop
// it sends: the rest of the turn, the next turn's wait and the exchange, with
// room for a turn that runs late.
constexpr float kJogStopLeadS = 0.1f;

}  // namespace

std::pair<float, float> MotionController::AxisLimits(int axis) const {
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();
    if (axis < 2) {
        const Point table = params_.TableSize.Get();
        low = 0.0f;
        high = axis == 0 ? table.x : table.y;
    }
    const AxisParameters& a = params_.Axes[static_cast<size_t>(axis)];
    if (params_.SoftLimitsOn.Get() && a.SoftMin.Get() < a.SoftMax.Get()) {
        low = std::max(low, a.SoftMin.Get());
        high = std::min(high, a.SoftMax.Get());
    }
    return {low, high};
}

bool MotionController::AxisWithinBounds(int axis, float value) {
    const auto [low, high] = AxisLimits(axis);
    // A coordinate that is no number is refused at the near limit.
    if (!(value >= low - kBoundsToleranceMm)) {
        NoteMoveRefusal(MoveRefusal{axis, low});
        return false;
    }
    if (!(value <= high + kBoundsToleranceMm)) {
        NoteMoveRefusal(MoveRefusal{axis, high});
        return false;
    }
    return true;
}

bool MotionController::WithinBounds(const Position& machine) {
    auto hold = Lock();
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        if (!AxisWithinBounds(axis, machine[axis]))
            return false;
    }
    return true;
}

bool MotionController::OnTableWithinLimits(const Position& machine) const {
    for (int axis = 0; axis < Position::kAxes; ++axis) {
        const auto [low, high] = AxisLimits(axis);
        if (!(machine[axis] >= low - kBoundsToleranceMm && machine[axis] <= high + kBoundsToleranceMm))
            return false;
    }
    return true;
}

bool MotionController::WithinBounds(const Rect& machineBox) {
    auto hold = Lock();
    return machineBox.IsEmpty() ||
           (AxisWithinBounds(0, machineBox.min.x) && AxisWithinBounds(0, machineBox.max.x) &&
            AxisWithinBounds(1, machineBox.min.y) && AxisWithinBounds(1, machineBox.max.y));
}

void MotionController::NoteMoveRefusal(const MoveRefusal& refusal) {
    std::lock_guard<std::mutex> guard(refusalLock_);
    moveRefusal_ = refusal;
}

std::optional<MotionController::MoveRefusal> MotionController::TakeMoveRefusal() {
    std::lock_guard<std::mutex> guard(refusalLock_);
    return std::exchange(moveRefusal_, std::nullopt);
}

std::optional<MotionController::MoveRefusal> MotionController::JogReachesEdge(
    int32_t axis, std::optional<JogDirection> direction, float speedMmPerS) {
    auto hold = Lock();
    if (axis < 0 || axis >= Position::kAxes || !direction)
        return std::nullopt;
    const auto [low, high] = AxisLimits(axis);
    // Where the axis comes to rest if the stop leaves at the next turn: the
    // way it goes meanwhile and its braking at the axis's acceleration.
    const float v = std::fabs(speedMmPerS);
    const float accel = std::max(1.0f, params_.Axes[static_cast<size_t>(axis)].Acceleration.Get());
    const float reach = v * kJogStopLeadS + v * v / (2.0f * accel);
    const float at = params_.MachineCoordinate.Get()[axis];
    if (direction == JogDirection::Plus && at + reach >= high)
        return MoveRefusal{axis, high};
    if (direction == JogDirection::Minus && at - reach <= low)
        return MoveRefusal{axis, low};
    return std::nullopt;
}

void MotionController::StopJogsAtTheEdge() {
    auto hold = Lock();
    for (int32_t axis = 0; axis < Position::kAxes; ++axis) {
        const std::optional<MoveRefusal> edge =
            JogReachesEdge(axis, AxisJogDirection(axis), jogSpeedsMmPerS_[static_cast<size_t>(axis)]);
        if (!edge)
            continue;
        // Stopped whatever the board would do there: it may not know the
        // table, or have lost the soft limits it was given. A stop it does
        // not take stops the whole machine.
        if (SendJogOff(axis))
            SetJogDirection(axis, std::nullopt);
        NoteEvent(BoardEvent{BoardEvent::Kind::JogAtEdge, *edge});
        DebugTrace("Jog of axis %d stopped at its limit %.2f\n", axis, static_cast<double>(edge->limit));
    }
}

void MotionController::NoteEvent(const BoardEvent& event) {
    std::lock_guard<std::mutex> guard(refusalLock_);
    events_.push_back(event);
    if (events_.size() > kKeptEvents)
        events_.pop_front();
}

std::vector<MotionController::BoardEvent> MotionController::TakeBoardEvents() {
    std::lock_guard<std::mutex> guard(refusalLock_);
    std::vector<BoardEvent> taken(events_.begin(), events_.end());
    events_.clear();
    return taken;
}
