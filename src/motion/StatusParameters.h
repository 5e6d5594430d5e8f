#pragma once
// The parameters every status read asks the board for, in exchange order.
// The order fixes the layout of the two exchanges of a read (the first 25
// records fill 255 bytes of a 256-byte buffer), so it must not change.

#include <array>
#include <cstdint>

inline constexpr std::array<int32_t, 31> kStatusParameterIds = {
    3,     // MachineCoordinate
    4,     // PulserPosition
    69,    // IsIdle
    68,    // IsConnected
    72,    // StopFault
    73,    // StopFaultSubCode
    2,     // CurrentLineNumber
    54,    // HomingDoneCount
    66,    // CurrentFeedRate
    5,     // InputsState
    6,     // OutputsState
    61,    // ArcOnState
    28,    // ThcMovement
    95,    // ThcState
    96,    // ThcVelocity
    65,    // ProbedPosition
    67,    // CurrentThcOffset
    10,    // CurrentVoltage
    80,    // CurrentSpindleRPM
    81,    // HomeMultipleDoneCount
    11,    // ZBaseOffset
    2000,  // MotionQueueSize
    2001,  // MoveBufferSize
    2002,  // SegQueueSize
    15,    // Version
    50,    // ServoOn
    59,    // RirovoStartCount
    60,    // TotalDistance
    43,    // OxyCutState
    2007,  // Encoder0
    2008,  // Encoder1
};

// Ids of the two encoder-knob counts among them.
inline constexpr int32_t kEncoderIds[2] = {2007, 2008};
