#include "parts/RunTimeEstimator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "params/MachineParameters.h"
#include "parts/Profile.h"
#include "parts/ProfileSegment.h"
#include "parts/TrapezoidalInterpolator.h"

namespace {

constexpr float kEpsilon = FLT_EPSILON;
constexpr float kTinySquare = 1.1754944e-38f;
constexpr float kStraightJunctionRadius = 10000.0f;  // mm
constexpr float kPlasmaPierceExtra = 0.25f;          // s
// The segments of a large cut path lie all over the heap: the walks over
// them fetch each segment this many places ahead of its turn.
constexpr std::size_t kFetchAhead = 8;
// How many segments a plan goes between two looks at its cancel flag.
constexpr std::size_t kCancelLook = 4096;

// Trapezoid total time; a non-positive speed or acceleration cannot be planned
// and is taken as an instantaneous move rather than a division by zero.
double TrapezoidTime(double entry, double exit, double maximum, double acceleration, double length) {
    if (!(maximum > 0) || !(acceleration > 0) || !(length > 0)) {
        return 0;
    }
    TrapezoidalInterpolator t;
    t.Set({entry, exit, maximum, acceleration, length});
    return t.TotalTime();
}

Vector3 Xyz(const Position& p) { return {p.x, p.y, p.z}; }

float Distance6(const Position& a, const Position& b) {
    float sum = 0;
    for (int k = 0; k < Position::kAxes; ++k) {
        const float d = a[k] - b[k];
        sum += d * d;
    }
    return std::sqrt(sum);
}

bool IsStraight(SegmentKind kind) { return kind != SegmentKind::ArcMove; }

bool IsMove(const ProfileSegment& s) {
    switch (s.kind) {
        case SegmentKind::RapidMove:
        case SegmentKind::LinearMove:
        case SegmentKind::LinearProbe:
        case SegmentKind::ArcMove:
            return true;
        default:
            return false;
    }
}

}  // namespace

float RunTimeEstimator::HeightMoveTime(float entrySpeed, float exitSpeed, float distance) const {
    const AxisLimit& z = axes[2];
    return static_cast<float>(TrapezoidTime(entrySpeed, exitSpeed, z.maximumSpeed, z.acceleration, distance));
}

