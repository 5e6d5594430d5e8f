#include "render/Camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "render/CameraVariants.h"

namespace {

constexpr float kTol = 1e-4f;

void ExpectNear(const Vector3& actual, const Vector3& expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

void ExpectIdentity(const Matrix4& m, float tol) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f, tol) << "element " << i;
  }
}

Vector3 Column(const Matrix4& m, int c) { return {m.At(0, c), m.At(1, c), m.At(2, c)}; }

TEST(Camera, DefaultPerspectiveCamera) {
  CameraPersp camera;
  EXPECT_NEAR(camera.PivotDistance(), std::sqrt(2009.0f), kTol);
  const Matrix4& p = camera.ProjectionMatrix();
  EXPECT_NEAR(p.m[0], 2.37876f, kTol);
  EXPECT_NEAR(p.m[5], 3.17159f, kTol);
  EXPECT_NEAR(p.m[10], -1.002002f, 1e-6f);
  EXPECT_NEAR(p.m[14], -2.002002f, 1e-6f);
  EXPECT_EQ(p.m[11], -1.0f);
  EXPECT_EQ(p.m[15], 0.0f);
  float left, top, right, bottom, nearClip, farClip;
  camera.GetFrustum(left, top, right, bottom, nearClip, farClip);
  EXPECT_NEAR(top, 0.31530f, kTol);
  EXPECT_NEAR(right, 0.42039f, kTol);
  EXPECT_EQ(left, -right);
  EXPECT_EQ(bottom, -top);
  // It looks at the origin: the origin is in the middle of any image.
  const Point centre = camera.WorldToScreen({0, 0, 0}, 800, 600);
  EXPECT_NEAR(centre.x, 400, 1e-2);
  EXPECT_NEAR(centre.y, 300, 1e-2);
  // The inverse projection undoes the projection.
  ExpectIdentity(camera.ProjectionMatrix() * camera.InverseProjectionMatrix(), 1e-5f);
  ExpectIdentity(camera.ViewMatrix() * camera.InverseViewMatrix(), 1e-5f);
}

TEST(Camera, LookingStraightDownGivesTheIdentityOrientation) {
  CameraPersp camera;
  camera.LookAt({100, 50, 300}, {100, 50, 0}, {0, 1, 0});
  const Quaternion& q = camera.Orientation();
  EXPECT_NEAR(q.w, 1, 1e-6);
  EXPECT_NEAR(q.x, 0, 1e-6);
  EXPECT_NEAR(q.y, 0, 1e-6);
  EXPECT_NEAR(q.z, 0, 1e-6);
  const Matrix4& v = camera.ViewMatrix();
  const float rows[3][4] = {{1, 0, 0, -100}, {0, 1, 0, -50}, {0, 0, 1, -300}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(v.At(r, c), rows[r][c], 1e-4) << r << "," << c;
    }
  }
  Vector3 right, up;
  camera.RightAndUpVectors(right, up);
  ExpectNear(right, {1, 0, 0}, 1e-6f);
  ExpectNear(up, {0, 1, 0}, 1e-6f);
  // The target lands in the middle, a point above it (+y) higher on the screen.
  const Point target = camera.WorldToScreen({100, 50, 0}, 640, 480);
  EXPECT_NEAR(target.x, 320, 1e-3);
  EXPECT_NEAR(target.y, 240, 1e-3);
  const Point above = camera.WorldToScreen({100, 60, 0}, 640, 480);
  EXPECT_NEAR(above.x, 320, 1e-3);
  EXPECT_LT(above.y, 240);
}

