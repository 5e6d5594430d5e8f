/*
 * Turns a viewpoint and a lens into view and projection matrices, then uses them to map points to
 * the screen, cast rays and frame a sphere or a box. Setters store fields and mark the view or the
 * projection stale; the next accessor rebuilds it. A rebuild also refreshes the camera axes or the
 * near-window edges, so code reading those fields directly calls UpdateMatrices first. Orientation
 * and view direction describe one rotation, so a setter that turns the camera must keep them in
 * agreement.
 */
#include "render/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

float Length(const Vector3& v) { return std::sqrt(v.Dot(v)); }

Vector3 Normalized(Vector3 v) {
  v.Normalize();
  return v;
}

// Row r of m applied to (p, 1).
float RowTimesPoint(const Matrix4& m, int r, const Vector3& p) {
  return m.At(r, 0) * p.x + m.At(r, 1) * p.y + m.At(r, 2) * p.z + m.At(r, 3);
}

// Divides by w, then maps -1..1 to pixels, turning y over because it grows upwards in clip space.
// In an 800 x 600 image, (0, 1) after the division lands at (400, 0), the middle of the top edge.
Point ClipToScreen(const Vector4& c, float width, float height) {
  return {(c[0] / c[3] + 1.0f) * 0.5f * width, (1.0f - (c[1] / c[3] + 1.0f) * 0.5f) * height};
}

}  // namespace

// ---- Camera ----------------------------------------------------------------

void Camera::LookAt(const Vector3& newEye, const Vector3& target, const Vector3& up) {
  eye = newEye;
  worldUp = Normalized(up);
  viewDirection = Normalized(target - newEye);
  // The camera looks along -Z, so the matrix takes the reversed direction as its back axis.
  // LookRotationMatrix replaces an up parallel to the view, which lets the camera look straight
  // down with a Z up.
  orientation = QuaternionFromMatrix(LookRotationMatrix(-viewDirection, worldUp));
  pivotDistance = Length(target - newEye);
  MarkViewStale();
}

void Camera::LookAt(const Vector3& newEye, const Vector3& target) { LookAt(newEye, target, worldUp); }

void Camera::LookAt(const Vector3& target) { LookAt(eye, target, worldUp); }

void Camera::SetEyePoint(const Vector3& newEye) {
  eye = newEye;
  MarkViewStale();
}

void Camera::SetOrientation(const Quaternion& q) {
  orientation = q.Norm() > 0.0f ? q.Normalized() : kIdentityRotation;
  viewDirection = RotateVector(orientation, {0, 0, -1});
  MarkViewStale();
}

void Camera::SetViewDirection(const Vector3& direction) {
  const Vector3 d = Normalized(direction);
  viewDirection = d;
  const Vector3 forward{0, 0, -1};
  const float cosTheta = d.Dot(forward);
  // Near this limit s below approaches zero and the division by it would break down, so the half
  // turn is built directly, with w = 0.
  if (cosTheta < -0.99999988f) {
    // Opposite to -Z: a half turn about any axis across it.
    Vector3 axis = Vector3::Cross({0, 0, 1}, d);
    // With d on +Z itself the first cross product vanishes; X is then certain to lie across it.
    if (axis.Dot(axis) < 1.1920929e-7f) {
      axis = Vector3::Cross({1, 0, 0}, d);
    }
    axis.Normalize();
    orientation = {0.0f, axis.x, axis.y, axis.z};
  } else {
    // Half-angle form: s / 2 is the cosine of half the turn, and the cross product over s has the
    // length of its sine. For d = +X, s is 1.414 and the result (0.707, 0, -0.707, 0). World up
    // plays no part, unlike in LookAt.
    const float s = std::sqrt(2.0f * (1.0f + cosTheta));
    const Vector3 axis = Vector3::Cross(forward, d) / s;
    orientation = {s / 2.0f, axis.x, axis.y, axis.z};
  }
  MarkViewStale();
}

void Camera::SetWorldUp(const Vector3& up) {
  worldUp = Normalized(up);
  orientation = QuaternionFromMatrix(LookRotationMatrix(-viewDirection, up));
  MarkViewStale();
}

void Camera::SetAspectRatio(float newAspect) {
  aspect = newAspect;
  MarkProjectionStale();
}