void RunTimeEstimator::SetUp(const MachineParameters& p) {
    rapidSpeed = p.TraverseMaxFeedRate.Get() / 60.0f;
    cuttingSpeed = std::min(p.CuttingFeedRate.Get() / 60.0f, rapidSpeed);
    junctionDeviation = p.CvError.Get();
    holeOptimizerEnabled = p.HoleOptimizerEnabled.Get();
    holeOptimizerSpeed = p.HoleOptimizerSpeed.Get();
    holeOptimizerMaxHoleSize = p.HoleOptimizerMaxHoleSize.Get();
    for (int k = 0; k < 6; ++k) {
        axes[k].maximumSpeed = std::min(p.Axes[k].Velocity.Get(), rapidSpeed);
        axes[k].acceleration = p.Axes[k].Acceleration.Get();
    }
    const float vz = axes[2].maximumSpeed;

    // A height move counts only when it is long enough to matter.
    auto move = [this](float vin, float vout, float distance, float threshold) {
        return std::fabs(distance) > threshold ? HeightMoveTime(vin, vout, std::fabs(distance)) : 0.0f;
    };

    safeZ = p.SafeZ.Get();
    riseTime = move(0, 0, safeZ, 0.1f);
    const int mode = static_cast<int>(p.MachineMode.Get());
    heightsOnTorchOn = mode == 1 || mode == 2;
    cutZ = mode == 1 ? p.CuttingHeight.Get() : mode == 2 ? p.PlateTopZ.Get() + p.OxyCutCuttingHeight.Get() : 0.0f;
    if (mode == 1) {  // plasma
        touchSensorEnabled = p.TouchSensorEnabled.Get();
        touchOptimize = p.TouchOptimizeEnable.Get();
        touchMaximumDistance = p.TouchMaximumDistance.Get();
        const float pierceHeight = p.PierceHeight.Get();
        const float cuttingHeight = p.CuttingHeight.Get();
        const float approachHeight = p.AproximationHeight.Get();
        pierceTime = p.PierceTime.Get() + kPlasmaPierceExtra + move(0, 0, pierceHeight - cuttingHeight, 0.1f);
        // The board's touch sequence: down to the approach height at full
        // speed, probe down to the plate at the touch feed, then up to the
        // pierce height.
        const float touchSpeed = std::min(vz, p.TouchFeedRate.Get() / 60.0f);
        const float probe = std::fabs(approachHeight) > 0.1f
                                ? static_cast<float>(TrapezoidTime(0, 0, touchSpeed, axes[2].acceleration,
                                                                   std::fabs(approachHeight)))
                                : 0.0f;
        touchTime = move(0, 0, safeZ - approachHeight, 0.1f) + probe + move(0, 0, pierceHeight, 0.1f);
        approachTime = move(0, 0, safeZ - pierceHeight, 0.1f);
        // The retract is a distance: a safe height below the cutting height
        // still costs the move, not a negative one.
        retractTime = move(0, 0, safeZ - cuttingHeight, 0.1f);
    } else if (mode != 2) {
        // Mill, simulation and laser only switch the spindle; the cut runs at
        // z 0 and the torch-off still rises to the safe height.
        touchSensorEnabled = false;
        touchOptimize = false;
        touchMaximumDistance = 0;
        approachTime = 0;
        touchTime = 0;
        pierceTime = 0;
        retractTime = move(0, 0, safeZ, 0.01f);
    } else {
        touchSensorEnabled = false;
        touchOptimize = false;
        touchMaximumDistance = 0;
        approachTime = 0;
        touchTime = 0;
        const float plateTop = p.PlateTopZ.Get();
        const float preHeatHeight = p.OxyCutPreHeatHeight.Get();
        const float pierceHeight = p.OxyCutPierceHeight.Get();
        const float cuttingHeight = p.OxyCutCuttingHeight.Get();
        pierceTime = p.OxyCutPierceTime.Get() + p.OxyCutPreHeatTime.Get() +
                     move(0, 0, safeZ - (preHeatHeight + plateTop), 0.1f) +
                     move(0, 0, preHeatHeight - pierceHeight, 0.1f) +
                     move(0, 0, pierceHeight - cuttingHeight, 0.01f);
        if (p.SimulationMode.Get()) {
            // The simulated sequence ends once the torch is lit at the preheat height.
            pierceTime = move(0, 0, safeZ - (preHeatHeight + plateTop), 0.1f);
        }
        retractTime = move(0, 0, safeZ - (plateTop + cuttingHeight), 0.01f);
    }
}

float RunTimeEstimator::SegmentSpeed(float feed, float defaultSpeed) const {
    if (feed == 0) {
        return defaultSpeed;
    }
    // A negative feed is a fraction of the cutting feed (-0.6 is 60 %).
    if (feed < 0) {
        return -feed * cuttingSpeed;
    }
    return feed / 60.0f;
}

float RunTimeEstimator::AxisLimitedAcceleration(const Position& d) const {
    float worst = 0;
    float sumSquares = 0;
    for (int k = 0; k < Position::kAxes; ++k) {
        sumSquares += d[k] * d[k];
        if (d[k] != 0 && axes[k].acceleration > 0) {
            worst = std::max(worst, std::fabs(d[k]) / axes[k].acceleration);
        }
    }
    if (sumSquares <= kTinySquare || worst <= 0) {
        return 0;
    }
    return std::sqrt(sumSquares) / worst;
}

float RunTimeEstimator::ArcAcceleration(const Vector3& n) const {
    const bool nx = std::fabs(n.x) >= kEpsilon;
    const bool ny = std::fabs(n.y) >= kEpsilon;
    const bool nz = std::fabs(n.z) >= kEpsilon;
    if (!nx && !ny) {
        return std::min(axes[0].acceleration, axes[1].acceleration);
    }
    if (!ny && !nz) {
        return std::min(axes[1].acceleration, axes[2].acceleration);
    }
    return std::min({axes[0].acceleration, axes[1].acceleration, axes[2].acceleration});
}

