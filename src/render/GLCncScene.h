#pragma once
// The table view's scene: the loaded program (filled parts, outlines, the
// parts before kerf, the whole cut path), the tool cross, the torch or
// stop-position circle and the nearest-point circle. The program geometry is
// compiled into two GL display lists only when it or its display state
// changes, and replayed every frame; the markers are drawn in immediate mode.
//
// Thread rule: GUI thread with the context current, except RequestRebuild,
// which any thread may call (the motion controller's poll thread does).
// Failure rule: a display list that cannot be made, or a tessellation error,
// throws std::runtime_error out of Draw; the lists in use and the pending
// request stay as they were.
#include <array>
#include <cstdint>
#include <vector>

#include "core/GeometryTypes.h"
#include "render/DisplayStyles.h"
#include "render/MeshBuffer.h"
#include "render/RebuildRequest.h"
#include "render/SceneSources.h"

class Camera;
class Program;

class GLCncScene {
 public:
  GLCncScene() = default;
  // Deletes the display lists (the context must be current if any exists).
  virtual ~GLCncScene();
  GLCncScene(const GLCncScene&) = delete;
  GLCncScene& operator=(const GLCncScene&) = delete;

  // Asks for a rebuild at the next Draw: change code 0 (geometry) rebuilds
  // both lists, 1 (display state) the outline list only. Returns the request
  // now pending (a pending full rebuild is kept).
  int32_t RequestRebuild(int32_t level) { return rebuildRequest.Request(level); }

  // The whole frame of the scene. The view has loaded the camera's
  // projection and view matrices and updated its pixel size.
  virtual void Draw();
  // Loads the models of DrawModels; nothing here.
  virtual void InitModels() {}
  // The four machine models, shaded, placed by the tool position; nothing
  // without a model program and four meshes.
  virtual void DrawModels();

  void RebuildDisplayLists(int32_t request);
  // Replays the fill list, then the outline list; nothing until a fill list exists.
  void CallDisplayLists();
  void DrawNearestPointMarker();
  void DrawToolMarker();

  unsigned int FillList() const { return fillList; }
  unsigned int OutlineList() const { return outlineList; }
  int32_t PendingRebuild() const { return rebuildRequest.Pending(); }
  DisplayStyles& Styles() { return styles; }
  std::vector<MeshBuffer>& Meshes() { return meshes; }
  // Not owned; null (the default) leaves the models undrawn.
  void SetModelProgram(Program* program) { modelProgram = program; }

  SceneView* ownerView = nullptr;       // not owned; gives the pixel size
  ScenePresenter* presenter = nullptr;  // not owned; gives the program and the tool
  std::array<float, 4> markerColour{1.0f, 0.5f, 0.0f, 0.9f};          // the tool cross
  std::array<float, 4> enabledContourColour{1.0f, 1.0f, 1.0f, 1.0f};  // parts still to cut

 private:
  float PixelSize() const;

  unsigned int fillList = 0;     // filled part areas; 0 = none yet
  unsigned int outlineList = 0;  // outlines, cut path, parts still to cut; 0 = none yet
  std::vector<MeshBuffer> meshes;
  RebuildRequest rebuildRequest;
  DisplayStyles styles;
  Program* modelProgram = nullptr;
  bool modelsInitPending = true;
};

// Loads the camera's projection matrix into GL_PROJECTION and its view
// matrix into GL_MODELVIEW, leaving the model-view matrix current.
void LoadCameraMatrices(Camera& camera);

// A circle as one line loop in the plane z = 0, its first vertex to the
// right of the centre; 0 or fewer segments give an empty loop.
void DrawCircle(float centreX, float centreY, float radius, int segments);
void DrawVertex(const Vector3& point);
// The world point under a window position (y from the top) at a depth, from
// the current GL matrices and viewport.
Vector3 UnprojectPoint(float windowX, float windowY, float windowDepth);