const Matrix4& Camera::ProjectionMatrix() {
  if (!projectionCurrent) {
    UpdateProjection();
  }
  return projection;
}

const Matrix4& Camera::ViewMatrix() {
  if (!viewCurrent) {
    UpdateViewMatrix();
  }
  return view;
}

const Matrix4& Camera::InverseViewMatrix() {
  if (!inverseViewCurrent) {
    UpdateInverseViewMatrix();
  }
  return inverseView;
}

void Camera::UpdateViewMatrix() {
  // W comes from the view direction, U and V from the orientation; the three are perpendicular
  // only while those two fields agree.
  axisW = -Normalized(viewDirection);
  axisU = RotateVector(orientation, {1, 0, 0});
  axisV = RotateVector(orientation, {0, 1, 0});
  view = Matrix4();
  const Vector3* axes[3] = {&axisU, &axisV, &axisW};
  for (int r = 0; r < 3; ++r) {
    view.At(r, 0) = axes[r]->x;
    view.At(r, 1) = axes[r]->y;
    view.At(r, 2) = axes[r]->z;
    // Moves the eye to the origin of eye space. With the eye at (0, 0, 10) looking down -Z, row 2
    // gets -10, so the world origin has an eye depth of -10.
    view.At(r, 3) = -eye.Dot(*axes[r]);
  }
  viewCurrent = true;
  inverseViewCurrent = false;
}

void Camera::UpdateInverseViewMatrix() {
  // ViewMatrix may rebuild the view and thereby clear the inverse's flag, so the flag is set only
  // after this call.
  inverseView = InverseMatrix(ViewMatrix());
  inverseViewCurrent = true;
}

void Camera::NearPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft, Vector3& bottomRight) {
  UpdateMatrices();
  const Vector3 d = Normalized(viewDirection);
  const Vector3 centre = eye + d * nearClip;
  const auto at = [&](float x, float y) { return centre + axisV * y + axisU * x; };
  topLeft = at(frustumLeft, frustumTop);
  topRight = at(frustumRight, frustumTop);
  bottomLeft = at(frustumLeft, frustumBottom);
  bottomRight = at(frustumRight, frustumBottom);
}

void Camera::FarPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft, Vector3& bottomRight) {
  UpdateMatrices();
  const Vector3 d = Normalized(viewDirection);
  const Vector3 centre = eye + d * farClip;
  // The stored edges are measured at the near plane and grow in proportion to distance: with clip
  // 1 to 1000 they are 1000 times as wide at the far plane.
  const float scale = farClip / nearClip;
  const auto at = [&](float x, float y) { return centre + (axisV * y + axisU * x) * scale; };
  topLeft = at(frustumLeft, frustumTop);
  topRight = at(frustumRight, frustumTop);
  bottomLeft = at(frustumLeft, frustumBottom);
  bottomRight = at(frustumRight, frustumBottom);
}

Point Camera::WorldToScreen(const Vector3& point, float width, float height) {
  const Vector4 eyeSpace = TransformVector4(ViewMatrix(), {point.x, point.y, point.z, 1.0f});
  return ClipToScreen(TransformVector4(ProjectionMatrix(), eyeSpace), width, height);
}

Point Camera::EyeToScreen(const Vector3& point, const Point& size) {
  return ClipToScreen(TransformVector4(ProjectionMatrix(), {point.x, point.y, point.z, 1.0f}), size.x, size.y);
}

float Camera::EyeDepth(const Vector3& point) { return RowTimesPoint(ViewMatrix(), 2, point); }

