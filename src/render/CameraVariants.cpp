/*
 * Builds projections for a box-shaped view volume and for two offset eyes, and works out the
 * ellipse a sphere covers in the image. Setters store values and mark matrices stale; the Update
 * methods rebuild the cached ones. The stereo camera lets its base build the mono matrices first,
 * derives a left and a right copy, and picks one by the current flags. Spheres are moved into eye
 * space and projected in units of the image height before pixels come in.
 */
#include "render/CameraVariants.h"

#include <algorithm>
#include <cmath>

namespace {

Vector3 ToEyeSpace(const Matrix4& view, const Vector3& p) {
  Vector3 q = p;
  view.Transform(q);
  return q;
}

// A projected point (in image-height units, centre 0) to pixels.
Point ImageToPixels(const Point& p, const Point& size) {
  // Dividing by the aspect ratio brings x to the same -0.5 to 0.5 range as y. In a 640 x 480 image
  // p.x = 0.6667 gives 0.5 + 0.5 = 1, pixel 640.
  const float a = size.x / size.y;
  return {(p.x / a + 0.5f) * size.x, (p.y + 0.5f) * size.y};
}

// A projected axis to pixels: the difference of its two projected ends.
Point AxisToPixels(const Point& centre, const Point& axis, const Point& size) {
  const Point plus = ImageToPixels(centre + axis * 0.5f, size);
  const Point minus = ImageToPixels(centre - axis * 0.5f, size);
  return plus - minus;
}

}  // namespace

// ---- CameraOrtho -----------------------------------------------------------

CameraOrtho::CameraOrtho() {
  LookAt({0, 0, 0.1f}, {0, 0, 0}, {0, 1, 0});
  fov = 35;
  MarkProjectionStale();
}

CameraOrtho::CameraOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
  SetOrtho(left, right, bottom, top, nearPlane, farPlane);
  // Marks both view matrices as current, so they are used as constructed and not built from the
  // eye and orientation.
  viewCurrent = true;
  inverseViewCurrent = true;
}

void CameraOrtho::SetOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
  frustumLeft = left;
  frustumRight = right;
  frustumBottom = bottom;
  frustumTop = top;
  nearClip = nearPlane;
  farClip = farPlane;
  MarkProjectionStale();
}

// Maps l..r, b..t and depths -n..-f onto -1..1. With l = 0 and r = 640, m[0] is 0.003125 and m[12]
// is -1, so x = 640 lands on 1. The two limits of a pair must differ, or a divisor is zero.
void CameraOrtho::UpdateProjection() {
  const float l = frustumLeft, r = frustumRight, b = frustumBottom, t = frustumTop, n = nearClip, f = farClip;
  projection = Matrix4();
  projection.m[0] = 2 / (r - l);
  projection.m[5] = 2 / (t - b);
  projection.m[10] = -2 / (f - n);
  projection.m[12] = -(r + l) / (r - l);
  projection.m[13] = -(t + b) / (t - b);
  projection.m[14] = -(f + n) / (f - n);
  // The inverse is written out directly, so a change to the matrix above needs the matching change
  // here.
  inverseProjection = Matrix4();
  inverseProjection.m[0] = (r - l) / 2;
  inverseProjection.m[5] = (t - b) / 2;
  inverseProjection.m[10] = -(f - n) / 2;
  inverseProjection.m[12] = (r + l) / 2;
  inverseProjection.m[13] = (t + b) / 2;
  inverseProjection.m[14] = -(f + n) / 2;
  projectionCurrent = true;
}

// ---- CameraPerspStereo -----------------------------------------------------

void CameraPerspStereo::SetConvergence(float distance, bool adjustSeparation) {
  convergence = distance;
  MarkProjectionStale();
  if (adjustSeparation) {
    separation = distance / 30.0f;
  }
}

float CameraPerspStereo::EyeSign() const {
  if (!stereoEnabled) {
    return 0.0f;
  }
  return leftEyeSelected ? 1.0f : -1.0f;
}

Vector3 CameraPerspStereo::ShiftedEyePoint() const {
  const Vector3 right = RotateVector(orientation, {1, 0, 0});
  return eye - right * (EyeSign() * separation / 2.0f);
}

// The three sets are built together, so flipping the eye flags needs no rebuild. A reference
// fetched earlier still points to the eye chosen then.
const Matrix4& CameraPerspStereo::Selected(const Matrix4& mono, const Matrix4& left, const Matrix4& right) const {
  if (!stereoEnabled) {
    return mono;
  }
  return leftEyeSelected ? left : right;
}

