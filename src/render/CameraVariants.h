#pragma once
// The rest of the camera family: an orthographic camera and a perspective
// camera with a left and a right eye; and sphere helpers that bound a point
// set and project a sphere into the image. Conventions and thread rule as in
// Camera.h.
#include <vector>

#include "render/Camera.h"

class CameraOrtho : public Camera {
 public:
  // Eye (0, 0, 0.1) looking at the origin with +Y up; the box is set later.
  CameraOrtho();
  // The box and depth range given; the view stays the identity.
  CameraOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane);

  void SetOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
  bool IsPerspective() const override { return false; }
  void UpdateProjection() override;
};

// With stereo on, the matrix getters give the selected eye's matrices; with
// it off, the mono ones. The user of the class sets the two flags.
class CameraPerspStereo : public CameraPersp {
 public:
  // Separation becomes distance / 30 when asked.
  void SetConvergence(float distance, bool adjustSeparation);
  float Convergence() const { return convergence; }
  float EyeSeparation() const { return separation; }
  void SetEyeSeparation(float value) {
    separation = value;
    MarkProjectionStale();
    MarkViewStale();
  }
  // The eye moved half the separation along the camera's right axis.
  Vector3 ShiftedEyePoint() const;

  bool stereoEnabled = false;
  bool leftEyeSelected = true;

  void NearPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft, Vector3& bottomRight) override;
  void FarPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft, Vector3& bottomRight) override;
  const Matrix4& ProjectionMatrix() override;
  const Matrix4& ViewMatrix() override;
  const Matrix4& InverseViewMatrix() override;
  void UpdateViewMatrix() override;
  void UpdateInverseViewMatrix() override;
  void UpdateProjection() override;

 private:
  // +1 left eye, -1 right eye, 0 stereo off.
  float EyeSign() const;
  void ShiftedCorners(bool farPlane, Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft,
                      Vector3& bottomRight);
  const Matrix4& Selected(const Matrix4& mono, const Matrix4& left, const Matrix4& right) const;

  Matrix4 leftProjection, leftInverseProjection, rightProjection, rightInverseProjection;
  Matrix4 leftView, leftInverseView, rightView, rightInverseView;
  float convergence = 1;
  float separation = 0;
};

// Centre: the middle of the points' box; radius: the farthest point from it.
// No points: centre (0, 0, 0), radius 0.
Sphere BoundingSphere(const std::vector<Vector3>& points);
// The ellipse an eye-space sphere projects to, in units of the image height
// (focal length f = 1 / (2 tan(fov/2))); each output optional. Meaningless
// for a sphere that reaches the eye plane.
void ProjectSphere(const Sphere& eyeSphere, float focalLength, Point* centre, Point* axisA, Point* axisB);
// The same converted to pixels of a size (width, height) image.
void ProjectSphereToScreen(const Sphere& eyeSphere, float focalLength, const Point& size, Point* centre,
                           Point* axisA, Point* axisB);
// Pixel area of the projected sphere.
float ProjectedSphereArea(const Sphere& eyeSphere, float focalLength, const Point& size);
