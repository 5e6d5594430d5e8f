#include "render/CameraOrbitControl.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float AngleDegrees(Vector3 a, Vector3 b) {
  a.Normalize();
  b.Normalize();
  return std::acos(std::clamp(a.Dot(b), -1.0f, 1.0f)) * kRadiansToDegrees;
}

// The view's camera after its zoom-to-fit, and the control that moves it.
class OrbitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ZoomToFit(camera, kTableBox, 1.6f);
    start = camera;
    control.SetCamera(&camera);
  }
  Vector3 PivotPoint(const CameraPersp& c) const { return c.EyePoint() + c.ViewDirection() * c.PivotDistance(); }
  void Drag(Point from, Point to, bool left, bool middle, bool right) {
    control.MouseDown(from);
    control.MouseDrag(from, left, middle, right);
    control.MouseDrag(to, left, middle, right);
  }

  CameraPersp camera;
  CameraPersp start;
  CameraOrbitControl control;
};

TEST(Orbit, WithoutACameraEveryInputIsDropped) {
  CameraOrbitControl control;
  control.MouseDown({10, 10});
  control.MouseDrag({100, 100}, true, false, false);
  control.MouseWheel(3);
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragNone);
  control.MouseUp({0, 0});
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragNone);
  EXPECT_EQ(control.WindowToWorld(1, 1), Vector3());
}

TEST_F(OrbitTest, DollyOf400PixelsMovesTheEyeTowardsThePivotByOneOverE) {
  const float pivot0 = start.PivotDistance();
  Drag({100, 100}, {400, 200}, false, false, true);
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragDolly);
  const float m = std::exp(-1.0f);
  EXPECT_NEAR(camera.PivotDistance(), m * pivot0, 0.01f);
  // 63.2 % of the way; the pivot point itself stays.
  ExpectNear(camera.EyePoint(), start.EyePoint() + start.ViewDirection() * (pivot0 * (1 - m)), 0.01f);
  ExpectNear(PivotPoint(camera), PivotPoint(start), 0.01f);
  // Dragging back past the anchor moves the eye away.
  control.MouseDrag({0, 0}, false, false, true);
  EXPECT_GT(camera.PivotDistance(), pivot0);
}

TEST_F(OrbitTest, DollyStepsThatRoundToNothingOrGoTooFar) {
  // Left and middle together dolly too; a sum under one pixel truncates to 0.
  Drag({100, 100}, {100.6f, 100.3f}, true, true, false);
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragDolly);
  ExpectNear(camera.EyePoint(), start.EyePoint(), 1e-3f);
  EXPECT_EQ(camera.PivotDistance(), start.PivotDistance());
  // A huge drag stops the pivot distance at 1 while the eye keeps going.
  control.MouseDrag({100000, 100000}, true, true, false);
  EXPECT_EQ(camera.PivotDistance(), 1.0f);
}

TEST_F(OrbitTest, PanAcrossTheWindowMovesOnePivotDistance) {
  const float pivot0 = start.PivotDistance();
  Drag({0, 0}, {640, 0}, true, false, false);
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragPan);
  // Looking down with +Y up: right is +X, so the eye moves along -X.
  ExpectNear(camera.EyePoint(), start.EyePoint() - Vector3{pivot0, 0, 0}, 0.05f);
  control.MouseDrag({0, 480}, true, false, false);
  ExpectNear(camera.EyePoint(), start.EyePoint() + Vector3{0, pivot0, 0}, 0.05f);
  EXPECT_EQ(camera.PivotDistance(), pivot0);
  EXPECT_EQ(camera.Orientation(), start.Orientation());
}

TEST_F(OrbitTest, TumbleTurnsOneDegreePerTenPixelsAboutThePivot) {
  // Tilt the camera first so that yaw and pitch are both visible.
  Drag({0, 0}, {0, -300}, false, true, false);
  control.MouseUp({0, -300});
  const CameraPersp tilted = camera;
  ASSERT_NEAR(AngleDegrees(tilted.ViewDirection(), start.ViewDirection()), 30, 1e-2);

  Drag({0, 0}, {10, 0}, false, true, false);
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragTumble);
  // Yaw: -1 degree about the world up (+Y here).
  const Vector3 up = tilted.WorldUp();
  // Measured across the up axis: the direction's part square to it turned by 1 degree.
  const auto across = [&up](const Vector3& d) { return d - up * d.Dot(up); };
  EXPECT_NEAR(AngleDegrees(across(camera.ViewDirection()), across(tilted.ViewDirection())), 1, 2e-2);
  EXPECT_NEAR(camera.ViewDirection().Dot(up), tilted.ViewDirection().Dot(up), 1e-5);
  EXPECT_LT(Vector3::Cross(tilted.ViewDirection(), camera.ViewDirection()).Dot(up), 0);
  ExpectNear(PivotPoint(camera), PivotPoint(tilted), 0.05f);
  EXPECT_EQ(camera.PivotDistance(), tilted.PivotDistance());

  // Pitch: +1 degree about normalise(up x view direction).
  control.MouseUp({10, 0});
  const CameraPersp before = camera;
  Drag({0, 0}, {0, 10}, false, true, false);
  Vector3 axis = Vector3::Cross(up, before.ViewDirection());
  axis.Normalize();
  EXPECT_NEAR(AngleDegrees(camera.ViewDirection(), before.ViewDirection()), 1, 2e-2);
  EXPECT_NEAR(camera.ViewDirection().Dot(axis), 0, 1e-5);
  EXPECT_GT(Vector3::Cross(before.ViewDirection(), camera.ViewDirection()).Dot(axis), 0);
}