TEST(Camera, WorldUpAlongTheViewFallsBackToYUp) {
  // The pixel camera's world up (0, 0, 1) is parallel to its view: the look
  // rotation falls back to +Y up and the plane z = 0 shows at 1 unit a pixel.
  CameraPersp camera(640, 480, 60);
  const Quaternion& q = camera.Orientation();
  EXPECT_NEAR(q.w, 1, 1e-6);
  EXPECT_NEAR(std::fabs(q.x) + std::fabs(q.y) + std::fabs(q.z), 0, 1e-6);
  EXPECT_NEAR(camera.NearClip() * 100, camera.FarClip(), 1e-2);
  const Point p = camera.WorldToScreen({100, 50, 0}, 640, 480);
  EXPECT_NEAR(p.x, 100, 1e-2);
  EXPECT_NEAR(p.y, 430, 1e-2);
  EXPECT_NEAR(WorldLengthOfPixel(camera, 640, 480), 1, 1e-3);
  EXPECT_NEAR(WorldLengthOfPixel(camera, 320, 240), 2, 1e-3);
}

TEST(Camera, OrientationSettersKeepDirectionAndRotationInStep) {
  CameraPersp camera;
  camera.SetOrientation({0, 0, 0, 0});
  EXPECT_EQ(camera.Orientation(), kIdentityRotation);
  EXPECT_EQ(camera.ViewDirection(), (Vector3{0, 0, -1}));

  // Straight back along +Z: the half turn about (0, -1, 0).
  camera.SetViewDirection({0, 0, 5});
  const Quaternion& half = camera.Orientation();
  EXPECT_NEAR(half.w, 0, 1e-6);
  EXPECT_NEAR(half.y, -1, 1e-6);
  ExpectNear(RotateVector(half, {0, 0, -1}), {0, 0, 1}, 1e-6f);

  const Vector3 directions[] = {{1, 0, 0}, {0.3f, -0.4f, 0.5f}, {0, 1, -1}, {0, 0, -1}};
  for (const Vector3& d : directions) {
    camera.SetViewDirection(d);
    Vector3 unit = d;
    unit.Normalize();
    ExpectNear(camera.ViewDirection(), unit, 1e-6f);
    ExpectNear(RotateVector(camera.Orientation(), {0, 0, -1}), unit, 1e-5f);
  }
}

TEST(Camera, QuaternionFromMatrixMatchesTheRotationInEachBranch) {
  // Half turns make x, y or z the largest candidate; the quarter turn w.
  struct RotationCase {
    const char* name;
    Vector3 back, up;
  };
  const RotationCase cases[] = {
      {"identity", {0, 0, 1}, {0, 1, 0}},
      {"half turn about x", {0, 0, -1}, {0, -1, 0}},
      {"half turn about y", {0, 0, -1}, {0, 1, 0}},
      {"half turn about z", {0, 0, 1}, {0, -1, 0}},
      {"oblique", {0.2f, -0.7f, 0.4f}, {0, 0, 1}},
      {"up parallel to back", {0, 0, 1}, {0, 0, 3}},
      {"zero vectors", {0, 0, 0}, {0, 0, 0}},
  };
  for (const RotationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Matrix4 m = LookRotationMatrix(c.back, c.up);
    const Quaternion q = QuaternionFromMatrix(m);
    EXPECT_NEAR(q.Norm(), 1, 1e-5);
    ExpectNear(RotateVector(q, {1, 0, 0}), Column(m, 0), 1e-5f);
    ExpectNear(RotateVector(q, {0, 1, 0}), Column(m, 1), 1e-5f);
    ExpectNear(RotateVector(q, {0, 0, 1}), Column(m, 2), 1e-5f);
  }
}

TEST(Camera, LensShiftMovesTheFrustumWindow) {
  struct ShiftCase {
    float x, y;
    float left, right, bottom, top;  // in units of the unshifted right and top
  };
  const ShiftCase cases[] = {
      {0, 0, -1, 1, -1, 1},
      {1, 0, 0, 2, -1, 1},
      {0, -1, -1, 1, -2, 0},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    CameraPersp camera;
    camera.SetLensShift(c.x, c.y);
    float left, top, right, bottom, n, f;
    camera.GetFrustum(left, top, right, bottom, n, f);
    const float t0 = std::tan(17.5f * kDegreesToRadians);
    const float r0 = t0 * 1.3333f;
    EXPECT_NEAR(left, c.left * r0, 1e-6);
    EXPECT_NEAR(right, c.right * r0, 1e-6);
    EXPECT_NEAR(bottom, c.bottom * t0, 1e-6);
    EXPECT_NEAR(top, c.top * t0, 1e-6);
  }
}

