#pragma once
// Enumerations of the motion controller that the parameter set, the cutting
// program and the views share. The numbers travel to and from the board and
// are stored in the settings database, so every value is written out.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

enum class MachineModes : int32_t {
  Mill = 0,
  Vavere = 1,      // plasma
  Oxycut = 2,      // oxy-fuel
  Simulation = 3,
  Laser = 4,
  COUNT
};

enum class MotionStates : int32_t {
  Init = 0,
  Disconnected = 1,
  Idle = 2,
  Home = 3,
  Jog = 4,
  Execute = 5,
  Hold = 6,
  EmergencyStop = 7,
  COUNT
};

// Why the board stopped; a sub-code travels in the parameter StopFaultSubCode.
enum class StopFaults : int32_t {
  sfNone = 0,
  sfEStop = 1,
  sfLimit = 2,
  sfSoftLimit = 3,
  sfCollision = 4,
  sfArcLost = 5,
  sfTouchFault = 6,
  sfServoError = 7,
  sfCommError = 8,
  COUNT
};

// Why the machine stopped at the stored stop position. "Colission" is the
// display name the operator has always seen; keep its spelling.
enum class StopPositionStates : int32_t {
  None = 0,
  UserStop = 1,
  ArcLost = 2,
  Colission = 3,
  COUNT
};

inline constexpr std::array<std::string_view, 5> kMachineModeNames = {
    "Mill", "Vavere", "Oxycut", "Simulation", "Laser"};
static_assert(kMachineModeNames.size() == static_cast<size_t>(MachineModes::COUNT));

inline constexpr std::array<std::string_view, 8> kMotionStateNames = {
    "Init", "Disconnected", "Idle", "Home", "Jog", "Execute", "Hold", "EmergencyStop"};
static_assert(kMotionStateNames.size() == static_cast<size_t>(MotionStates::COUNT));

inline constexpr std::array<std::string_view, 9> kStopFaultNames = {
    "None",      "EStop",       "Limit",      "SoftLimit", "Collision",
    "ArcLost",   "TouchFault",  "ServoError", "CommError"};
static_assert(kStopFaultNames.size() == static_cast<size_t>(StopFaults::COUNT));

inline constexpr std::array<std::string_view, 4> kStopPositionStateNames = {
    "None", "UserStop", "ArcLost", "Colission"};
static_assert(kStopPositionStateNames.size() == static_cast<size_t>(StopPositionStates::COUNT));

// Display name of an enumerator; "" for a value outside the enumeration (the
// board may report a code this program does not know).
template <class Enum, size_t N>
constexpr std::string_view EnumName(const std::array<std::string_view, N>& names, Enum value) {
  const auto i = static_cast<int64_t>(value);
  return (i >= 0 && static_cast<size_t>(i) < N) ? names[static_cast<size_t>(i)] : std::string_view{};
}

inline constexpr std::string_view ToString(MachineModes v) { return EnumName(kMachineModeNames, v); }
inline constexpr std::string_view ToString(MotionStates v) { return EnumName(kMotionStateNames, v); }
inline constexpr std::string_view ToString(StopFaults v) { return EnumName(kStopFaultNames, v); }
inline constexpr std::string_view ToString(StopPositionStates v) {
  return EnumName(kStopPositionStateNames, v);
}

// The feed override the board is ever sent, percent: never so low that a
// run seems to stop, never above what the axes were tuned for.
inline constexpr float kFeedOverrideMinPercent = 10.0f;
inline constexpr float kFeedOverrideMaxPercent = 120.0f;
// A value that is no number is the least.
inline float ClampFeedOverride(float percent) {
  return percent >= kFeedOverrideMinPercent ? std::min(percent, kFeedOverrideMaxPercent) : kFeedOverrideMinPercent;
}

// A jog's speed, percent of its axis speed: a stored value beyond the axis
// speed would drive the axis faster than it was tuned for. A value that is
// no number is the least.
inline constexpr float kJogSpeedMinPercent = 1.0f;
inline constexpr float kJogSpeedMaxPercent = 100.0f;
inline float ClampJogSpeedPercent(float percent) {
  return percent >= kJogSpeedMinPercent ? std::min(percent, kJogSpeedMaxPercent) : kJogSpeedMinPercent;
}

// The arc-voltage set point, volts, as the torch-height control takes it.
inline constexpr float kSetPointVoltageMax = 250.0f;
inline float ClampSetPointVoltage(float volts) {
  return volts > 0.0f ? std::min(volts, kSetPointVoltageMax) : 0.0f;
}