Vector3 Camera::WorldToNdc(const Vector3& point) {
  const Vector4 eyeSpace = TransformVector4(ViewMatrix(), {point.x, point.y, point.z, 1.0f});
  const Vector4 c = TransformVector4(ProjectionMatrix(), eyeSpace);
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

void Camera::RightAndUpVectors(Vector3& right, Vector3& up) {
  const Matrix4& m = ViewMatrix();
  right = {m.At(0, 0), m.At(0, 1), m.At(0, 2)};
  up = {m.At(1, 0), m.At(1, 1), m.At(1, 2)};
}

float Camera::FocalLength() const { return 1.0f / (2.0f * std::tan(DegreesToRadians(fov) * 0.5f)); }

void Camera::GetFrustum(float& left, float& top, float& right, float& bottom, float& nearOut, float& farOut) {
  UpdateMatrices();
  left = frustumLeft;
  top = frustumTop;
  right = frustumRight;
  bottom = frustumBottom;
  nearOut = nearClip;
  farOut = farClip;
}

void Camera::UpdateMatrices() {
  if (!viewCurrent) {
    UpdateViewMatrix();
  }
  if (!projectionCurrent) {
    UpdateProjection();
  }
}

// ---- CameraPersp -----------------------------------------------------------

CameraPersp::CameraPersp() {
  LookAt({28, 21, 28}, {0, 0, 0}, {0, 1, 0});
  fov = 35;
  aspect = 1.3333f;
  nearClip = 1;
  farClip = 1000;
  MarkProjectionStale();
}

CameraPersp::CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees)
    : CameraPersp(pixelWidth, pixelHeight, fovDegrees, 0, 0) {
  // The delegated constructor has put the eye at height d above z = 0, so the clip planes can be
  // derived from it. Its zero clip values never reach a matrix, because the projection is still
  // stale.
  const float d = eye.z;
  nearClip = d / 10.0f;
  farClip = d * 10.0f;
}

CameraPersp::CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees, float nearPlane, float farPlane) {
  const float hw = static_cast<float>(pixelWidth) / 2.0f;
  const float hh = static_cast<float>(pixelHeight) / 2.0f;
  // Half the image height over the tangent of half the angle: 600 pixels at 90 degrees put the eye
  // 300 units up, where the view spans 600 units.
  const float d = hh / std::tan(fovDegrees * 3.14159f / 360.0f);
  fov = fovDegrees;
  aspect = static_cast<float>(pixelWidth) / static_cast<float>(pixelHeight);
  nearClip = nearPlane;
  farClip = farPlane;
  MarkProjectionStale();
  // The stored up is still the base class's +Z, parallel to this view; LookRotationMatrix then
  // picks +Y as the image's up.
  LookAt({hw, hh, d}, {hw, hh, 0});
}

void CameraPersp::SetPerspective(float fovDegrees, float aspectRatio, float nearPlane, float farPlane) {
  fov = fovDegrees;
  aspect = aspectRatio;
  nearClip = nearPlane;
  farClip = farPlane;
  MarkProjectionStale();
}

void CameraPersp::SetLensShift(float x, float y) {
  lensShiftX = x;
  lensShiftY = y;
  MarkProjectionStale();
}

void CameraPersp::UpdateProjection() {
  float top = nearClip * std::tan(fov * kDegreesToRadians * 0.5f);
  float bottom = -top;
  float right = top * aspect;
  float left = -right;
  if (lensShiftY != 0.0f) {
    // Slides the window without resizing it. A shift of 0.5 gives s = 0.75: top becomes 1.5 and
    // bottom 0.5 of the half-height, still two half-heights in total.
    const float s = 0.5f + 0.5f * lensShiftY;
    top = 2.0f * top * s;
    bottom = 2.0f * bottom * (1.0f - s);
  }
  if (lensShiftX != 0.0f) {
    const float h = 0.5f - 0.5f * lensShiftX;
    right = 2.0f * right * (1.0f - h);
    left = 2.0f * left * h;
  }
  frustumLeft = left;
  frustumRight = right;
  frustumTop = top;
  frustumBottom = bottom;

  const float n = nearClip, f = farClip, l = left, r = right, t = top, b = bottom;
  projection = Matrix4();
  projection.m[0] = 2 * n / (r - l);
  projection.m[5] = 2 * n / (t - b);
  projection.m[8] = (r + l) / (r - l);
  projection.m[9] = (t + b) / (t - b);
  // With the entry at m[14], this maps eye z = -n to depth -1 and z = -f to +1 once divided by w,
  // which m[11] makes -z. Near and far must differ.
  projection.m[10] = -(f + n) / (f - n);
  projection.m[11] = -1;
  projection.m[14] = -2 * f * n / (f - n);
  projection.m[15] = 0;

  // Written out in closed form from the same edges, so a change to the projection above needs its
  // counterpart here.
  inverseProjection = Matrix4();
  inverseProjection.m[0] = (r - l) / (2 * n);
  inverseProjection.m[5] = (t - b) / (2 * n);
  inverseProjection.m[10] = 0;
  inverseProjection.m[11] = (f - n) / (-2 * f * n);
  inverseProjection.m[12] = (r + l) / (2 * n);
  inverseProjection.m[13] = (t + b) / (2 * n);
  inverseProjection.m[14] = -1;
  inverseProjection.m[15] = (f + n) / (2 * f * n);
  projectionCurrent = true;
}