TEST_F(OrbitTest, UpsideDownCameraTumblesTheOtherWay) {
  // Pitch the camera over the top so that its up points down the world's.
  Drag({0, 0}, {0, 1500}, false, true, false);
  control.MouseUp({0, 0});
  const CameraPersp flipped = camera;
  ASSERT_LT(RotateVector(flipped.Orientation(), flipped.WorldUp()).y, 0);
  Drag({0, 0}, {10, 0}, false, true, false);
  const Vector3 up = flipped.WorldUp();
  EXPECT_GT(Vector3::Cross(flipped.ViewDirection(), camera.ViewDirection()).Dot(up), 0);
}

TEST(Orbit, TumbleLookingAlongTheWorldUpStaysFinite) {
  // The pixel camera looks down -Z with world up +Z: up x direction is zero.
  CameraPersp camera(640, 480, 45);
  CameraOrbitControl control;
  control.SetCamera(&camera);
  const Vector3 pivot = camera.EyePoint() + camera.ViewDirection() * camera.PivotDistance();
  control.MouseDown({0, 0});
  control.MouseDrag({0, 0}, false, true, false);
  control.MouseDrag({30, 100}, false, true, false);
  ASSERT_TRUE(Finite(camera.EyePoint()));
  ASSERT_TRUE(Finite(camera.ViewDirection()));
  const Quaternion& q = camera.Orientation();
  EXPECT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
  // The pitch still happened (10 degrees), about the pivot.
  EXPECT_NEAR(AngleDegrees(camera.ViewDirection(), {0, 0, -1}), 10, 1e-2);
  ExpectNear(camera.EyePoint() + camera.ViewDirection() * camera.PivotDistance(), pivot, 0.05f);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(std::isfinite(camera.ViewMatrix().m[i]));
  }
}

TEST_F(OrbitTest, WheelZoomsAboutThePivotOnlyWhenNoDragIsActive) {
  const float pivot0 = start.PivotDistance();
  control.MouseWheel(1);
  EXPECT_NEAR(camera.PivotDistance(), 1.2f * pivot0, 0.01f);
  ExpectNear(camera.EyePoint(), start.EyePoint() - start.ViewDirection() * (0.2f * pivot0), 0.01f);
  control.MouseWheel(-1);
  EXPECT_NEAR(camera.PivotDistance(), pivot0, 0.01f);
  control.MouseWheel(-1);
  EXPECT_NEAR(camera.PivotDistance(), pivot0 / 1.2f, 0.01f);

  const CameraPersp before = camera;
  Drag({0, 0}, {5, 0}, true, false, false);
  const Vector3 eyeDuringDrag = camera.EyePoint();
  control.MouseWheel(3);
  EXPECT_EQ(camera.EyePoint(), eyeDuringDrag);
  EXPECT_EQ(camera.PivotDistance(), before.PivotDistance());
  control.MouseUp({5, 0});
  control.MouseWheel(-100);  // never below the minimum pivot distance
  EXPECT_EQ(camera.PivotDistance(), 1.0f);
}