void CameraPerspStereo::UpdateProjection() {
  CameraPersp::UpdateProjection();
  leftProjection = rightProjection = projection;
  leftInverseProjection = rightInverseProjection = inverseProjection;
  const float l = frustumLeft, r = frustumRight, n = nearClip;
  // Both side edges of an eye's near window slide by s / 2, so r - l stays and only the l + r
  // terms change. With n = 1, convergence 10 and separation 0.5, s is 0.05. A point at the
  // convergence distance then lands on the same image spot for both eyes. Convergence must not be
  // 0.
  const float s = n / convergence * separation;
  leftProjection.m[8] = (l + r + s) / (r - l);
  leftInverseProjection.m[12] = (l + r + s) / (2 * n);
  rightProjection.m[8] = (l + r - s) / (r - l);
  rightInverseProjection.m[12] = (l + r - s) / (2 * n);
  projectionCurrent = true;
}

void CameraPerspStereo::UpdateViewMatrix() {
  Camera::UpdateViewMatrix();
  const Vector3 right = RotateVector(orientation, {1, 0, 0});
  // The eyes look in parallel: they share the rotation and differ only in the translation, minus
  // the eye position measured along each camera axis.
  const auto eyeView = [this](const Vector3& e) {
    Matrix4 m = view;
    m.m[12] = -e.Dot(axisU);
    m.m[13] = -e.Dot(axisV);
    m.m[14] = -e.Dot(axisW);
    return m;
  };
  leftView = eyeView(eye - right * (separation / 2.0f));
  rightView = eyeView(eye + right * (separation / 2.0f));
  viewCurrent = true;
  inverseViewCurrent = false;
}

void CameraPerspStereo::UpdateInverseViewMatrix() {
  // RigidInverse reads the three forward matrices, so they must be current first.
  if (!viewCurrent) {
    UpdateViewMatrix();
  }
  inverseView = RigidInverse(view);
  leftInverseView = RigidInverse(leftView);
  rightInverseView = RigidInverse(rightView);
  inverseViewCurrent = true;
}

const Matrix4& CameraPerspStereo::ProjectionMatrix() {
  Camera::ProjectionMatrix();
  return Selected(projection, leftProjection, rightProjection);
}

const Matrix4& CameraPerspStereo::ViewMatrix() {
  Camera::ViewMatrix();
  return Selected(view, leftView, rightView);
}

const Matrix4& CameraPerspStereo::InverseViewMatrix() {
  Camera::InverseViewMatrix();
  return Selected(inverseView, leftInverseView, rightInverseView);
}

void CameraPerspStereo::ShiftedCorners(bool farPlane, Vector3& topLeft, Vector3& topRight,
                                       Vector3& bottomLeft, Vector3& bottomRight) {
  UpdateMatrices();
  // Half of the s in UpdateProjection. Scaled out to the convergence distance it equals half the
  // separation and cancels the eye shift, so both eyes' windows coincide there.
  const float o = nearClip / convergence * separation / 2.0f * EyeSign();
  const float scale = farPlane ? farClip / nearClip : 1.0f;
  Vector3 d = viewDirection;
  d.Normalize();
  const Vector3 centre = ShiftedEyePoint() + d * (farPlane ? farClip : nearClip);
  const auto at = [&](float x, float y) { return centre + (axisV * y + axisU * (x + o)) * scale; };
  topLeft = at(frustumLeft, frustumTop);
  topRight = at(frustumRight, frustumTop);
  bottomLeft = at(frustumLeft, frustumBottom);
  bottomRight = at(frustumRight, frustumBottom);
}

void CameraPerspStereo::NearPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft,
                                         Vector3& bottomRight) {
  ShiftedCorners(false, topLeft, topRight, bottomLeft, bottomRight);
}

void CameraPerspStereo::FarPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft,
                                        Vector3& bottomRight) {
  ShiftedCorners(true, topLeft, topRight, bottomLeft, bottomRight);
}

// ---- Spheres ---------------------------------------------------------------

Sphere Sphere::Transformed(const Matrix4& m) const {
  Vector3 c = centre;
  m.Transform(c);
  // A w of 0 leaves the translation out. Only the scale along x is measured, so the scale must be
  // uniform: 3 turns radius 2 into 6.
  const Vector4 r = TransformVector4(m, {radius, 0, 0, 0});
  return {c, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3])};
}

