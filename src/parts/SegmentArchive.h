#pragma once
// The binary archive records of the profile segments (the work file keeps the
// job's part lists in this form). Each class is stored as its fixed 64-bit
// type id and its record: kind, line, end, start, bounds, feed, comments, then
// the class's own fields. The ids never change, since stored work files carry
// them.

#include <cstdint>

#include "core/Serialization.h"

namespace SegmentTypeId {
inline constexpr uint64_t ProfileSegment = 0x0f0e8dca868c11e2ull;
inline constexpr uint64_t RapidMove = 0x1d61150f8005186dull;
inline constexpr uint64_t LinearMove = 0xed19cf549e427384ull;
inline constexpr uint64_t LinearProbe = 0x8654c4da72ded3a6ull;
inline constexpr uint64_t ArcMove = 0x35501fe3f4bfc457ull;
inline constexpr uint64_t Spindle = 0x38addf43bfc14a16ull;
inline constexpr uint64_t MCode = 0x6d7d8129dd4a40bbull;
inline constexpr uint64_t Delay = 0xc998ac707079f8fcull;
}  // namespace SegmentTypeId

// Registers the save and load functions of the eight segment classes. Runs
// during static initialisation; calling it again changes nothing.
void RegisterSegmentSerialization();
