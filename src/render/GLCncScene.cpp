#include "render/GLCncScene.h"

#include <GL/glew.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "render/Camera.h"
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

const ContourList kNoContours;

// Pixels by which the view is widened when a block's box is tested against
// it: more than a line's width, so that no line just outside the view is
// left out where it would still touch the view's edge.
constexpr float kViewMarginPixels = 4;

// Whether any of a flat box (z = 0) may show in the view of the current GL
// matrices and viewport, or in a rectangle of it: false only when its four
// corners lie beyond one and the same side of the widened view (the box is
// their hull, so no point of it is inside then).
class ViewTest {
 public:
  ViewTest() {
    float projection[16], modelView[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += projection[k * 4 + r] * modelView[c * 4 + k];
        clip[c * 4 + r] = sum;
      }
    }
    glGetIntegerv(GL_VIEWPORT, viewport);
    Limit({viewport[0], viewport[1], viewport[2], viewport[3]});
  }

  // Only the rectangle (x, y, width, height in window pixels) is seen.
  void Limit(const std::array<int, 4>& rect) {
    // The view spans 2 in x and y from -1 to 1 over the viewport's pixels.
    const float w = static_cast<float>(std::max(viewport[2], 1));
    const float h = static_cast<float>(std::max(viewport[3], 1));
    low[0] = 2 * (static_cast<float>(rect[0] - viewport[0]) - kViewMarginPixels) / w - 1;
    high[0] = 2 * (static_cast<float>(rect[0] + rect[2] - viewport[0]) + kViewMarginPixels) / w - 1;
    low[1] = 2 * (static_cast<float>(rect[1] - viewport[1]) - kViewMarginPixels) / h - 1;
    high[1] = 2 * (static_cast<float>(rect[1] + rect[3] - viewport[1]) + kViewMarginPixels) / h - 1;
  }

  // The window pixels a flat box covers, widened by the margin and kept in
  // the viewport: a rectangle of no pixels for an empty box, none at all
  // when a corner lies behind the eye.
  std::optional<std::array<int, 4>> Window(const Box3& box) const {
    if (box.IsEmpty()) {
      return std::array<int, 4>{viewport[0], viewport[1], 0, 0};
    }
    float x0 = 1, y0 = 1, x1 = -1, y1 = -1;
    for (const float x : {box.min.x, box.max.x}) {
      for (const float y : {box.min.y, box.max.y}) {
        const float cw = clip[3] * x + clip[7] * y + clip[15];
        if (cw <= 0) {
          return std::nullopt;
        }
        const float nx = (clip[0] * x + clip[4] * y + clip[12]) / cw;
        const float ny = (clip[1] * x + clip[5] * y + clip[13]) / cw;
        x0 = std::min(x0, nx);
        x1 = std::max(x1, nx);
        y0 = std::min(y0, ny);
        y1 = std::max(y1, ny);
      }
    }
    const auto pixel = [](float ndc, int base, int size, float by) {
      const float p = static_cast<float>(base) + (ndc + 1) * 0.5f * static_cast<float>(size) + by;
      return std::clamp(static_cast<int>(std::floor(p)), base, base + size);
    };
    const float margin = kViewMarginPixels + 1;
    const int left = pixel(x0, viewport[0], viewport[2], -margin);
    const int right = pixel(x1, viewport[0], viewport[2], margin);
    const int bottom = pixel(y0, viewport[1], viewport[3], -margin);
    const int top = pixel(y1, viewport[1], viewport[3], margin);
    return std::array<int, 4>{left, bottom, right - left, top - bottom};
  }

  bool Sees(const Box3& box) const {
    if (box.IsEmpty()) {
      return false;
    }
    const float xs[2] = {box.min.x, box.max.x};
    const float ys[2] = {box.min.y, box.max.y};
    // Corners beyond the left, right, bottom and top sides.
    int beyond[4] = {};
    for (const float x : xs) {
      for (const float y : ys) {
        const float cx = clip[0] * x + clip[4] * y + clip[12];
        const float cy = clip[1] * x + clip[5] * y + clip[13];
        const float cw = clip[3] * x + clip[7] * y + clip[15];
        beyond[0] += cx < low[0] * cw ? 1 : 0;
        beyond[1] += cx > high[0] * cw ? 1 : 0;
        beyond[2] += cy < low[1] * cw ? 1 : 0;
        beyond[3] += cy > high[1] * cw ? 1 : 0;
      }
    }
    return std::none_of(std::begin(beyond), std::end(beyond), [](int n) { return n == 4; });
  }

 private:
  float clip[16] = {};  // projection times model-view, by columns
  GLint viewport[4] = {};
  // The sides of the widened view or rectangle, from -1 to 1 over the
  // viewport, in x and y.
  std::array<float, 2> low{-1, -1};
  std::array<float, 2> high{1, 1};
};

}  // namespace