TEST(Camera, ZoomToFitFramesTheTableFromAbove) {
  CameraPersp camera;
  ZoomToFit(camera, kTableBox, 1.6f);
  const float r = 0.8f * std::sqrt(2.0f) * 2000;
  // 45 degrees at aspect 1.6: the vertical half-angle is the narrower one.
  ExpectNear(camera.EyePoint(), {1000, 1000, 2.61313f * r}, 0.5f);
  EXPECT_NEAR(camera.PivotDistance(), 2.61313f * r, 0.5f);
  ExpectNear(camera.ViewDirection(), {0, 0, -1}, 1e-6f);
  const Point middle = camera.WorldToScreen({1000, 1000, 0}, 1280, 800);
  EXPECT_NEAR(middle.x, 640, 1e-2);
  EXPECT_NEAR(middle.y, 400, 1e-2);
  // +Y up on the screen; the whole table is in view.
  const Point origin = camera.WorldToScreen({0, 0, 0}, 1280, 800);
  const Point far = camera.WorldToScreen({2000, 2000, 0}, 1280, 800);
  EXPECT_GT(origin.x, 0);
  EXPECT_LT(origin.y, 800);
  EXPECT_GT(origin.y, far.y);
  EXPECT_GT(far.y, 0);
  EXPECT_LT(far.x, 1280);
}

TEST(Camera, ZoomToFitOfNothingFramesTheTable) {
  // No program: the drawing's box is still empty (+1e15 .. -1e15).
  CameraPersp empty, table;
  ZoomToFit(empty, Box3(), 1.6f);
  ZoomToFit(table, kTableBox, 1.6f);
  ExpectNear(empty.EyePoint(), table.EyePoint(), 1e-3f);
  EXPECT_EQ(empty.PivotDistance(), table.PivotDistance());
  // A program's own box is framed about its middle.
  CameraPersp part;
  ZoomToFit(part, Box3({100, 200, 0}, {300, 400, 0}), 1.0f);
  EXPECT_NEAR(part.EyePoint().x, 200, 1e-3);
  EXPECT_NEAR(part.EyePoint().y, 300, 1e-3);
  EXPECT_LT(part.EyePoint().z, 2000);
  // A drawing of a single point (a program of M codes only) still gives a
  // usable view above it.
  CameraPersp point;
  ZoomToFit(point, Box3({50, 60, 0}, {50, 60, 0}), 1.6f);
  EXPECT_GT(point.EyePoint().z, 1);
  const float pixel = WorldLengthOfPixel(point, 1280, 800);
  EXPECT_TRUE(std::isfinite(pixel));
  EXPECT_GT(pixel, 0);
}

