#pragma once
// Mouse control of the view's camera: dolly (the eye slides along its line
// of sight to or from the pivot), pan (the eye slides across the image),
// tumble (the eye orbits the pivot) and wheel zoom. Each step of a drag starts again from
// the camera as it stood at the press, moved by the whole offset of the
// mouse since, so rounding never piles up over a long drag.
//
// Positions are window pixels, origin top-left, y down. Drags scale with a
// fixed 640 x 480 window whatever the view's real size.
//
// Thread rule: GUI thread only (window input callbacks). The controlled
// camera is not owned and must outlive the control.
#include "core/GeometryTypes.h"
#include "render/Camera.h"

class CameraOrbitControl {
 public:
  enum DragMode : int32_t { DragNone = 0, DragDolly = 1, DragPan = 2, DragTumble = 3 };

  CameraOrbitControl() = default;

  // Input is ignored until a camera is set.
  void SetCamera(CameraPersp* controlled) { camera = controlled; }
  // Starts a drag at the position (the mode is chosen by the first movement).
  void MouseDown(const Point& position);
  // Ends any drag, camera or not.
  void MouseUp(const Point& position);
  // Wheel zoom by multiplier^increment about the pivot point; a positive
  // increment moves away, up to a pivot distance of half the far clip (or
  // the distance it has, if farther). Ignored during a drag.
  void MouseWheel(float increment);
  // One drag step: right, or left with middle, dollies (out no farther than
  // the wheel zooms); left alone pans; middle alone tumbles. No button held
  // changes nothing.
  void MouseDrag(const Point& position, bool left, bool middle, bool right);
  // Takes the other control's camera, window size, multiplier, minimum
  // pivot distance and enabled flag (not its drag in progress).
  void CopySettings(const CameraOrbitControl& other);
  std::pair<int32_t, int32_t> WindowSize() const { return {windowWidth, windowHeight}; }
  // The world point on the camera's near plane under a window position.
  Vector3 WindowToWorld(float x, float y);

  DragMode Mode() const { return dragMode; }

 private:
  void StartDrag(const Point& position);
  void Dolly(float dx, float dy);
  void Pan(float dx, float dy);
  void Tumble(float dx, float dy);

  Point anchor;
  CameraPersp initialCamera;
  CameraPersp* camera = nullptr;
  float initialPivotDistance = 0;
  float wheelMultiplier = 1.2f;
  float minimumPivotDistance = 1.0f;
  DragMode dragMode = DragNone;
  int32_t windowWidth = 640;
  int32_t windowHeight = 480;
  bool enabled = true;
};