GLCncScene::~GLCncScene() { DropDrawing(); }

float GLCncScene::PixelSize() const { return ownerView != nullptr ? ownerView->PixelSize() : 1.0f; }

bool GLCncScene::ViewMoves(const SceneLayer::Key& key) {
  const auto now = std::chrono::steady_clock::now();
  if (key.projection != lastView.projection || key.modelView != lastView.modelView ||
      key.viewport != lastView.viewport) {
    lastView.projection = key.projection;
    lastView.modelView = key.modelView;
    lastView.viewport = key.viewport;
    viewChanged = now;
    return true;
  }
  return now - viewChanged < restTime;
}

float GLCncScene::MovingTolerance(const ContourList& contours) {
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (contours.bounds.IsEmpty() || viewport[2] <= 0 || viewport[3] <= 0) {
    return 0;
  }
  // Framed as the view frames the whole program.
  CameraPersp whole;
  const auto width = static_cast<float>(viewport[2]);
  const auto height = static_cast<float>(viewport[3]);
  ZoomToFit(whole, contours.bounds, width / height);
  return WorldLengthOfPixel(whole, width, height);
}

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

  // Taken in one exchange: a request the poll thread makes while the
  // drawing is made stays pending for the next frame.
  const int32_t request = rebuildRequest.Take();
  try {
    RebuildDisplayLists(request);
  } catch (...) {
    // Nothing half made is shown; the next frame starts again.
    DropDrawing();
    rebuildRequest.Restore(RebuildRequest::kFull);
    throw;
  }
  CallDisplayLists();
  glDepthRange(0.2, 1.0);
  DrawNearestPointMarker();
  DrawToolMarker();
  glEnable(GL_DEPTH_TEST);
}

void GLCncScene::RebuildDisplayLists(int32_t request) {
  // The presenter's own list, read in place: it is regenerated on this
  // thread only, and every regeneration asks for a rebuild.
  const ContourList& contours = presenter != nullptr ? presenter->GetContours() : kNoContours;
  const bool started = request == RebuildRequest::kFull || (building && contours.size() != drawing.ContourCount());
  if (started) {
    // The program shown is no longer the one loaded, or the list changed
    // under the drawing being made: nothing of it stays, not even the
    // buffers made of its first blocks.
    DropDrawing();
    drawing.Start(contours.size(), blockVertices, MovingTolerance(contours));
    building = true;
  } else if (building && drawing.Done()) {
    // Finished in the frame before: shown from this one, before a request
    // taken now is served.
    building = false;
    shown = true;
  }
  if (!started && request != RebuildRequest::kNone && !building && shown) {
    drawing.MakeEnabledBatches(contours, enabledLoops, enabledStrips);
    // Only where parts were cut or given back does the picture change.
    for (std::size_t i = 0; i < std::min(contours.size(), enabledShown.size()); ++i) {
      const bool enabled = contours[i].IsEnabled() != 0;
      if (enabled != enabledShown[i]) {
        enabledShown[i] = enabled;
        partsChanged.Grow(contours[i].bounds);
      }
    }
    ++partsVersion;
  }
  if (!building) {
    return;
  }
  const bool done = drawing.Continue(contours, std::chrono::steady_clock::now() + buildSlice);
  UploadFullBlocks();
  if (done) {
    // The parts cut while the drawing was made are read now.
    drawing.MakeEnabledBatches(contours, enabledLoops, enabledStrips);
    enabledShown.assign(contours.size(), false);
    for (std::size_t i = 0; i < contours.size(); ++i) {
      enabledShown[i] = contours[i].IsEnabled() != 0;
    }
    ++drawingVersion;
    // A drawing made in one frame is drawn in it. One made over several is
    // first drawn in the next frame: this one has had its time for the
    // making, and a whole large program's draw takes a frame's time alone.
    if (started) {
      building = false;
      shown = true;
    }
  }
}

