#include "parts/RunTimeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "params/MachineParameters.h"
#include "parts/Profile.h"
#include "parts/ProfileSegment.h"
#include "parts/TrapezoidalInterpolator.h"

namespace {

// Round numbers: rapid 100 mm/s, cutting 50 mm/s, every axis 500 mm/s^2 and
// 50 mm/s, so a straight move cruises at 50 mm/s and needs 0.1 s to get there.
void SetRoundNumbers(MachineParameters& p) {
    p.TraverseMaxFeedRate.Set(6000);
    p.CuttingFeedRate.Set(3000);
    p.CvError.Set(0.5f);
    p.HoleOptimizerEnabled.Set(false);
    p.MachineMode.Set(1u);
    p.TouchSensorEnabled.Set(false);
    p.PierceTime.Set(1.0f);
    p.PierceHeight.Set(3.0f);
    p.CuttingHeight.Set(1.5f);
    p.SafeZ.Set(60.0f);
    p.AproximationHeight.Set(30.0f);
    for (auto& axis : p.Axes) {
        axis.Velocity.Set(50.0f);
        axis.Acceleration.Set(500.0f);
    }
}

Position At(float x, float y, float z = 0) { return Position(x, y, z, 0, 0, 0); }

void AddLine(Profile& path, Position from, Position to) {
    path.push_back(std::make_unique<PSegmentLinearMove>(from, to));
}

void AddTorch(Profile& path, Position at, SpindleState state) {
    auto s = std::make_unique<PSegmentSpindle>(1, at, state);
    s->start = at;
    path.push_back(std::move(s));
}

// Rest-to-rest time of a straight move: trapezoid or, when the cruise speed is
// never reached, a triangle.
double RestToRest(double length, double vmax, double a) {
    if (length >= vmax * vmax / a) {
        return length / vmax + vmax / a;
    }
    return 2 * std::sqrt(length / a);
}

struct Fixture : ::testing::Test {
    MachineParameters params;
    RunTimeEstimator estimator;
    Profile path;
    void SetUp() override { SetRoundNumbers(params); }
    float Plan() {
        estimator.SetUp(params);
        estimator.Plan(path);
        return estimator.TotalTime();
    }
};

using RunTimeEstimatorTest = Fixture;

TEST(TrapezoidalInterpolatorTest, MatchesClosedFormsFromRestToRest) {
    struct Case {
        const char* name;
        double length, vmax, a;
    };
    constexpr Case kCases[] = {{"cruises", 100, 50, 500}, {"triangle", 1, 50, 500}, {"exactly reaches", 5, 50, 500}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        TrapezoidalInterpolator t;
        t.Set({0, 0, c.vmax, c.a, c.length});
        EXPECT_NEAR(t.TotalTime(), RestToRest(c.length, c.vmax, c.a), 1e-4);
        EXPECT_NEAR(t.DistanceAt(t.TotalTime()), c.length, 1e-3);
        EXPECT_NEAR(t.SpeedAt(t.TotalTime() / 2), std::min(c.vmax, std::sqrt(c.length * c.a)), 1e-3);
    }
}

TEST_F(RunTimeEstimatorTest, EmptyPathTakesNoTime) {
    EXPECT_EQ(Plan(), 0.0f);
    EXPECT_TRUE(estimator.Entries().empty());
}

TEST_F(RunTimeEstimatorTest, SingleLineFromRestToRest) {
    AddLine(path, At(0, 0), At(100, 0));
    EXPECT_NEAR(Plan(), RestToRest(100, 50, 500), 1e-4);  // 2.1 s

    path.clear();
    AddLine(path, At(0, 0), At(1, 0));
    EXPECT_NEAR(Plan(), RestToRest(1, 50, 500), 1e-4);  // triangle
}

TEST_F(RunTimeEstimatorTest, ZeroLengthMoveGetsNoEntry) {
    AddLine(path, At(5, 5), At(5, 5));
    EXPECT_EQ(Plan(), 0.0f);
    EXPECT_TRUE(estimator.Entries().empty());
}

TEST_F(RunTimeEstimatorTest, CollinearJunctionKeepsSpeedRightAngleStops) {
    // Three 100 mm moves. The first two entries always start from rest; the
    // third starts at full speed when it continues straight on, which saves
    // its acceleration (0.05 s) and the second move's braking (0.05 s).
    AddLine(path, At(0, 0), At(100, 0));
    AddLine(path, At(100, 0), At(200, 0));
    AddLine(path, At(200, 0), At(300, 0));
    EXPECT_NEAR(Plan(), 3 * 2.1 - 0.1, 1e-3);
    EXPECT_NEAR(estimator.Entries()[2].time, 2.05, 1e-4);

    path.clear();
    AddLine(path, At(0, 0), At(100, 0));
    AddLine(path, At(100, 0), At(100, 100));
    AddLine(path, At(100, 100), At(0, 100));
    EXPECT_NEAR(Plan(), 3 * 2.1, 1e-3);
}

TEST_F(RunTimeEstimatorTest, PierceBeforeAStraightRunDoesNotStopItsFirstJunction) {
    // The torch-on only gives the point the lead starts from: the lead and
    // the contour it runs straight into still share their junction speed.
    AddTorch(path, At(0, 0), SpindleClockwise);
    AddLine(path, At(0, 0), At(100, 0));
    AddLine(path, At(100, 0), At(200, 0));
    Plan();
    const auto& e = estimator.Entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_NEAR(e[1].time, 2.05, 1e-4);
    EXPECT_NEAR(e[2].time, 2.05, 1e-4);
    EXPECT_NEAR(estimator.TotalTime(), estimator.PierceTime() + estimator.ApproachTime() + 4.1, 1e-3);
}

TEST_F(RunTimeEstimatorTest, CvErrorZeroStopsAtEveryBend) {
    params.CvError.Set(0.0f);
    AddLine(path, At(0, 0), At(100, 0));
    AddLine(path, At(100, 0), At(200, 0));
    AddLine(path, At(200, 0), At(300, 10));  // a slight bend
    EXPECT_NEAR(Plan(), 2 * 2.1 + RestToRest(std::hypot(100.0, 10.0), 50, 500), 1e-3);
}

TEST_F(RunTimeEstimatorTest, DwellAddsItsTimeAndStopsTheMoveBefore) {
    AddLine(path, At(0, 0), At(100, 0));
    auto dwell = std::make_unique<PSegmentDelay>(1, At(100, 0), 2.0f);
    dwell->start = At(100, 0);
    path.push_back(std::move(dwell));
    AddLine(path, At(100, 0), At(200, 0));
    EXPECT_NEAR(Plan(), 2 * 2.1 + 2.0, 1e-4);
}

TEST_F(RunTimeEstimatorTest, PlasmaPierceWithoutTouchSensor) {
    AddTorch(path, At(0, 0), SpindleClockwise);
    // Pierce 1 s + 0.25 s + the 1.5 mm drop to the cutting height (a triangle),
    // plus the approach from the 60 mm safe height to the 3 mm pierce height.
    const double expected = 1.25 + RestToRest(1.5, 50, 500) + RestToRest(57, 50, 500);
    EXPECT_NEAR(Plan(), expected, 1e-4);
}

TEST_F(RunTimeEstimatorTest, RetractBelowCuttingHeightCostsTheDistanceItMoves) {
    // A safe height below the cutting height still moves the torch 0.5 mm.
    params.SafeZ.Set(1.0f);
    AddTorch(path, At(0, 0), SpindleOff);
    EXPECT_NEAR(Plan(), RestToRest(0.5, 50, 500), 1e-4);
}

TEST_F(RunTimeEstimatorTest, TouchOptimizeTouchesOnlyWhenFarFromTheLastPierce) {
    params.TouchSensorEnabled.Set(true);
    params.TouchOptimizeEnable.Set(true);
    params.TouchMaximumDistance.Set(10.0f);
    // A chain of pierces each within 10 mm of the one before never touches again,
    // even when it ends far from the first.
    for (float x : {0.0f, 8.0f, 16.0f, 24.0f, 100.0f}) {
        AddTorch(path, At(x, 0), SpindleClockwise);
    }
    Plan();
    const auto& e = estimator.Entries();
    ASSERT_EQ(e.size(), 5u);
    const float touch = estimator.PierceTime() + estimator.TouchTime();
    const float approach = estimator.PierceTime() + estimator.ApproachTime();
    EXPECT_GT(estimator.TouchTime(), 0.0f);
    EXPECT_FLOAT_EQ(e[0].time, touch);
    EXPECT_FLOAT_EQ(e[1].time, approach);
    EXPECT_FLOAT_EQ(e[2].time, approach);
    EXPECT_FLOAT_EQ(e[3].time, approach);
    EXPECT_FLOAT_EQ(e[4].time, touch);
}

TEST_F(RunTimeEstimatorTest, SmallHoleRunsAtHoleOptimizerSpeed) {
    // A full circle of diameter 10 mm, 31.4 mm long.
    auto circle = [] {
        Profile p;
        p.push_back(std::make_unique<PSegmentArcMove>(At(5, 0), At(5, 0), Vector3(0, 0, 0),
                                                      Vector3(0, 0, 1), 1));
        return p;
    };
    const double length = 2 * M_PI * 5;
    path = circle();
    EXPECT_NEAR(Plan(), RestToRest(length, 50, 500), 1e-3);

    params.HoleOptimizerEnabled.Set(true);
    params.HoleOptimizerSpeed.Set(60.0f);
    params.HoleOptimizerMaxHoleSize.Set(20.0f);
    path = circle();
    EXPECT_NEAR(Plan(), RestToRest(length, 30, 500), 1e-3);
}

TEST_F(RunTimeEstimatorTest, TightArcIsLimitedByCentripetalAcceleration) {
    // Radius 0.5 mm at 500 mm/s^2 allows sqrt(0.5 * 500) = 15.8 mm/s.
    path.push_back(std::make_unique<PSegmentArcMove>(At(0.5f, 0), At(-0.5f, 0), Vector3(0, 0, 0),
                                                     Vector3(0, 0, 1), 1));
    const double vmax = std::sqrt(0.5 * 500);
    EXPECT_NEAR(Plan(), RestToRest(M_PI * 0.5, vmax, 500), 1e-3);
}

TEST_F(RunTimeEstimatorTest, OxyfuelPierceAddsPreheatAndHeights) {
    params.MachineMode.Set(2u);
    params.OxyCutPierceTime.Set(10.0f);
    params.OxyCutPreHeatTime.Set(10.0f);
    params.OxyCutPreHeatHeight.Set(5.0f);
    params.OxyCutPierceHeight.Set(10.0f);
    params.OxyCutCuttingHeight.Set(8.0f);
    params.PlateTopZ.Set(0.0f);
    AddTorch(path, At(0, 0), SpindleClockwise);
    const double expected =
        20 + RestToRest(55, 50, 500) + RestToRest(5, 50, 500) + RestToRest(2, 50, 500);
    EXPECT_NEAR(Plan(), expected, 1e-4);
}

// A plan taken a stretch at a time is the whole plan: the same entries, bit
// for bit and in order, and the same total, whatever sits at the stretches'
// ends (junctions just after a torch switch, a first rapid, dwells, M codes,
// probes, full circles, pierces near and far for the touch rule).
TEST_F(RunTimeEstimatorTest, PlanTakenAStretchAtATimeIsTheWholePlan) {
    const auto arc = [](Position from, Position to, Vector3 centre, float nz) {
        auto s = std::make_unique<PSegmentArcMove>(to, to, centre, Vector3(0, 0, nz), 1);
        s->start = from;
        return s;
    };
    // Parts of a generated nest: rapid, torch on, lead, contour of lines and
    // arcs (some with a dwell, an M code or a probe in it), torch off.
    const auto nest = [&](int parts, unsigned seed, bool leadingTorch) {
        Profile p;
        if (leadingTorch) AddTorch(p, At(0, 0), SpindleClockwise);
        Position at = At(0, 0);
        for (int k = 0; k < parts; ++k) {
            seed = seed * 1103515245u + 12345u;
            const float x = static_cast<float>(k % 7) * 40.0f + static_cast<float>(seed % 9);
            const float y = static_cast<float>(k / 7) * 40.0f;
            const Position corner = At(x, y);
            auto rapid = std::make_unique<PSegmentRapidMove>(1, corner, 0.0f);
            rapid->start = at;
            p.push_back(std::move(rapid));
            AddTorch(p, corner, SpindleClockwise);
            const Position a = At(x + 20, y);
            const Position b = At(x + 20, y + 20);
            AddLine(p, corner, a);
            if (seed % 5 == 0) {
                p.push_back(arc(a, a, Vector3(x + 20, y + 4, 0), 1));  // a small full circle
            }
            if (seed % 3 == 0) {
                auto dwell = std::make_unique<PSegmentDelay>(1, a, 0.5f);
                dwell->start = a;
                p.push_back(std::move(dwell));
            }
            p.push_back(arc(a, b, Vector3(x + 20, y + 10, 0), seed % 2 == 0 ? 1.0f : -1.0f));
            if (seed % 7 == 0) {
                auto m = std::make_unique<PSegmentMCode>(1, b, 8);
                m->start = b;
                p.push_back(std::move(m));
            }
            if (seed % 11 == 0) {
                auto probe = std::make_unique<PSegmentLinearProbe>(1, At(x + 20, y + 20, -2), 300.0f);
                probe->start = b;
                p.push_back(std::move(probe));
            }
            AddLine(p, b, At(x, y + 20));
            AddLine(p, At(x, y + 20), At(x, y + 20.5f));  // nearly straight on: a fast junction
            AddLine(p, At(x, y + 20.5f), corner);
            if (seed % 4 != 0) AddTorch(p, corner, SpindleOff);
            at = corner;
        }
        return p;
    };
    struct Case {
        const char* name;
        int parts;
        bool leadingTorch;
        bool touchOptimize;
    };
    constexpr Case kCases[] = {
        {"empty", 0, false, false},
        {"one part", 1, false, false},
        {"starts with the torch", 3, true, false},
        {"a nest", 60, false, false},
        {"a nest touching again only far away", 60, true, true},
    };
    params.HoleOptimizerEnabled.Set(true);
    params.HoleOptimizerSpeed.Set(60.0f);
    params.HoleOptimizerMaxHoleSize.Set(15.0f);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        params.TouchSensorEnabled.Set(c.touchOptimize);
        params.TouchOptimizeEnable.Set(c.touchOptimize);
        params.TouchMaximumDistance.Set(50.0f);
        path = nest(c.parts, 7u, c.leadingTorch);
        const float whole = Plan();
        const std::vector<PlanEntry> all = estimator.Entries();
        std::vector<PlanEntry> taken;
        estimator.PlanEach(path, [&taken](const PlanEntry& e) { taken.push_back(e); });
        EXPECT_TRUE(estimator.Entries().empty());
        EXPECT_EQ(estimator.TotalTime(), whole);
        ASSERT_EQ(taken.size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(taken[i].segment, all[i].segment);
            EXPECT_EQ(taken[i].maximumSpeed, all[i].maximumSpeed);
            EXPECT_EQ(taken[i].entrySpeed, all[i].entrySpeed);
            EXPECT_EQ(taken[i].exitSpeed, all[i].exitSpeed);
            EXPECT_EQ(taken[i].acceleration, all[i].acceleration);
            EXPECT_EQ(taken[i].time, all[i].time);
            EXPECT_EQ(taken[i].length, all[i].length);
        }
    }
}

}  // namespace