float RunTimeEstimator::DirectionSpeedLimit(const Position& d) const {
    float worst = 0;
    float sumSquares = 0;
    for (int k = 0; k < Position::kAxes; ++k) {
        sumSquares += d[k] * d[k];
        if (d[k] != 0 && axes[k].maximumSpeed > 0) {
            worst = std::max(worst, std::fabs(d[k]) / axes[k].maximumSpeed);
        }
    }
    if (sumSquares <= kTinySquare || worst <= 0) {
        return FLT_MAX;
    }
    return std::sqrt(sumSquares) / worst;
}

void RunTimeEstimator::AddMove(const ProfileSegment& s, float speed, float fromZ, float toZ) {
    Position from = s.start;
    if (entries.empty() && s.kind == SegmentKind::RapidMove && Distance6(s.start, s.end) <= kEpsilon) {
        // The run's approach to the first pierce, from the program origin.
        from.x = 0;
        from.y = 0;
    }
    Position d = s.end - from;
    d.z = toZ - fromZ;
    const float length = d.Length();
    if (std::fabs(length) <= kEpsilon) {
        return;
    }
    PlanEntry e;
    e.maximumSpeed = std::min(speed, DirectionSpeedLimit(d));
    e.acceleration = AxisLimitedAcceleration(d);
    e.length = length;
    e.segment = &s;
    entries.push_back(e);
}

void RunTimeEstimator::AddArc(const ProfileSegment& s, float speed, float fromZ, float toZ) {
    const auto& arc = static_cast<const PSegmentArcMove&>(s);
    PlanEntry e;
    e.maximumSpeed = std::min({speed, axes[0].maximumSpeed > 0 ? axes[0].maximumSpeed : FLT_MAX,
                               axes[1].maximumSpeed > 0 ? axes[1].maximumSpeed : FLT_MAX});
    e.acceleration = ArcAcceleration(arc.normal);
    // The arc's own rise aside, the run climbs or drops to the height it cuts at.
    e.length = std::hypot(arc.Length(), std::fabs(toZ - fromZ) > std::fabs(s.end.z - s.start.z) ? toZ - fromZ : 0.0f);
    e.segment = &s;
    const bool fullCircle = Distance6(s.start, s.end) < 0.01f;
    if (holeOptimizerEnabled && fullCircle && 2 * arc.Radius() < holeOptimizerMaxHoleSize) {
        e.maximumSpeed = std::min(e.maximumSpeed, holeOptimizerSpeed * cuttingSpeed / 100.0f);
    }
    entries.push_back(e);
}

void RunTimeEstimator::AddTorchSwitch(const ProfileSegment& s) {
    PlanEntry e;
    e.segment = &s;
    if (s.IsSpindleOff()) {
        e.time = retractTime;
    } else if (!touchSensorEnabled) {
        e.time = pierceTime + approachTime;
    } else if (!touchOptimize) {
        e.time = pierceTime + touchTime;
    } else {
        // Touch the plate again only when this pierce is far from the last
        // touched one; the reference moves with every pierce.
        const Vector3 here = Xyz(s.start);
        if (!hasLastTouch || (here - lastTouch).Length() > touchMaximumDistance) {
            e.time = pierceTime + touchTime;
        } else {
            e.time = pierceTime + approachTime;
        }
        hasLastTouch = true;
        lastTouch = here;
    }
    entries.push_back(e);
}