// A box framed from farther than the usual far clip (more than about 9.5 m
// across) once lay wholly beyond it, and nothing of the table was drawn.
TEST(Camera, ZoomToFitKeepsTheWholeBoxBetweenTheClipPlanes) {
  struct BoxCase {
    const char* name;
    Box3 box;
  };
  const BoxCase cases[] = {
      {"the table", kTableBox},
      {"a nest 9 m wide", Box3({0, 0, 0}, {8800, 960, 0})},
      {"a strip 13 m wide", Box3({0, 0, 0}, {13186, 640, 0})},
      {"a nest 17 m square", Box3({0, 0, 0}, {16940, 16960, 0})},
      {"a sheet 100 m square, away from the origin", Box3({-50000, 20000, 0}, {50000, 120000, 0})},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    CameraPersp camera;
    ZoomToFit(camera, c.box, 1300.0f / 768.0f);
    // The usual depth resolution: far 20000 times near, as for the table.
    EXPECT_NEAR(camera.FarClip() / camera.NearClip(), 20000.0f, 1.0f);
    const Box3& b = c.box;
    for (const Vector3& p : {b.min, b.max, Vector3(b.min.x, b.max.y, 0), Vector3(b.max.x, b.min.y, 0),
                             (b.min + b.max) * 0.5f}) {
      const Vector3 ndc = camera.WorldToNdc(p);
      EXPECT_GT(ndc.z, -1.0f) << p.x << ", " << p.y;
      EXPECT_LT(ndc.z, 1.0f) << p.x << ", " << p.y;
      EXPECT_LE(std::fabs(ndc.x), 1.0f) << p.x << ", " << p.y;
      EXPECT_LE(std::fabs(ndc.y), 1.0f) << p.x << ", " << p.y;
    }
  }
}

TEST(Camera, FramedSphereOfRadiusZeroPutsTheEyeOnTheCentre) {
  CameraPersp camera;
  const CameraPersp framed = camera.FramedSphere({{1, 2, 3}, 0});
  ExpectNear(framed.EyePoint(), {1, 2, 3}, 1e-6f);
  EXPECT_EQ(framed.PivotDistance(), 0);
  ExpectNear(camera.EyePoint(), {28, 21, 28}, 1e-6f);  // the original stays
}

TEST(Camera, ScreenRayThroughTheCentreIsTheViewDirection) {
  CameraPersp camera;
  Vector3 origin, direction;
  camera.ScreenRay(0.5f, 0.5f, origin, direction);
  ExpectNear(origin, {28, 21, 28}, 1e-6f);
  ExpectNear(direction, camera.ViewDirection(), 1e-5f);
  // The top edge of the image is half the vertical field above the centre.
  camera.ScreenRay(0.5f, 1.0f, origin, direction);
  EXPECT_NEAR(std::acos(direction.Dot(camera.ViewDirection())), 17.5f * kDegreesToRadians, 1e-2);
}

TEST(Camera, NearAndFarCornersSpanTheFrustum) {
  CameraPersp camera(640, 480, 60);
  Vector3 tl, tr, bl, br, ftl, ftr, fbl, fbr;
  camera.NearPlaneCorners(tl, tr, bl, br);
  camera.FarPlaneCorners(ftl, ftr, fbl, fbr);
  // Looking down -Z over (320, 240): corners around that axis, far ones
  // scaled by far / near.
  EXPECT_NEAR(tl.z, camera.EyePoint().z - camera.NearClip(), 1e-2);
  EXPECT_NEAR((tl.x + br.x) / 2, 320, 1e-3);
  EXPECT_GT(tl.y, bl.y);
  EXPECT_LT(tl.x, tr.x);
  EXPECT_NEAR((ftr.x - ftl.x) / (tr.x - tl.x), 100, 1e-2);
  // The far corners lie on the rays through the near ones.
  const Point a = camera.WorldToScreen(tl, 640, 480);
  const Point b = camera.WorldToScreen(ftl, 640, 480);
  EXPECT_NEAR(a.x, 0, 1e-2);
  EXPECT_NEAR(a.y, 0, 1e-2);
  EXPECT_NEAR(b.x, 0, 1e-1);
  EXPECT_NEAR(b.y, 0, 1e-1);
}

