#include "render/GLCncScene.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <cmath>
#include <stdexcept>

#include "render/Camera.h"
#include "render/ContourDrawing.h"
#include "render/ShaderProgram.h"

namespace {

constexpr int kCircleSegments = 32;
constexpr float kMarkerInnerPixels = 10;  // gap of the cross, radius of the circles
constexpr float kMarkerOuterPixels = 50;  // end of the cross arms

// Motion states that show the nearest-point circle.
constexpr int32_t kStateIdle = 2;
constexpr int32_t kStateJog = 4;

// Stop-position states.
constexpr int32_t kStopNone = 0;
constexpr int32_t kStopUser = 1;
constexpr int32_t kStopArcLost = 2;
constexpr int32_t kStopCollision = 3;

// A display list being compiled: ended and deleted if the drawing throws,
// so GL is not left compiling and no name leaks.
class CompilingList {
 public:
  CompilingList() : name(glGenLists(1)) {
    if (name == 0) {
      throw std::runtime_error("Unable to create gl display list.");
    }
  }
  ~CompilingList() {
    if (compiling) {
      glEndList();
    }
    if (name != 0) {
      glDeleteLists(name, 1);
    }
  }
  CompilingList(const CompilingList&) = delete;
  CompilingList& operator=(const CompilingList&) = delete;
  void Begin() {
    glNewList(name, GL_COMPILE);
    compiling = true;
  }
  void End() {
    glEndList();
    compiling = false;
  }
  // Hands the finished list over.
  GLuint Release() {
    const GLuint n = name;
    name = 0;
    return n;
  }

 private:
  GLuint name;
  bool compiling = false;
};

void ReplaceList(unsigned int& current, GLuint replacement) {
  if (current != 0) {
    glDeleteLists(current, 1);
  }
  current = replacement;
}

}  // namespace

GLCncScene::~GLCncScene() {
  ReplaceList(fillList, 0);
  ReplaceList(outlineList, 0);
}

float GLCncScene::PixelSize() const { return ownerView != nullptr ? ownerView->PixelSize() : 1.0f; }

void GLCncScene::Draw() {
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glEnable(GL_MULTISAMPLE);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_BLEND);
  glEnable(GL_LINE_SMOOTH);
  glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
  glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
  glLineWidth(1.0f);

  // Taken in one exchange: a request the poll thread makes while the lists
  // are compiled stays pending for the next frame.
  const int32_t request = rebuildRequest.Take();
  if (request != RebuildRequest::kNone) {
    try {
      RebuildDisplayLists(request);
    } catch (...) {
      rebuildRequest.Restore(request);
      throw;
    }
  }
  CallDisplayLists();
  glDepthRange(0.2, 1.0);
  DrawNearestPointMarker();
  DrawToolMarker();
  glEnable(GL_DEPTH_TEST);
}

void GLCncScene::RebuildDisplayLists(int32_t request) {
  // A private copy: the presenter may regenerate its list while we compile.
  const ContourList contours = presenter != nullptr ? presenter->GetContours() : ContourList();
  const bool full = request == RebuildRequest::kFull;
  CompilingList newFill;
  if (full) {
    newFill.Begin();
    DrawFilledContours(contours, ContourMask(ContourProcessedPart), styles);
    newFill.End();
  }
  CompilingList newOutline;
  newOutline.Begin();
  DrawContours(contours, ContourMask(ContourSourcePart) | ContourMask(ContourCutPath), styles);
  DrawEnabledContours(contours, enabledContourColour);
  newOutline.End();
  if (full) {
    ReplaceList(fillList, newFill.Release());
  }
  ReplaceList(outlineList, newOutline.Release());
}

void GLCncScene::CallDisplayLists() {
  if (fillList == 0) {
    return;
  }
  glCallList(fillList);
  glCallList(outlineList);
}

void GLCncScene::DrawNearestPointMarker() {
  if (presenter == nullptr) {
    return;
  }
  const Position tool = presenter->GetToolPosition();
  const int32_t state = presenter->GetMotionState();
  const float pixel = PixelSize();
  if (presenter->IsTorchOn() || (state != kStateIdle && state != kStateJog)) {
    return;
  }
  Point nearest;
  if (presenter->FindNearestPoint(tool.XY(), nearest, 0.0f)) {
    glColor3f(0, 1, 0);
    DrawCircle(nearest.x, nearest.y, kMarkerInnerPixels * pixel, kCircleSegments);
  }
}

