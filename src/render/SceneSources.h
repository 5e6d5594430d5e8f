#pragma once
// What the table scene asks of the presenter and of the view that owns it.
// The application's presenter and main view implement these; tests and
// benchmarks give their own.
//
// Thread rule: called on the GUI thread, while the scene draws.
#include <cstdint>

#include "core/GeometryTypes.h"
#include "parts/ProgramDisplayList.h"

class ScenePresenter {
 public:
  virtual ~ScenePresenter() = default;
  // The loaded program's display list.
  virtual const ContourList& GetContours() = 0;
  virtual Position GetToolPosition() = 0;
  // A MotionStates value: 2 Idle and 4 Jog show the nearest-point circle.
  virtual int32_t GetMotionState() = 0;
  virtual bool IsTorchOn() = 0;
  // The program point nearest to point within radius (0: the configured threshold).
  virtual bool FindNearestPoint(const Point& point, Point& result, float radius) = 0;
  // A StopPositionStates value: 0 None, 1 UserStop, 2 ArcLost, 3 collision.
  virtual int32_t GetStopPositionState() = 0;
  virtual Position GetStopPosition() = 0;
};

class SceneView {
 public:
  virtual ~SceneView() = default;
  // World length of one screen pixel in this frame.
  virtual float PixelSize() = 0;
};
