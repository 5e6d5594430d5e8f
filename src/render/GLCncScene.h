#pragma once
// The table view's scene: the loaded program (filled parts, outlines, the
// parts before kerf, the whole cut path), the tool cross, the torch or
// stop-position circle and the nearest-point circle. The program geometry is
// made into vertex arrays only when it changes, a stretch of it per frame so
// that no frame waits for a large program, each block of them put in a GL
// buffer of its own as soon as it is full, and drawn from there every frame;
// the parts still to cut are listed again when the display state changes.
// The markers are drawn in immediate mode.
//
// While the view moves (its matrices or viewport changed in this frame or
// less than restTime ago) and much of a large program is in view, the
// drawing's moving level is drawn, with one sample a pixel and plain lines:
// a form thinned to about a pixel of the view of the whole program, with
// the parts still to cut outlined as always. On the software renderer a
// frame of a whole nest of 1,400,000 lines then takes a tenth of a second
// or two, where the exact drawing takes about two seconds. Once the view
// has rested for restTime, the exact drawing is shown again (and kept as a
// picture while the view stays).
//
// Thread rule: GUI thread with the context current, except RequestRebuild,
// which any thread may call (the motion controller's poll thread does).
// Failure rule: a drawing that cannot be made (no memory, no GL buffer)
// throws std::runtime_error or std::bad_alloc out of Draw; nothing of the
// program is drawn and the request stays pending.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/GeometryTypes.h"
#include "render/DisplayStyles.h"
#include "render/MeshBuffer.h"
#include "render/ProgramDrawing.h"
#include "render/RebuildRequest.h"
#include "render/SceneLayer.h"
#include "render/SceneSources.h"

class Camera;
class Program;

class GLCncScene {
 public:
  GLCncScene() = default;
  // Deletes the GL buffer (the context must be current if one exists).
  virtual ~GLCncScene();
  GLCncScene(const GLCncScene&) = delete;
  GLCncScene& operator=(const GLCncScene&) = delete;

  // Asks for a rebuild at the next Draw: change code 0 (geometry) starts a
  // new drawing of the program, 1 (display state) lists the parts still to
  // cut again. Returns the request now pending (a pending full rebuild is
  // kept).
  int32_t RequestRebuild(int32_t level) { return rebuildRequest.Request(level); }

  // The whole frame of the scene. The view has loaded the camera's
  // projection and view matrices and updated its pixel size.
  virtual void Draw();
  // Loads the models of DrawModels; nothing here.
  virtual void InitModels() {}
  // The four machine models, shaded, placed by the tool position; nothing
  // without a model program and four meshes.
  virtual void DrawModels();

  // Serves a request taken from the pending one, then goes on with a
  // drawing being made for up to the frame's time for it.
  void RebuildDisplayLists(int32_t request);
  // Draws the program: the filled parts, then the outlines; nothing until a
  // drawing is complete. Of its buffers only those whose vertices may show
  // in the current matrices' view are drawn.
  void CallDisplayLists();
  void DrawNearestPointMarker();
  void DrawToolMarker();

  // A complete drawing of the program is shown.
  bool HasProgramDrawing() const { return shown; }
  // A drawing of the program is being made; one made over several frames
  // is shown from the frame after the one that finishes it.
  bool IsBuildingDrawing() const { return building && !drawing.Done(); }
  // What the shown drawing holds: the GL buffers' bytes, its picture's and
  // the lists'.
  std::size_t DrawingBytes() const;
  int32_t PendingRebuild() const { return rebuildRequest.Pending(); }
  // Time a frame gives to making a drawing.
  std::chrono::milliseconds buildSlice{12};
  // Fine-level vertices a GL buffer of the drawing holds (a closed contour
  // may take one past it).
  std::size_t blockVertices = kDrawingBlockVertices;
  // Fine-level vertices of the buffers in view from which the drawing is
  // kept as a picture between frames (SceneLayer): a nest of about 24,000
  // lines. Fewer are drawn in about the time the picture takes to show, and
  // a small program needs no framebuffer of its own.
  std::size_t layerVertices = std::size_t{1} << 18;
  // Fine-level vertices of the buffers in view from which a moving view
  // draws the moving level: as many as layerVertices, for the same reason.
  std::size_t movingVertices = std::size_t{1} << 18;
  // How long the view stays as it is before it is at rest and drawn exact:
  // longer than a pause of the hand in a drag or between two notches of
  // the mouse wheel, so that a large program's exact drawing, seconds on
  // the software renderer, does not hold the frames of one move of the
  // view.
  std::chrono::milliseconds restTime{500};
  DisplayStyles& Styles() { return styles; }
  std::vector<MeshBuffer>& Meshes() { return meshes; }
  // Not owned; null (the default) leaves the models undrawn.
  void SetModelProgram(Program* program) { modelProgram = program; }

  SceneView* ownerView = nullptr;       // not owned; gives the pixel size
  ScenePresenter* presenter = nullptr;  // not owned; gives the program and the tool
  std::array<float, 4> markerColour{1.0f, 0.5f, 0.0f, 0.9f};          // the tool cross
  std::array<float, 4> enabledContourColour{1.0f, 1.0f, 1.0f, 1.0f};  // parts still to cut

 private:
  // A block of the drawing in a GL buffer: each level's vertices, one after
  // the other.
  struct BlockBuffer {
    unsigned int name = 0;
    std::array<std::size_t, kDrawingLevels> levelBase{};  // first vertex of each level in the buffer
    Box3 bounds;          // of its vertices
    std::size_t vertices = 0;  // of the fine level
    bool inView = true;  // it may show in this frame's view
  };

  float PixelSize() const;
  // Notes the view of this frame's matrices and viewport; true while it
  // moves.
  bool ViewMoves(const SceneLayer::Key& key);
  // The moving level's tolerance for the list: a pixel of the view framed
  // on the whole list in the current viewport.
  static float MovingTolerance(const ContourList& contours);
  // Puts the drawing's full blocks not yet in a buffer in buffers of their own.
  void UploadFullBlocks();
  void DropDrawing();
  void DrawArrays(const DrawBatch& batch, int level, unsigned int mode) const;
  // Draws the shown drawing's buffers marked in view at a level.
  void DrawProgram(int level);

  ProgramDrawing drawing;
  bool building = false;
  bool shown = false;  // false = nothing of the program shown
  std::vector<BlockBuffer> buffers;  // one a block of the drawing, in order
  std::size_t bufferBytes = 0;
  SceneLayer layer;
  // The view of the frame before, and when it last changed.
  SceneLayer::Key lastView;
  std::chrono::steady_clock::time_point viewChanged{};
  uint64_t drawingVersion = 0;  // bumped at every change of what is shown but the parts to cut
  uint64_t partsVersion = 0;    // bumped at every new list of the parts to cut
  // Each contour's enabled state as the parts to cut were listed last.
  std::vector<bool> enabledShown;
  // Where parts were cut or given back since the picture was drawn.
  Box3 partsChanged;
  DrawBatch enabledLoops;
  DrawBatch enabledStrips;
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