void GLCncScene::UploadFullBlocks() {
  // The buffer functions come from GLEW, which the view has set up; a
  // context of a test or a benchmark may not have.
  if (buffers.size() < drawing.FullBlocks() && glGenBuffers == nullptr && glewInit() != GLEW_OK) {
    throw std::runtime_error("Unable to reach the GL buffer functions.");
  }
  while (buffers.size() < drawing.FullBlocks()) {
    const std::size_t index = buffers.size();
    const ProgramDrawing::Block& block = drawing.blocks[index];
    BlockBuffer made;
    made.vertices = block.vertices[0].size() / 2;
    std::size_t total = 0;
    for (int level = 0; level < kDrawingLevels; ++level) {
      made.levelBase[level] = total / 2;
      total += block.vertices[level].size();
    }
    // The coarse level's vertices are some of the fine one's.
    const std::vector<float>& fine = block.vertices[0];
    for (std::size_t i = 0; i + 1 < fine.size(); i += 2) {
      made.bounds.Grow(Vector3(fine[i], fine[i + 1], 0));
    }
    glGenBuffers(1, &made.name);
    if (made.name == 0) {
      throw std::runtime_error("Unable to create a GL buffer.");
    }
    buffers.push_back(made);
    glBindBuffer(GL_ARRAY_BUFFER, made.name);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(total * sizeof(float)), nullptr, GL_STATIC_DRAW);
    for (int level = 0; level < kDrawingLevels; ++level) {
      const std::vector<float>& v = block.vertices[level];
      glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(made.levelBase[level] * 2 * sizeof(float)),
                      static_cast<GLsizeiptr>(v.size() * sizeof(float)), v.data());
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (glGetError() == GL_OUT_OF_MEMORY) {
      throw std::runtime_error("Not enough memory for the program's drawing.");
    }
    bufferBytes += total * sizeof(float);
    drawing.ReleaseBlock(index);
  }
}

void GLCncScene::DropDrawing() {
  for (const BlockBuffer& buffer : buffers) {
    glDeleteBuffers(1, &buffer.name);
  }
  buffers.clear();
  bufferBytes = 0;
  // Its picture goes with it; a large program's next drawing makes another.
  layer.Release();
  enabledShown.clear();
  partsChanged = Box3();
  ++drawingVersion;
  building = false;
  shown = false;
  drawing.Start(0);
  enabledLoops = DrawBatch();
  enabledStrips = DrawBatch();
}

std::size_t GLCncScene::DrawingBytes() const {
  return bufferBytes + layer.Bytes() + drawing.Bytes() + enabledLoops.Bytes() + enabledStrips.Bytes();
}

void GLCncScene::DrawArrays(const DrawBatch& batch, int level, unsigned int mode) const {
  uint32_t begin = 0;
  for (const DrawBatch::Run& run : batch.runs) {
    const BlockBuffer& buffer = buffers[run.block];
    if (!buffer.inView) {
      begin = run.end;
      continue;
    }
    // Mesa's software renderer draws nothing of a multi-draw whose first
    // draw is empty, and the moving level leaves small closed contours
    // empty: the call starts at the first contour with vertices.
    while (begin < run.end && batch.counts[level][begin] == 0) {
      ++begin;
    }
    if (begin < run.end) {
      glBindBuffer(GL_ARRAY_BUFFER, buffer.name);
      const std::size_t offset = buffer.levelBase[level] * 2 * sizeof(float);
      glVertexPointer(2, GL_FLOAT, 0, reinterpret_cast<const void*>(offset));
      glMultiDrawArrays(mode, batch.firsts[level].data() + begin, batch.counts[level].data() + begin,
                        static_cast<GLsizei>(run.end - begin));
    }
    begin = run.end;
  }
}