bool RunTimeEstimator::Walk(const std::vector<SegmentPtr>& path, const std::function<void(const PlanEntry&)>* visit,
                            const std::atomic<bool>* cancel) {
    entries.clear();
    if (visit == nullptr) {
        entries.reserve(path.size());  // at most one entry a segment
    }
    hasLastTouch = false;
    totalTime = 0;
    // Entries of the plan dropped from the front of entries so far, and the
    // first entry not yet planned.
    std::size_t base = 0;
    std::size_t from = 0;
    // Plans entries [from, end) and hands them over, times added in order;
    // the last two stay for the junction after them.
    const auto handOver = [&] {
        PlanBackward(from, base);
        for (std::size_t k = from; k < entries.size(); ++k) {
            totalTime += entries[k].time;
            (*visit)(entries[k]);
        }
        const std::size_t keep = std::min<std::size_t>(2, entries.size());
        const std::size_t dropped = entries.size() - keep;
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(dropped));
        base += dropped;
        from = entries.size();
    };
    // The run's feed rule: a programmed feed holds until the next one, a
    // negative feed is that fraction of it, no feed is the one in force.
    float reference = cuttingSpeed;  // mm/s
    bool torchOn = false;
    float z = safeZ;  // where the run has the torch: it starts at the safe height
    const std::size_t count = path.size();
    for (std::size_t i = 0; i < count && i < kFetchAhead; ++i) __builtin_prefetch(path[i].get());
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kCancelLook == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            std::vector<PlanEntry>().swap(entries);
            return false;
        }
        if (i + kFetchAhead < count) __builtin_prefetch(path[i + kFetchAhead].get());
        const ProfileSegment& s = *path[i];
        float speed = reference;
        if (s.feed > 0) {
            reference = s.feed / 60.0f;
            speed = reference;
        } else if (s.feed < 0) {
            speed = -s.feed * reference;
        }
        switch (s.kind) {
            case SegmentKind::RapidMove:
                AddMove(s, rapidSpeed, z, safeZ);
                if (base + entries.size() == 1 && entries.back().segment == &s) {
                    entries.back().time = riseTime;  // kept apart: Plan adds the move's own time
                }
                z = safeZ;
                break;
            case SegmentKind::LinearMove:
            case SegmentKind::LinearProbe:
                // With the torch off the run follows the program's own heights.
                if (torchOn && s.kind == SegmentKind::LinearMove) {
                    AddMove(s, speed, z, cutZ);
                    z = cutZ;
                } else {
                    AddMove(s, speed, s.start.z, s.end.z);
                    z = s.end.z;
                }
                break;
            case SegmentKind::ArcMove: {
                const float to = torchOn ? cutZ : s.end.z;
                AddArc(s, speed, torchOn ? z : s.start.z, to);
                z = to;
                break;
            }
            case SegmentKind::Spindle:
                torchOn = s.IsSpindleOn();
                AddTorchSwitch(s);
                if (!torchOn) {
                    z = safeZ;
                } else if (heightsOnTorchOn) {
                    z = cutZ;
                }
                break;
            case SegmentKind::Delay: {
                PlanEntry e;
                e.segment = &s;
                e.time = static_cast<const PSegmentDelay&>(s).seconds;
                entries.push_back(e);
                break;
            }
            case SegmentKind::MCode: {
                PlanEntry e;
                e.segment = &s;
                entries.push_back(e);
                break;
            }
        }
        // The backward pass starts afresh at a torch switch or dwell: nothing
        // after it changes the entries up to it.
        if (visit != nullptr && (s.kind == SegmentKind::Spindle || s.kind == SegmentKind::Delay)) {
            handOver();
        }
    }
    if (visit != nullptr) {
        handOver();
        std::vector<PlanEntry>().swap(entries);
        return true;
    }
    PlanBackward(0, 0);
    for (const PlanEntry& e : entries) {
        totalTime += e.time;
    }
    return true;
}

