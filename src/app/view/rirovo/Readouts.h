#pragma once
// The arithmetic behind the read-out panels: the remaining-time text, the
// torch-height scale, the axes the position read-out shows, the status bar's
// line, and the arc-voltage history of the graph.

#include <array>
#include <cstdint>
#include <string>

#include "core/MotionTypes.h"

// "hh:mm:ss" of estimated - elapsed (seconds); "--:--:--" when the estimate
// is already exceeded or either time is not a number.
std::string RemainingTimeText(float estimatedSeconds, float elapsedSeconds);
// The same of a remaining time in seconds.
std::string RemainingTimeText(float remainingSeconds);

// The torch-height gauge's range 0..maximum and tick step, from the safe height
// (mm): the safe height rounded up to a multiple of 10; ticks by the safe
// height, every 5 below 50, 10 up to 100, 25 below 200, else 50.
struct HeightScale {
    float maximum;
    float tickStep;
};
HeightScale HeightScaleFor(float safeZ);

// Bit n set: axis n (0 X .. 4 B) is shown. Built from the comma-separated
// axis list; pieces that are not whole numbers are skipped, and an empty list
// (or one with no usable piece) shows X and Y.
int32_t DroAxisMask(const std::string& axisList);
inline constexpr int32_t kDroAxesXY = 3;
inline constexpr int kDroAxisCount = 5;  // X, Y, Z, A, B

// The status bar's line, in the order it is decided.
// The lines of the motion states carry the states' numbers.
enum class StatusLine : int32_t {
    Init = static_cast<int32_t>(MotionStates::Init),
    Disconnected = static_cast<int32_t>(MotionStates::Disconnected),
    Idle = static_cast<int32_t>(MotionStates::Idle),
    Home = static_cast<int32_t>(MotionStates::Home),
    Jog = static_cast<int32_t>(MotionStates::Jog),
    Execute = static_cast<int32_t>(MotionStates::Execute),
    Hold = static_cast<int32_t>(MotionStates::Hold),
    EmergencyStop = static_cast<int32_t>(MotionStates::EmergencyStop),
    ServoOff = 8,
    OriginNotSet = 9,
    NotReferenced = 10,
    StartPrepared = 11,
    RestoringWork = 12,
    DrawingProgram = 13,
};
inline constexpr int kStatusLineCount = 14;
struct StatusFacts {
    int32_t motionState;
    bool servoOn;
    bool referenced;  // every axis the reference dialog lists, and Z
    bool programLoaded;
    bool originSet;
    bool startPrepared;  // a start's path is being prepared; the board has nothing yet
    bool restoringWork = false;   // saved work is being read, put in place or sent
    bool drawingProgram = false;  // the table view is still making the program's drawing
};
StatusLine StatusLineFor(const StatusFacts& facts);

// The last 500 arc-voltage samples, one taken every second call; the graph
// shows while any of them is an arc (above 30 V).
class VoltageHistory {
public:
    static constexpr int kSamples = 500;
    static constexpr float kArcVolts = 30.0f;

    // One call per drawn frame; true when the graph is to be drawn.
    bool Add(float volts);
    const float* Samples() const { return samples.data(); }

private:
    std::array<float, kSamples> samples{};
    uint32_t calls = 0;
    bool visible = false;
};