void GLCncScene::CallDisplayLists() {
  // The view is followed in every frame, also those without a drawing: the
  // frame that first shows one knows whether the view moves.
  SceneLayer::Key key = SceneLayer::CurrentKey();
  const bool moving = ViewMoves(key);
  // An empty program has no buffer: nothing to bind, and the buffer
  // functions may not even have been reached.
  if (!shown || buffers.empty()) {
    return;
  }
  const int level = DrawingLevelForPixel(PixelSize());
  // Only the blocks that may show are drawn: a close view of a large
  // program draws a few of them.
  const ViewTest view;
  std::size_t inView = 0;
  for (BlockBuffer& buffer : buffers) {
    buffer.inView = view.Sees(buffer.bounds);
    inView += buffer.inView ? buffer.vertices : 0;
  }
  if (moving && inView >= movingVertices) {
    // One sample a pixel and plain lines: most of a frame of a large
    // program on the software renderer goes to the samples. The frame at
    // rest draws them all again.
    glDisable(GL_MULTISAMPLE);
    glDisable(GL_LINE_SMOOTH);
    DrawProgram(kMovingLevel);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_LINE_SMOOTH);
    return;
  }
  if (inView < layerVertices || layer.Off()) {
    DrawProgram(level);
    return;
  }
  // Much of a large program in view is drawn once into the layer and copied
  // from there while nothing it is drawn from changes: a still view of a
  // whole large nest costs a copy a frame, not the draw of every contour.
  key.version = drawingVersion;
  key.partsVersion = partsVersion;
  key.level = level;
  key.enabledColour = enabledContourColour;
  key.styles = styles.Table();
  // What the drawing reaches in the window: every vertex lies in a buffer's
  // box, and the margin takes the widest line. The rest of the picture is
  // the frame's clear.
  Box3 reach;
  for (const BlockBuffer& buffer : buffers) {
    if (buffer.inView) {
      reach.Grow(buffer.bounds);
    }
  }
  const std::array<int, 4> drawn =
      view.Window(reach).value_or(std::array<int, 4>{key.viewport[0], key.viewport[1], key.viewport[2], key.viewport[3]});
  if (layer.Holds(key) && layer.Show(drawn)) {
    return;
  }
  // Parts cut during a run: the picture drawn again only where they lie,
  // from the buffers that reach there.
  if (const auto rect = view.Window(partsChanged); rect && layer.HoldsAllButParts(key)) {
    ViewTest part = view;
    part.Limit(*rect);
    for (BlockBuffer& buffer : buffers) {
      buffer.inView = buffer.inView && part.Sees(buffer.bounds);
    }
    if (layer.Begin(key, *rect)) {
      DrawProgram(level);
      if (layer.End(drawn)) {
        partsChanged = Box3();
        return;
      }
    }
    for (BlockBuffer& buffer : buffers) {
      buffer.inView = view.Sees(buffer.bounds);
    }
  }
  if (layer.Begin(key)) {
    DrawProgram(level);
    if (layer.End(drawn)) {
      partsChanged = Box3();
      return;
    }
  }
  // No layer: straight into the window.
  DrawProgram(level);
}

void GLCncScene::DrawProgram(int level) {
  glEnableClientState(GL_VERTEX_ARRAY);

  for (const DrawBatch& batch : drawing.partOutlines) {
    styles.SetDisplayStyle(batch.kind, batch.style);
    DrawArrays(batch, level, batch.closed ? GL_LINE_LOOP : GL_LINE_STRIP);
  }
  // The closed parts filled under the odd rule, a hole inside a part left
  // open: every contour is drawn as a fan that turns over the stencil's
  // bit where it covers, and the area is painted where the bit ends up set.
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  const Box3& box = drawing.fillBounds;
  if (!drawing.fill.Empty() && stencilBits > 0 && !box.IsEmpty()) {
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDepthMask(GL_FALSE);
    glStencilFunc(GL_ALWAYS, 0, 1);
    glStencilOp(GL_INVERT, GL_INVERT, GL_INVERT);
    DrawArrays(drawing.fill, level, GL_TRIANGLE_FAN);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilFunc(GL_NOTEQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    styles.SetDisplayStyle(drawing.fillKind, drawing.fillStyle);
    glBegin(GL_QUADS);
    glVertex2f(box.min.x, box.min.y);
    glVertex2f(box.max.x, box.min.y);
    glVertex2f(box.max.x, box.max.y);
    glVertex2f(box.min.x, box.max.y);
    glEnd();
    glDisable(GL_STENCIL_TEST);
  }
  for (const DrawBatch& batch : drawing.otherOutlines) {
    styles.SetDisplayStyle(batch.kind, batch.style);
    DrawArrays(batch, level, batch.closed ? GL_LINE_LOOP : GL_LINE_STRIP);
  }
  // The line width is left as the last style set it.
  glColor4fv(enabledContourColour.data());
  DrawArrays(enabledLoops, level, GL_LINE_LOOP);
  DrawArrays(enabledStrips, level, GL_LINE_STRIP);
  glDisableClientState(GL_VERTEX_ARRAY);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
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
