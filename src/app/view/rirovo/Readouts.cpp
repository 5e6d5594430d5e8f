#include "app/view/rirovo/Readouts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "app/view/rirovo/MachineCodes.h"
#include "core/StringUtils.h"

namespace {

std::string TimeText(double remaining) {
    // A day of cutting is far beyond any real estimate; beyond it the hours
    // column would only overflow.
    constexpr double kLongest = 100.0 * 3600.0 - 1.0;
    if (!(remaining >= 0.0))
        return "--:--:--";
    const long total = static_cast<long>(std::min(remaining, kLongest));
    const long hours = total / 3600;
    const long minutes = (total - hours * 3600) / 60;
    const long seconds = total - hours * 3600 - minutes * 60;
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", hours, minutes, seconds);
    return text;
}

}  // namespace

std::string RemainingTimeText(float estimatedSeconds, float elapsedSeconds) {
    return TimeText(static_cast<double>(estimatedSeconds) - static_cast<double>(elapsedSeconds));
}

std::string RemainingTimeText(float remainingSeconds) { return TimeText(static_cast<double>(remainingSeconds)); }

HeightScale HeightScaleFor(float safeZ) {
    float maximum = std::trunc(safeZ / 10.0f) * 10.0f;
    if (safeZ > maximum)
        maximum += 10.0f;
    float step = 50.0f;
    if (safeZ < 50.0f)
        step = 5.0f;
    else if (safeZ <= 100.0f)
        step = 10.0f;
    else if (safeZ < 200.0f)
        step = 25.0f;
    return {maximum, step};
}

int32_t DroAxisMask(const std::string& axisList) {
    int32_t mask = 0;
    if (!axisList.empty()) {
        for (const std::string& piece : Split(axisList, ',')) {
            const size_t first = piece.find_first_not_of(' ');
            const std::string text = first == std::string::npos ? "" : piece.substr(first, piece.find_last_not_of(' ') + 1 - first);
            int value = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (error != std::errc() || end != text.data() + text.size() || value < 0)
                continue;
            mask |= static_cast<int32_t>(1u << (value % 32));
        }
    }
    return mask != 0 ? mask : kDroAxesXY;
}

StatusLine StatusLineFor(const StatusFacts& facts) {
    const bool moving = facts.servoOn && (facts.motionState == StateCode(MotionStates::Home) ||
                                          facts.motionState == StateCode(MotionStates::Jog) ||
                                          facts.motionState == StateCode(MotionStates::Execute) ||
                                          facts.motionState == StateCode(MotionStates::Hold));
    // A large restore or drawing takes many seconds in which nothing else
    // on the screen changes: the line says the program is at work, unless
    // the machine is stopped by its emergency stop or moves.
    if (facts.motionState != StateCode(MotionStates::EmergencyStop) && !moving) {
        if (facts.restoringWork)
            return StatusLine::RestoringWork;
        if (facts.drawingProgram)
            return StatusLine::DrawingProgram;
    }
    switch (facts.motionState) {
    case StateCode(MotionStates::Init):
    case StateCode(MotionStates::Disconnected):
    case StateCode(MotionStates::EmergencyStop):
        return static_cast<StatusLine>(facts.motionState);
    default:
        break;
    }
    if (!facts.servoOn)
        return StatusLine::ServoOff;
    switch (facts.motionState) {
    // While the machine moves, the line says what it does: a warning meant
    // for an idle machine (no origin, no reference) would read as if it had
    // stopped.
    case StateCode(MotionStates::Home):
    case StateCode(MotionStates::Jog):
    case StateCode(MotionStates::Execute):
    case StateCode(MotionStates::Hold):
        return static_cast<StatusLine>(facts.motionState);
    default:
        break;
    }
    // A large start takes a moment to prepare before the board moves: the
    // line must not read as ready meanwhile.
    if (facts.startPrepared && facts.motionState == StateCode(MotionStates::Idle))
        return StatusLine::StartPrepared;
    if (!facts.referenced)
        return StatusLine::NotReferenced;
    if (facts.programLoaded && !facts.originSet)
        return StatusLine::OriginNotSet;
    if (facts.motionState < 0 || facts.motionState > 7)
        return StatusLine::Idle;
    return static_cast<StatusLine>(facts.motionState);
}

bool VoltageHistory::Add(float volts) {
    if (calls++ % 2 == 0) {
        std::rotate(samples.begin(), samples.begin() + 1, samples.end());
        samples.back() = volts;
        visible = std::any_of(samples.begin(), samples.end(), [](float v) { return v > kArcVolts; });
    }
    return visible;
}