CameraPersp CameraPersp::FramedSphere(const Sphere& sphere) const {
  CameraPersp result = *this;
  const float halfV = DegreesToRadians(fov) * 0.5f;
  const float halfH = std::atan(std::tan(halfV) * aspect);
  const float dV = sphere.radius / std::sin(halfV);
  const float dH = sphere.radius / std::sin(halfH);
  // The narrower half-angle needs the longer distance, so the larger one fits both ways. Radius 10
  // at 90 degrees and aspect 1 gives 14.14.
  const float d = dV > dH ? dV : dH;
  result.eye = sphere.centre - result.viewDirection * d;
  result.MarkViewStale();
  result.pivotDistance = Length(sphere.centre - result.eye);
  return result;
}

void CameraPersp::ScreenRay(float u, float v, Vector3& origin, Vector3& direction) {
  UpdateMatrices();
  origin = eye;
  const float s = (u - 0.5f + 0.5f * lensShiftX) * aspect;
  const float t = v - 0.5f + 0.5f * lensShiftY;
  // Distance to an image plane scaled to height 1, the scale s and t use; at 90 degrees it is 0.5.
  // The shift terms above match the window offset in UpdateProjection.
  const float k = aspect * nearClip / std::fabs(frustumRight - frustumLeft);
  direction = Normalized(axisU * s + axisV * t - axisW * k);
}

float WorldLengthOfPixel(Camera& camera, float width, float height) {
  const Point origin = camera.WorldToScreen({0, 0, 0}, width, height);
  const Point unit = camera.WorldToScreen({1, 1, 0}, width, height);
  return 1.0f / (unit.x - origin.x);
}

// ---- Zoom to fit -----------------------------------------------------------

void ZoomToFit(CameraPersp& camera, const Box3& box, float aspectRatio) {
  // An empty box is +1e15 .. -1e15: framing it would put the eye kilometres
  // away from a program that is not there.
  const Box3& framed = box.IsEmpty() ? kTableBox : box;
  const float cx = (framed.min.x + framed.max.x) / 2.0f;
  const float cy = (framed.min.y + framed.max.y) / 2.0f;
  constexpr float kFov = 45;           // degrees
  constexpr float kNearClip = 1;       // mm
  constexpr float kFarClip = 20000;    // mm
  constexpr float kEyeHeight = 20000;  // mm; framing then moves the eye
  camera.SetPerspective(kFov, aspectRatio, kNearClip, kFarClip);
  camera.LookAt({cx, cy, kEyeHeight}, {cx, cy, 0});
  // A drawing of one point has no extent: framed at radius 0 the eye would
  // sit on the table and every screen position would divide by zero.
  constexpr float kMinimumRadius = 1.0f;  // mm
  // The empty-program table has a diagonal of 2828 mm and so a radius of 2263 mm; at aspect 1 or
  // wider the eye ends about 5913 mm up.
  const float radius = std::max(0.8f * Length(framed.max - framed.min), kMinimumRadius);
  camera = camera.FramedSphere({{cx, cy, 0}, radius});
  // A box more than about 9.5 m across is framed from farther than the far
  // clip: the whole table, program and tool cross alike, would lie beyond
  // it and nothing would be drawn. The clip planes then move out together,
  // so that the sphere is inside them and the depth resolution stays what
  // it is at the usual distance.
  const float reach = camera.PivotDistance() + radius;
  // At aspect 1 or wider, reach is about 2.89 times the box diagonal, so the planes start to move
  // at roughly 6.9 m. A reach of 40000 gives clip 2 to 40000, the same ratio as 1 to 20000.
  if (reach > kFarClip) {
    camera.SetPerspective(kFov, aspectRatio, kNearClip * reach / kFarClip, reach);
  }
}