void GLCncScene::DrawToolMarker() {
  if (presenter == nullptr) {
    return;
  }
  const float pixel = PixelSize();
  const Position tool = presenter->GetToolPosition();
  const float inner = kMarkerInnerPixels * pixel;
  const float outer = kMarkerOuterPixels * pixel;
  glLineWidth(2.0f);
  glColor4fv(markerColour.data());
  // In the plane of the table, whatever the torch height.
  glBegin(GL_LINES);
  glVertex2f(tool.x - outer, tool.y);
  glVertex2f(tool.x - inner, tool.y);
  glVertex2f(tool.x + inner, tool.y);
  glVertex2f(tool.x + outer, tool.y);
  glEnd();
  glBegin(GL_LINES);
  glVertex2f(tool.x, tool.y - outer);
  glVertex2f(tool.x, tool.y - inner);
  glVertex2f(tool.x, tool.y + inner);
  glVertex2f(tool.x, tool.y + outer);
  glEnd();

  if (presenter->IsTorchOn()) {
    glColor3f(1, 0, 0);
    DrawCircle(tool.x, tool.y, inner, kCircleSegments);
    return;
  }
  const int32_t stopState = presenter->GetStopPositionState();
  if (stopState == kStopNone) {
    return;
  }
  const Vector3 stop = presenter->GetStopPosition().XYZ();
  switch (stopState) {
    case kStopUser:
      glColor3f(1, 1, 0);
      break;
    case kStopArcLost:
      glColor3f(1, 0, 0);
      break;
    case kStopCollision:
      glColor3f(0, 0, 1);
      break;
    default:
      glColor3f(1, 1, 1);
      break;
  }
  DrawCircle(stop.x, stop.y, inner, kCircleSegments);
}

void GLCncScene::DrawModels() {
  // The models need a linked program and the four meshes it places.
  if (modelProgram == nullptr || meshes.size() < 4) {
    return;
  }
  if (modelsInitPending) {
    modelsInitPending = false;
    InitModels();
  }
  modelProgram->Use();
  glActiveTexture(GL_TEXTURE0);
  glEnable(GL_DEPTH_TEST);
  if (glClipControl != nullptr) {
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  }
  Matrix4 projection, modelView;
  glGetFloatv(GL_PROJECTION_MATRIX, projection.m);
  glGetFloatv(GL_MODELVIEW_MATRIX, modelView.m);
  const Vector3 lightDir{0.7f, -0.7f, 0.7f};
  const Vector3 tool = presenter != nullptr ? presenter->GetToolPosition().XYZ() : Vector3();
  modelProgram->SetUniformMatrix("proj", projection);
  modelProgram->SetUniformMatrix("modelView", modelView);
  modelProgram->SetUniform("lightDir", lightDir);
  // The table stays; the gantry follows y, the carriage x and y, the torch all three.
  const Vector3 follow[4] = {{0, 0, 0}, {0, tool.y, 0}, {tool.x, tool.y, 0}, tool};
  for (size_t i = 0; i < 4; ++i) {
    const MeshBuffer& mesh = meshes[i];
    modelProgram->SetUniform("objPosition", Vector3{mesh.x, mesh.y, mesh.z} + follow[i]);
    if (mesh.VertexArray() != -1) {
      DrawMeshBuffer(static_cast<GLuint>(mesh.VertexArray()), mesh.VertexCount());
    }
  }
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_DEPTH_TEST);
  modelProgram->StopUsing();
}

void LoadCameraMatrices(Camera& camera) {
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(camera.ProjectionMatrix().m);
  glMatrixMode(GL_MODELVIEW);
  glLoadMatrixf(camera.ViewMatrix().m);
}

void DrawCircle(float centreX, float centreY, float radius, int segments) {
  glBegin(GL_LINE_LOOP);
  for (int i = 0; i < segments; ++i) {
    const float angle = static_cast<float>(i) * 6.283185f / static_cast<float>(segments);
    glVertex2f(centreX + radius * std::cos(angle), centreY + radius * std::sin(angle));
  }
  glEnd();
}

void DrawVertex(const Vector3& point) { glVertex3f(point.x, point.y, point.z); }

Vector3 UnprojectPoint(float windowX, float windowY, float windowDepth) {
  GLdouble modelView[16], projection[16];
  GLint viewport[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, modelView);
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetIntegerv(GL_VIEWPORT, viewport);
  GLdouble x = 0, y = 0, z = 0;
  gluUnProject(windowX, viewport[3] - windowY, windowDepth, modelView, projection, viewport, &x, &y, &z);
  return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}
