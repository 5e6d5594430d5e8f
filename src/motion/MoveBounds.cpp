// The bounds of the moves the program starts. A move is checked whole before
// its first command is sent: the table's edges hold X and Y between 0 and
// the table size, and with soft limits on every axis that has limits stays
// inside them. A board that takes a target off the table drives the gantry
// into its frame.

#include <algorithm>
#include <limits>
#include <utility>

#include "motion/MotionController.h"
#include "params/MachineParameters.h"

namespace {

// Rounding of positions read back from the board never refuses a move.
constexpr float kBoundsToleranceMm = 0.001f;

}  // namespace

bool MotionController::AxisWithinBounds(int axis, float value) {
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
    // A coordinate that is no number is refused at the near limit.
    if (!(value >= low - kBoundsToleranceMm)) {
        moveRefusal_ = MoveRefusal{axis, low};
        return false;
    }
    if (!(value <= high + kBoundsToleranceMm)) {
        moveRefusal_ = MoveRefusal{axis, high};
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

bool MotionController::WithinBounds(const Rect& machineBox) {
    auto hold = Lock();
    return machineBox.IsEmpty() ||
           (AxisWithinBounds(0, machineBox.min.x) && AxisWithinBounds(0, machineBox.max.x) &&
            AxisWithinBounds(1, machineBox.min.y) && AxisWithinBounds(1, machineBox.max.y));
}

std::optional<MotionController::MoveRefusal> MotionController::TakeMoveRefusal() {
    auto hold = Lock();
    return std::exchange(moveRefusal_, std::nullopt);
}
