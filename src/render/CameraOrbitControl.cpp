#include "render/CameraOrbitControl.h"

#include <algorithm>
#include <cmath>

namespace {

// A quaternion turning by degrees about a unit axis.
Quaternion AxisTurn(const Vector3& axis, float degrees) {
  const float half = degrees * kDegreesToRadians * 0.5f;
  const float s = std::sin(half);
  return {std::cos(half), axis.x * s, axis.y * s, axis.z * s};
}

// The most a zoom may multiply the pivot distance by. Zooming out stops with
// the pivot half way to the far plane: everything within one pivot distance
// of the pivot point, the table about it included, stays in front of the
// far plane however the view is turned. A view framed farther than that is
// not moved out any more.
float LargestOutwardFactor(const CameraPersp& camera, float pivotDistance) {
  return std::max(pivotDistance, 0.5f * camera.FarClip()) / pivotDistance;
}

}  // namespace

void CameraOrbitControl::StartDrag(const Point& position) {
  anchor = position;
  initialCamera = *camera;
  initialPivotDistance = camera->PivotDistance();
}

void CameraOrbitControl::MouseDown(const Point& position) {
  if (camera == nullptr || !enabled) {
    return;
  }
  StartDrag(position);
  dragMode = DragNone;
}

void CameraOrbitControl::MouseUp(const Point& /*position*/) { dragMode = DragNone; }

void CameraOrbitControl::MouseWheel(float increment) {
  if (camera == nullptr || !enabled || dragMode != DragNone) {
    return;
  }
  const float pivot = camera->PivotDistance();
  const float m = std::min(std::pow(wheelMultiplier, increment), LargestOutwardFactor(*camera, pivot));
  camera->SetEyePoint(camera->EyePoint() + camera->ViewDirection() * ((1.0f - m) * pivot));
  camera->SetPivotDistance(minimumPivotDistance > m * pivot ? minimumPivotDistance : m * pivot);
}

void CameraOrbitControl::MouseDrag(const Point& position, bool left, bool middle, bool right) {
  if (camera == nullptr || !enabled) {
    return;
  }
  DragMode mode = DragNone;
  if (right) {
    mode = DragDolly;
  } else if (left) {
    mode = middle ? DragDolly : DragPan;
  } else if (middle) {
    mode = DragTumble;
  } else {
    return;
  }
  if (mode != dragMode) {
    StartDrag(position);
  }
  dragMode = mode;
  const float dx = position.x - anchor.x;
  const float dy = position.y - anchor.y;
  switch (mode) {
    case DragDolly:
      Dolly(dx, dy);
      break;
    case DragPan:
      Pan(dx, dy);
      break;
    default:
      Tumble(dx, dy);
      break;
  }
}

void CameraOrbitControl::Dolly(float dx, float dy) {
  const auto n = static_cast<int32_t>(dx + dy);
  const auto w = static_cast<float>(windowWidth);
  const auto h = static_cast<float>(windowHeight);
  const float pivot0 = initialPivotDistance;
  const float m = std::min(std::pow(2.7182817f, static_cast<float>(-2 * n) / std::sqrt(w * w + h * h)),
                           LargestOutwardFactor(initialCamera, pivot0));
  const Vector3& dir0 = initialCamera.ViewDirection();
  // The pivot point stays put; the eye ends m * pivot0 from it.
  camera->SetEyePoint(initialCamera.EyePoint() + dir0 * pivot0 - dir0 * (m * pivot0));
  camera->SetPivotDistance(minimumPivotDistance > m * pivot0 ? minimumPivotDistance : m * pivot0);
}

void CameraOrbitControl::Pan(float dx, float dy) {
  Vector3 rightV, upV;
  initialCamera.RightAndUpVectors(rightV, upV);
  const float pivot0 = initialPivotDistance;
  camera->SetEyePoint(initialCamera.EyePoint() - rightV * (dx / static_cast<float>(windowWidth) * pivot0) +
                      upV * (dy / static_cast<float>(windowHeight) * pivot0));
}

void CameraOrbitControl::Tumble(float dx, float dy) {
  float yaw = dx / -10.0f;
  float pitch = dy / 10.0f;
  const Vector3& eye0 = initialCamera.EyePoint();
  const Vector3& dir0 = initialCamera.ViewDirection();
  const Quaternion& q0 = initialCamera.Orientation();
  const Vector3& up0 = initialCamera.WorldUp();
  const float pivot0 = initialPivotDistance;

  Vector3 unitDir = dir0;
  unitDir.Normalize();
  Vector3 axis = Vector3::Cross(up0, unitDir);
  if (axis.Dot(axis) < 1e-12f) {
    // Looking along the world up (straight down on the table with +Z up):
    // the cross product has no direction, and normalising it would fill the
    // camera with NaNs. The camera's own left axis is the limit the pitch
    // axis tends to as the view turns onto the up vector.
    axis = RotateVector(q0, {-1, 0, 0});
  }
  axis.Normalize();
  if (RotateVector(q0, up0).y < 0.0f) {
    yaw = -yaw;
    pitch = -pitch;
  }
  const Quaternion pitchQ = AxisTurn(axis, pitch);
  const Quaternion yawQ = AxisTurn(up0, yaw);
  const Vector3 pivotPoint = eye0 + dir0 * pivot0;
  const Vector3 offset = -dir0 * pivot0;
  camera->SetEyePoint(pivotPoint + RotateVector(yawQ, RotateVector(pitchQ, offset)));
  camera->SetOrientation(QuaternionProduct(QuaternionProduct(yawQ, pitchQ), q0));
}

void CameraOrbitControl::CopySettings(const CameraOrbitControl& other) {
  camera = other.camera;
  windowWidth = other.windowWidth;
  windowHeight = other.windowHeight;
  wheelMultiplier = other.wheelMultiplier;
  minimumPivotDistance = other.minimumPivotDistance;
  enabled = other.enabled;
}

Vector3 CameraOrbitControl::WindowToWorld(float x, float y) {
  if (camera == nullptr) {
    return {};
  }
  const Matrix4 m = InverseMatrix(camera->ProjectionMatrix() * camera->ViewMatrix());
  const Vector4 ndc{2.0f * x / static_cast<float>(windowWidth) - 1.0f,
                    1.0f - 2.0f * y / static_cast<float>(windowHeight), -1.0f, 1.0f};
  const Vector4 v = TransformVector4(m, ndc);
  return {v[0] / v[3], v[1] / v[3], v[2] / v[3]};
}
