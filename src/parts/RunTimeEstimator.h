#pragma once

#include <array>
#include <vector>

#include "core/Geometry.h"

class MachineParameters;
class Profile;
class ProfileSegment;

// One planned segment of the cut path. Speeds mm/s, acceleration mm/s^2,
// time s, length mm.
struct PlanEntry {
    float maximumSpeed = 0;
    float entrySpeed = 0;
    float exitSpeed = 0;
    float acceleration = 0;
    float time = 0;
    float length = 0;
    const ProfileSegment* segment = nullptr;  // owned by the cut path
};

// Predicts how long the machine takes to run a cut path: every move and arc
// gets a trapezoidal speed profile limited by its feed, the axis accelerations
// and the junction speeds found in one backward pass; torch switches and dwells
// add fixed times. SetUp must run once before the first Plan.
// Not thread-safe: the cutting program owns it and uses it on one thread.
class RunTimeEstimator {
public:
    struct AxisLimit {
        float maximumSpeed = 0;  // mm/s
        float acceleration = 0;  // mm/s^2
    };

    void SetUp(const MachineParameters& parameters);
    void Plan(const Profile& path);
    float TotalTime() const;  // s

    const std::vector<PlanEntry>& Entries() const { return entries; }
    float PierceTime() const { return pierceTime; }
    float RetractTime() const { return retractTime; }
    float ApproachTime() const { return approachTime; }
    float TouchTime() const { return touchTime; }

private:
    void BuildEntries(const Profile& path);
    void AddMove(const ProfileSegment& segment, float defaultSpeed);
    void AddArc(const ProfileSegment& segment);
    void AddTorchSwitch(const ProfileSegment& segment);
    float SegmentSpeed(float feed, float defaultSpeed) const;
    float AxisLimitedAcceleration(const Position& d) const;
    float ArcAcceleration(const Vector3& normal) const;
    float JunctionSpeed(size_t i) const;
    // Time of a height move of `distance` on the Z axis.
    float HeightMoveTime(float entrySpeed, float exitSpeed, float distance) const;

    std::vector<PlanEntry> entries;
    bool hasLastTouch = false;
    Vector3 lastTouch;
    float cuttingSpeed = 0;       // mm/s
    float rapidSpeed = 0;         // mm/s
    float junctionDeviation = 0;  // mm
    bool holeOptimizerEnabled = false;
    float holeOptimizerSpeed = 0;       // percent of the cutting speed
    float holeOptimizerMaxHoleSize = 0;  // mm
    bool touchSensorEnabled = false;
    bool touchOptimize = false;
    float pierceTime = 0;    // s
    float retractTime = 0;   // s
    float approachTime = 0;  // s
    float touchTime = 0;     // s
    float touchMaximumDistance = 0;  // mm
    std::array<AxisLimit, 6> axes{};
};
