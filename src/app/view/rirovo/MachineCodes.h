#pragma once
// The presenter hands machine modes and motion states over as plain numbers;
// the screen names them through the controller's own enumerations.

#include <cstdint>

#include "core/MotionTypes.h"

inline constexpr int32_t StateCode(MotionStates state) { return static_cast<int32_t>(state); }
inline constexpr int32_t ModeCode(MachineModes mode) { return static_cast<int32_t>(mode); }
inline constexpr int32_t kAxisZ = 2;
