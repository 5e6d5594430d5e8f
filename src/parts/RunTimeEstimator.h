#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "core/Geometry.h"
#include "parts/ProfileSegment.h"

class MachineParameters;
class Profile;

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
// gets a trapezoidal speed profile limited by its feed, the axis velocities
// and accelerations and the junction speeds found in one backward pass; torch
// switches and dwells add fixed times. The moves are planned as the run sends
// them: rapids at the safe height, cuts at the cutting height, each feed by
// the run's feed rule, the first rapid from the program origin. SetUp must run
// once before the first Plan.
// Not thread-safe: the cutting program owns it and uses it on one thread.
class RunTimeEstimator {
public:
    struct AxisLimit {
        float maximumSpeed = 0;  // mm/s
        float acceleration = 0;  // mm/s^2
    };

    void SetUp(const MachineParameters& parameters);
    void Plan(const Profile& path);
    // The same plan, each entry handed to visit in path order, without the
    // entries held all at once: the motion comes to rest at every torch
    // switch and dwell, so the entries up to one are final once it is
    // reached, and only those since the last are kept (a large program's
    // whole plan is the size of its cut path). Entries() is empty afterwards.
    // It changes nothing but this estimator: a copy plans a path on any
    // thread. A cancel flag found set (it is looked at every few thousand
    // segments) ends the plan where it stands, and false is returned.
    bool PlanEach(const std::vector<SegmentPtr>& path, const std::function<void(const PlanEntry&)>& visit,
                  const std::atomic<bool>* cancel = nullptr);
    float TotalTime() const { return totalTime; }  // s, of the last plan

    // Empty after ReleaseEntries until the next plan.
    const std::vector<PlanEntry>& Entries() const { return entries; }
    // Gives the entries' memory back (a large program's plan is the size of
    // its cut path); TotalTime keeps its value. For an owner that has read
    // what it needs of them.
    void ReleaseEntries();
    float PierceTime() const { return pierceTime; }
    float RetractTime() const { return retractTime; }
    float ApproachTime() const { return approachTime; }
    float TouchTime() const { return touchTime; }

private:
    // Makes the entries of path and plans them; with visit, plans and hands
    // over each stretch that ends at a rest as soon as it is made. False:
    // given up at a cancel flag found set.
    bool Walk(const std::vector<SegmentPtr>& path, const std::function<void(const PlanEntry&)>* visit,
              const std::atomic<bool>* cancel = nullptr);
    // The backward pass over entries [from, end); base: how many entries of
    // the plan came before entries[0]. Leaves the entries before from alone.
    void PlanBackward(std::size_t from, std::size_t base);
    // fromZ, toZ: the heights the run moves between (it ignores the
    // program's own z for rapids and for cuts with the torch on).
    void AddMove(const ProfileSegment& segment, float speed, float fromZ, float toZ);
    void AddArc(const ProfileSegment& segment, float speed, float fromZ, float toZ);
    float DirectionSpeedLimit(const Position& d) const;
    void AddTorchSwitch(const ProfileSegment& segment);
    float SegmentSpeed(float feed, float defaultSpeed) const;
    float AxisLimitedAcceleration(const Position& d) const;
    float ArcAcceleration(const Vector3& normal) const;
    float JunctionSpeed(size_t i) const;
    // Time of a height move of `distance` on the Z axis.
    float HeightMoveTime(float entrySpeed, float exitSpeed, float distance) const;

    std::vector<PlanEntry> entries;
    float totalTime = 0;  // s, the entries' times added in order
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
    float riseTime = 0;              // s, from the plate up to the safe height before the first rapid
    float safeZ = 0;                 // mm, the height of rapids and of the torch after it goes off
    float cutZ = 0;                  // mm, the height of cuts with the torch on
    bool heightsOnTorchOn = false;   // the torch-on sequence ends at the cutting height
    std::array<AxisLimit, 6> axes{};
};