TEST(CameraOrtho, ProjectionAndItsInverse) {
  CameraOrtho camera(-1, 1, -1, 1, 1, 100);
  const Matrix4& p = camera.ProjectionMatrix();
  EXPECT_NEAR(p.m[0], 1, 1e-6);
  EXPECT_NEAR(p.m[5], 1, 1e-6);
  EXPECT_NEAR(p.m[10], -0.020202f, 1e-6);
  EXPECT_NEAR(p.m[14], -1.020202f, 1e-6);
  ExpectIdentity(p * camera.InverseProjectionMatrix(), 1e-6f);
  ExpectIdentity(camera.ViewMatrix(), 0);  // marked current as the identity
  EXPECT_FALSE(camera.IsPerspective());
  CameraOrtho looking;
  looking.SetOrtho(0, 640, 0, 480, -1, 1);
  const Point p0 = looking.WorldToScreen({0, 0, 0}, 640, 480);
  EXPECT_NEAR(p0.x, 0, 1e-3);
  EXPECT_NEAR(p0.y, 480, 1e-3);
}

TEST(CameraPerspStereo, MonoUntilStereoIsOnThenEachEyeIsShifted) {
  CameraPerspStereo stereo;
  stereo.SetConvergence(30, true);
  EXPECT_EQ(stereo.EyeSeparation(), 1.0f);
  CameraPersp mono;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(stereo.ProjectionMatrix().m[i], mono.ProjectionMatrix().m[i]);
    EXPECT_EQ(stereo.ViewMatrix().m[i], mono.ViewMatrix().m[i]);
  }
  Vector3 s[4], m[4];
  stereo.NearPlaneCorners(s[0], s[1], s[2], s[3]);
  mono.NearPlaneCorners(m[0], m[1], m[2], m[3]);
  for (int i = 0; i < 4; ++i) {
    ExpectNear(s[i], m[i], 1e-4f);
  }

  stereo.stereoEnabled = true;
  Vector3 right, up;
  mono.RightAndUpVectors(right, up);
  for (const bool left : {true, false}) {
    SCOPED_TRACE(left ? "left eye" : "right eye");
    stereo.leftEyeSelected = left;
    const Vector3 expectedEye = mono.EyePoint() + right * (left ? -0.5f : 0.5f);
    ExpectNear(stereo.ShiftedEyePoint(), expectedEye, 1e-5f);
    const Matrix4& inverse = stereo.InverseViewMatrix();
    ExpectNear({inverse.m[12], inverse.m[13], inverse.m[14]}, expectedEye, 1e-4f);
    // Both eyes converge on the point at the convergence distance.
    const Vector3 converged = mono.EyePoint() + mono.ViewDirection() * 30.0f;
    const Point onScreen = stereo.WorldToScreen(converged, 800, 600);
    EXPECT_NEAR(onScreen.x, 400, 1e-2);
  }
}

TEST(Spheres, BoundingSphereAndProjection) {
  struct BoundCase {
    std::vector<Vector3> points;
    Vector3 centre;
    float radius;
  };
  const BoundCase cases[] = {
      {{}, {0, 0, 0}, 0},
      {{{3, 4, 5}}, {3, 4, 5}, 0},
      {{{0, 0, 0}, {2, 0, 0}}, {1, 0, 0}, 1},
  };
  for (const BoundCase& c : cases) {
    const Sphere s = BoundingSphere(c.points);
    ExpectNear(s.centre, c.centre, 1e-6f);
    EXPECT_NEAR(s.radius, c.radius, 1e-6);
  }
  // On the view axis the ellipse is a circle of f r / sqrt(z^2 - r^2).
  Point centre, a, b;
  ProjectSphere({{0, 0, -10}, 2}, 1.5f, &centre, &a, &b);
  const float k = 1.5f * 2 / std::sqrt(96.0f);
  EXPECT_NEAR(a.x, k, 1e-6);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(b.x, 0);
  EXPECT_NEAR(b.y, k, 1e-6);
  EXPECT_NEAR(centre.x, 0, 1e-6);

  Matrix4 move(Vector3{1, 2, 3});
  move.Scale({2, 2, 2});
  const Sphere moved = Sphere{{1, 0, 0}, 1.5f}.Transformed(move);
  ExpectNear(moved.centre, {3, 2, 3}, 1e-6f);
  EXPECT_NEAR(moved.radius, 3, 1e-6);
}

}  // namespace