Sphere BoundingSphere(const std::vector<Vector3>& points) {
  if (points.empty()) {
    return {};
  }
  Box3 box;
  for (const Vector3& p : points) {
    box.Grow(p);
  }
  // Points (0,0,0), (4,0,0) and (0,2,0) give centre (2,1,0) and radius sqrt(5). The sphere need
  // not be the smallest one.
  const Vector3 centre = (box.min + box.max) * 0.5f;
  float radius2 = 0;
  for (const Vector3& p : points) {
    const Vector3 d = p - centre;
    radius2 = std::max(radius2, d.Dot(d));
  }
  return {centre, std::sqrt(radius2)};
}

// The ellipse is not centred on the projected sphere centre: (3, 0, -5) with radius 3 and f = 1
// gives centre x 0.9375, not 0.6, with half-axes 0.9375 and 0.75. Axis A points along the line
// from the image centre, axis B across it.
void ProjectSphere(const Sphere& s, float f, Point* centre, Point* axisA, Point* axisB) {
  const Vector3& c = s.centre;
  const Point o{-c.x, c.y};
  const float z2 = c.z * c.z;
  const float r2 = s.radius * s.radius;
  const float l2 = c.Dot(c);
  if (centre != nullptr) {
    *centre = {o.x * c.z * f / (z2 - r2), o.y * c.z * f / (z2 - r2)};
  }
  // l2 - z2 is x squared plus y squared, the divisor of both axes. Near the line of sight it
  // vanishes and the ellipse becomes a circle: depth 5, radius 3 and f = 1 give k = 3 / 4.
  if (std::fabs(z2 - l2) > 1e-5f) {
    const float a = std::sqrt(-((r2 - l2) * r2) / ((l2 - z2) * (r2 - z2) * (r2 - z2)));
    const float b = std::sqrt(std::fabs(r2 / ((r2 - z2) * (l2 - z2))));
    if (axisA != nullptr) {
      *axisA = {a * f * o.x, a * f * o.y};
    }
    if (axisB != nullptr) {
      *axisB = {-b * f * o.y, b * f * o.x};
    }
  } else {
    const float k = f * s.radius / std::sqrt(z2 - r2);
    if (axisA != nullptr) {
      *axisA = {k, 0};
    }
    if (axisB != nullptr) {
      *axisB = {0, k};
    }
  }
}

void ProjectSphereToScreen(const Sphere& eyeSphere, float focalLength, const Point& size, Point* centre,
                           Point* axisA, Point* axisB) {
  Point c, a, b;
  // Asks for all three results, because the axis conversions need the centre even when the caller
  // does not.
  ProjectSphere(eyeSphere, focalLength, &c, &a, &b);
  if (centre != nullptr) {
    *centre = ImageToPixels(c, size);
  }
  if (axisA != nullptr) {
    *axisA = AxisToPixels(c, a, size);
  }
  if (axisB != nullptr) {
    *axisB = AxisToPixels(c, b, size);
  }
}

float ProjectedSphereArea(const Sphere& s, float f, const Point& size) {
  const Vector3& c = s.centre;
  const float r2 = s.radius * s.radius;
  const float z2 = c.z * c.z;
  const float l2 = c.Dot(c);
  // Pi times the product of the half-axes. r2 - z2 is negative for a sphere clear of the eye
  // plane; the leading minus makes the area positive.
  const float area = -3.1415927f * f * f * r2 * std::sqrt(std::fabs((l2 - r2) / (r2 - z2))) / (r2 - z2);
  return area * size.x * size.y / 4.0f / (size.x / size.y);
}

float Camera::SphereScreenArea(const Sphere& sphere, const Point& size) {
  // The radius is kept as it is, since a view matrix only turns and moves. ViewMatrix() is
  // virtual, so a stereo camera measures from its selected eye.
  const Sphere eyeSphere{ToEyeSpace(ViewMatrix(), sphere.centre), sphere.radius};
  return ProjectedSphereArea(eyeSphere, FocalLength(), size);
}

void Camera::SphereScreenProjection(const Sphere& sphere, const Point& size, Point* centre, Point* axisA,
                                    Point* axisB) {
  const Sphere eyeSphere{ToEyeSpace(ViewMatrix(), sphere.centre), sphere.radius};
  ProjectSphereToScreen(eyeSphere, FocalLength(), size, centre, axisA, axisB);
}