float RunTimeEstimator::JunctionSpeed(size_t i) const {
    const ProfileSegment& s0 = *entries[i - 2].segment;
    const ProfileSegment& s1 = *entries[i - 1].segment;
    const ProfileSegment& s2 = *entries[i].segment;
    // After a torch switch, dwell or M code there is no direction to continue:
    // the motion starts from rest. The segment two entries back only gives the
    // point where the move before the junction starts (a torch-on: its position).
    if (!IsMove(s1) || !IsMove(s2)) {
        return 0;
    }
    const Vector3 p1 = Xyz(s1.end);
    Vector3 p0 = Xyz(s0.end);
    Vector3 p2 = Xyz(s2.end);
    if (!IsStraight(s1.kind)) {
        const auto& arc = static_cast<const PSegmentArcMove&>(s1);
        p0 = p1 - Vector3::Cross(arc.normal, p1 - arc.centre);
    }
    if (!IsStraight(s2.kind)) {
        const auto& arc = static_cast<const PSegmentArcMove&>(s2);
        p2 = p1 + Vector3::Cross(arc.normal, p1 - arc.centre);
    }
    Vector3 u1 = p0 - p1;
    Vector3 u2 = p2 - p1;
    const float l1 = u1.Length();
    const float l2 = u2.Length();
    if (!(l1 > kEpsilon) || !(l2 > kEpsilon)) {
        return 0;
    }
    const float c = u1.Dot(u2) / (l1 * l2);
    if (c > -kEpsilon) {
        return 0;  // a turn of 90 degrees or more stops the motion
    }
    const float h = std::sqrt((1 - c) * 0.5f);  // sine of half the angle
    float radius;
    if (std::fabs(h - 1) <= kEpsilon) {
        radius = kStraightJunctionRadius;
    } else {
        radius = h / (1 - h) * junctionDeviation;
        if (radius <= 0) {
            return 0;
        }
    }
    return std::sqrt(radius * entries[i].acceleration);
}

void RunTimeEstimator::Plan(const Profile& path) { (void)Walk(path, nullptr); }

bool RunTimeEstimator::PlanEach(const std::vector<SegmentPtr>& path, const std::function<void(const PlanEntry&)>& visit,
                                const std::atomic<bool>* cancel) {
    return Walk(path, &visit, cancel);
}

void RunTimeEstimator::PlanBackward(std::size_t from, std::size_t base) {
    float next = 0;  // entry speed of the entry after the current one
    float d = 0;
    for (size_t n = entries.size(); n-- > from;) {
        if (n >= from + kFetchAhead) __builtin_prefetch(entries[n - kFetchAhead].segment);
        PlanEntry& e = entries[n];
        const SegmentKind kind = e.segment->kind;
        if (kind == SegmentKind::Spindle || kind == SegmentKind::Delay) {
            next = 0;
            d = 0;
            e.maximumSpeed = 0;
            e.exitSpeed = 0;
            continue;
        }
        float m = e.maximumSpeed;
        const float a = e.acceleration;
        const float l = e.length;
        const float vOut = std::min(m, next);
        const float vBrake = std::sqrt(2 * a * l + vOut * vOut);
        const float vJ = base + n < 2 ? 0.0f : JunctionSpeed(n);
        float vIn = std::min({vJ, m, vBrake});
        float vArc = 0;
        const bool isArc = kind == SegmentKind::ArcMove;
        if (isArc) {
            // The centripetal limit: v^2 / r may not exceed the acceleration.
            const auto& arc = static_cast<const PSegmentArcMove&>(*e.segment);
            const Vector3 toCentre = Xyz(arc.end) - arc.centre;
            float r = toCentre.Length();
            if (toCentre.Dot(toCentre) <= 9.9999997e-6f) {
                r = 0.001f;
            }
            vArc = std::sqrt(r * a);
            vIn = std::min(vIn, vArc);
            m = std::min(m, vArc);
        }
        e.entrySpeed = vIn;
        e.exitSpeed = vOut;
        if (l > 0) {
            e.time += static_cast<float>(TrapezoidTime(vIn, vOut, m, a, l));
        }
        next = vIn;
        d = std::min(m, d);
        e.entrySpeed = d;
        if (l > 0 && a > 0) {
            if (isArc) {
                e.exitSpeed = std::min(e.exitSpeed, vArc);
            }
            const float w = e.entrySpeed;
            float x = e.exitSpeed;
            if (std::fabs(x * x - w * w) / (2 * a) > l) {
                const float s = x < w ? -1.0f : 1.0f;
                x = std::min(m, std::sqrt(std::max(0.0f, w * w + 2 * a * l * s)));
                e.exitSpeed = x;
                next = x;
            }
            float p = a * l + w * w - (w * w - x * x) * 0.5f;
            if (p >= 1.1754944e-37f) {
                p = std::sqrt(p);
            }
            if (isArc) {
                p = std::min(p, vArc);
            }
            m = std::min(m, p);
        }
        e.maximumSpeed = m;
    }
}

void RunTimeEstimator::ReleaseEntries() { std::vector<PlanEntry>().swap(entries); }