// Zooming out far enough used to carry the table past the far clip, and the
// view went blank.
TEST_F(OrbitTest, WheelZoomOutKeepsTheTableInFrontOfTheFarClip) {
  struct WheelCase {
    const char* name;
    float increment;  // one wheel event
    int events;
  };
  constexpr WheelCase kCases[] = {
      {"one step", 1, 1},
      {"ten steps", 1, 10},
      {"forty steps in one event", 40, 1},
      {"sixty steps in one event", 60, 1},
      {"many fine steps", 0.05f, 2000},
  };
  const Vector3 corners[4] = {kTableBox.min, {kTableBox.max.x, kTableBox.min.y, 0}, kTableBox.max,
                              {kTableBox.min.x, kTableBox.max.y, 0}};
  for (const WheelCase& c : kCases) {
    SCOPED_TRACE(c.name);
    camera = start;
    for (int i = 0; i < c.events; ++i) control.MouseWheel(c.increment);
    EXPECT_LE(camera.PivotDistance(), 0.5f * camera.FarClip() + 0.01f);
    // The pivot point stays where it was: the zoom moves along the line of sight.
    ExpectNear(PivotPoint(camera), PivotPoint(start), 0.05f);
    for (const Vector3& corner : corners) {
      EXPECT_LT((corner - camera.EyePoint()).Dot(camera.ViewDirection()), camera.FarClip());
    }
    // The same view tumbled: its far corners stay in front too.
    control.MouseDown({320, 240});
    control.MouseDrag({320, 240}, false, true, false);
    control.MouseDrag({320, 100}, false, true, false);
    control.MouseUp({320, 100});
    for (const Vector3& corner : corners) {
      EXPECT_LT((corner - camera.EyePoint()).Dot(camera.ViewDirection()), camera.FarClip());
    }
  }
  // A dolly drag away from the pivot stops at the same distance.
  camera = start;
  Drag({400, 400}, {-20000, -20000}, false, false, true);
  EXPECT_NEAR(camera.PivotDistance(), 0.5f * camera.FarClip(), 0.5f);
  ExpectNear(PivotPoint(camera), PivotPoint(start), 0.05f);
  control.MouseUp({-20000, -20000});
  // Zooming in again works from the limit.
  camera = start;
  control.MouseWheel(100);
  const float limit = camera.PivotDistance();
  EXPECT_NEAR(limit, 0.5f * camera.FarClip(), 0.5f);
  control.MouseWheel(-1);
  EXPECT_NEAR(camera.PivotDistance(), limit / 1.2f, 0.5f);
}

// A view framed beyond half the far clip (a program wider than the table)
// is not pushed farther by the wheel, and zooms in as usual.
TEST_F(OrbitTest, WheelDoesNotMoveOutAViewFramedBeyondTheLimit) {
  ZoomToFit(camera, Box3({0, 0, 0}, {30000, 12000, 0}), 1.6f);
  const CameraPersp framed = camera;
  ASSERT_GT(framed.PivotDistance(), 0.5f * framed.FarClip());
  control.MouseWheel(5);
  EXPECT_FLOAT_EQ(camera.PivotDistance(), framed.PivotDistance());
  ExpectNear(camera.EyePoint(), framed.EyePoint(), 0.01f);
  control.MouseWheel(-1);
  EXPECT_NEAR(camera.PivotDistance(), framed.PivotDistance() / 1.2f, 1.0f);
}

TEST_F(OrbitTest, MovingWithNoButtonChangesNothing) {
  Drag({0, 0}, {50, 0}, true, false, false);
  const Vector3 eye = camera.EyePoint();
  control.MouseDrag({300, 300}, false, false, false);
  EXPECT_EQ(camera.EyePoint(), eye);
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragPan);
}

TEST_F(OrbitTest, AddingTheMiddleButtonRestartsAsADollyFromTheCursor) {
  Drag({0, 0}, {100, 0}, true, false, false);
  const Vector3 panned = camera.EyePoint();
  const float pivot = camera.PivotDistance();
  control.MouseDrag({120, 0}, true, true, false);  // restarts here: no step yet
  EXPECT_EQ(control.Mode(), CameraOrbitControl::DragDolly);
  ExpectNear(camera.EyePoint(), panned, 1e-3f);
  control.MouseDrag({520, 0}, true, true, false);
  EXPECT_NEAR(camera.PivotDistance(), std::exp(-1.0f) * pivot, 0.01f);
}

TEST_F(OrbitTest, WindowToWorldGivesNearPlanePointsUnderTheCursor) {
  const Vector3 centre = control.WindowToWorld(320, 240);
  ExpectNear(centre, camera.EyePoint() + camera.ViewDirection() * camera.NearClip(), 1e-2f);
  const Vector3 topLeft = control.WindowToWorld(0, 0);
  EXPECT_LT(topLeft.x, centre.x);
  EXPECT_GT(topLeft.y, centre.y);
  CameraOrbitControl other;
  other.CopySettings(control);
  EXPECT_EQ(other.WindowSize(), (std::pair<int32_t, int32_t>{640, 480}));
  other.MouseWheel(1);  // drives the same camera
  EXPECT_NEAR(camera.PivotDistance(), 1.2f * start.PivotDistance(), 0.01f);
}

}  // namespace
