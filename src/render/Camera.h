#pragma once
// Cameras of the 3-D view: a viewpoint (eye, orientation, lens) turned into
// the projection and view matrices that OpenGL's fixed-function pipeline
// loads. The camera frame has a right axis U, an up axis V and a back axis W;
// the camera looks along -W. Angles are degrees.
//
// The matrices are cached and recomputed only after a setter made them stale;
// the accessors return a reference into the camera, valid until it changes.
// Copies (assignment included) carry every field, caches and flags too.
//
// Thread rule: GUI thread only; the accessors update the caches, so a camera
// is never shared between threads. No operation fails: degenerate input
// (target on the eye, a point in the eye plane) gives non-finite numbers.
#include "core/GeometryTypes.h"
#include "render/CameraMath.h"

struct Sphere {
  Vector3 centre;
  float radius = 0;

  // The sphere carried by m: the centre transformed, the radius the length of
  // m applied to (radius, 0, 0, 0).
  Sphere Transformed(const Matrix4& m) const;
};

class Camera {
 public:
  virtual ~Camera() = default;

  // Eye, view direction and orientation from a target, with this world up.
  void LookAt(const Vector3& eye, const Vector3& target, const Vector3& up);
  // The same with the stored world up.
  void LookAt(const Vector3& eye, const Vector3& target);
  // The same from the stored eye.
  void LookAt(const Vector3& target);
  // Moves the eye; orientation, direction and pivot distance stay.
  void SetEyePoint(const Vector3& eye);
  // The rotation normalised (a zero one is the identity); the view direction follows.
  void SetOrientation(const Quaternion& q);
  // The shortest rotation carrying -Z onto the direction.
  void SetViewDirection(const Vector3& direction);
  // Re-derives the orientation for the current direction and this up.
  void SetWorldUp(const Vector3& up);
  void SetAspectRatio(float aspect);
  void SetPivotDistance(float distance) { pivotDistance = distance; }

  const Vector3& EyePoint() const { return eye; }
  const Vector3& ViewDirection() const { return viewDirection; }
  const Quaternion& Orientation() const { return orientation; }
  const Vector3& WorldUp() const { return worldUp; }
  float Fov() const { return fov; }
  float AspectRatio() const { return aspect; }
  float NearClip() const { return nearClip; }
  float FarClip() const { return farClip; }
  float PivotDistance() const { return pivotDistance; }

  virtual void NearPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft, Vector3& bottomRight);
  virtual void FarPlaneCorners(Vector3& topLeft, Vector3& topRight, Vector3& bottomLeft, Vector3& bottomRight);
  virtual bool IsPerspective() const = 0;
  virtual const Matrix4& ProjectionMatrix();
  // The inverse of the mono projection, brought up to date first.
  const Matrix4& InverseProjectionMatrix() {
    Camera::ProjectionMatrix();
    return inverseProjection;
  }
  virtual const Matrix4& ViewMatrix();
  virtual const Matrix4& InverseViewMatrix();
  virtual void UpdateViewMatrix();
  virtual void UpdateInverseViewMatrix();
  virtual void UpdateProjection() = 0;

  // Pixel position of a world point in a width x height image, origin at the
  // top-left corner, y growing downwards.
  Point WorldToScreen(const Vector3& point, float width, float height);
  // The same for a point already in eye space.
  Point EyeToScreen(const Vector3& point, const Point& size);
  // Eye-space z of a world point (negative in front of the camera).
  float EyeDepth(const Vector3& point);
  // Normalised device coordinates of a world point.
  Vector3 WorldToNdc(const Vector3& point);
  // World directions of the image's x and y axes (rows 0 and 1 of the view).
  void RightAndUpVectors(Vector3& right, Vector3& up);
  // 1 / (2 tan(fov / 2)).
  float FocalLength() const;
  void GetFrustum(float& left, float& top, float& right, float& bottom, float& nearOut, float& farOut);
  void UpdateMatrices();

  // The pixel area of a sphere's image and its ellipse (centre, two axes),
  // each output optional.
  float SphereScreenArea(const Sphere& sphere, const Point& size);
  void SphereScreenProjection(const Sphere& sphere, const Point& size, Point* centre, Point* axisA, Point* axisB);

 protected:
  Camera() = default;
  Camera(const Camera&) = default;
  Camera& operator=(const Camera&) = default;

  void MarkProjectionStale() { projectionCurrent = false; }
  void MarkViewStale() { viewCurrent = false; }

  Vector3 eye;
  Vector3 viewDirection;
  Quaternion orientation = kIdentityRotation;
  Vector3 worldUp{0, 0, 1};
  float fov = 35;
  float aspect = 1;
  float nearClip = 1;
  float farClip = 1000;
  float pivotDistance = 0;
  Vector3 axisU, axisV, axisW;
  Matrix4 projection;
  Matrix4 inverseProjection;
  bool projectionCurrent = false;
  Matrix4 view;
  bool viewCurrent = false;
  Matrix4 inverseView;
  bool inverseViewCurrent = false;
  float frustumLeft = 0, frustumRight = 0, frustumTop = 0, frustumBottom = 0;
};

// The perspective camera of the table view.
class CameraPersp : public Camera {
 public:
  // Eye (28, 21, 28) looking at the origin with +Y up; 35 degrees, aspect
  // 1.3333, clip 1 to 1000.
  CameraPersp();
  // Shows the plane z = 0 at one world unit per pixel: eye above the middle
  // of the image at the distance that gives that scale; clip d/10 to 10d.
  CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees);
  CameraPersp(int pixelWidth, int pixelHeight, float fovDegrees, float nearPlane, float farPlane);
  CameraPersp(const CameraPersp&) = default;
  CameraPersp& operator=(const CameraPersp&) = default;

  void SetPerspective(float fovDegrees, float aspectRatio, float nearPlane, float farPlane);
  // Off-centre image, in half-widths and half-heights of the near window.
  void SetLensShift(float x, float y);
  float LensShiftX() const { return lensShiftX; }
  float LensShiftY() const { return lensShiftY; }

  // A copy moved along the view direction until the sphere touches the
  // narrower pair of image edges; this camera is unchanged.
  CameraPersp FramedSphere(const Sphere& sphere) const;
  // The ray from the eye through image point (u, v), both 0..1, v up.
  void ScreenRay(float u, float v, Vector3& origin, Vector3& direction);

  bool IsPerspective() const override { return true; }
  void UpdateProjection() override;

 private:
  float lensShiftX = 0;
  float lensShiftY = 0;
};

// World length of one screen pixel of a width x height image, measured
// along x from the origin to (1, 1, 0) in the plane of the table: what the
// view hands the scene to keep its markers the same size on the screen.
float WorldLengthOfPixel(Camera& camera, float width, float height);

// The box every zoom-to-fit falls back to: the cutting table, mm.
inline constexpr Box3 kTableBox{{0, 0, 0}, {2000, 2000, 0}};

// Frames a box from straight above (+Y up on the screen): 45 degrees, the
// eye over the box's middle at the height that fits a sphere of 0.8 times the
// box diagonal (at least 1 mm), clip 1 to 20000 mm, or for a sphere whose far
// side is farther, both planes moved out by the same factor to just behind
// it. An empty box (no program) frames the table.
void ZoomToFit(CameraPersp& camera, const Box3& box, float aspectRatio);
