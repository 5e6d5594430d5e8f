/*
 * Draws contours as outlines or as one filled polygon. Outlines send item points straight to GL,
 * after a kind and mask test where a mask is given. Filling feeds the closed contours to a GLU
 * tessellator, whose callbacks issue the GL calls and share one Tessellation record for vertices
 * and the first error. That error is thrown only after the tessellator is gone.
 */
#include "render/ContourDrawing.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <deque>
#include <stdexcept>
#include <string>

#include "core/GeometryTypes.h"

namespace {

// The items run on in one strip, so a gap between two items is bridged by a straight line.
void Outline(const Contour& contour) {
  glBegin(contour.closed ? GL_LINE_LOOP : GL_LINE_STRIP);
  for (const auto& item : contour.items) {
    for (const Vector3& p : item->Points()) {
      glVertex2f(p.x, p.y);
    }
  }
  glEnd();
}

// The range test comes first because shifting by a negative count or by 32 or more is undefined.
// Kind 3 gives bit 8, which a mask of 10 contains.
bool InMask(const Contour& contour, unsigned int mask) {
  return contour.kind >= 0 && contour.kind < 32 && (mask & ContourMask(contour.kind)) != 0;
}

// One filled drawing's tessellator state. Vertex records live in a deque so
// their addresses stay put while the tessellator holds them; they are freed
// with the state when the drawing ends.
struct Tessellation {
  std::deque<std::array<GLdouble, 3>> vertices;
  GLenum error = 0;  // the first error the tessellator reported

  GLdouble* NewVertex(GLdouble x, GLdouble y) {
    vertices.push_back({x, y, 0.0});
    return vertices.back().data();
  }
};

// The tessellator calls these from C: nothing may be thrown through it, so a
// failure is only recorded and reported once the tessellator is done.
void GLAPIENTRY OnBegin(GLenum type) { glBegin(type); }
void GLAPIENTRY OnEnd() { glEnd(); }
void GLAPIENTRY OnVertex(void* data) {
  const auto* v = static_cast<const GLdouble*>(data);
  glVertex3f(static_cast<GLfloat>(v[0]), static_cast<GLfloat>(v[1]), static_cast<GLfloat>(v[2]));
}
// Runs where edges cross or points merge and a new vertex is needed. The error is recorded here
// first, so a later one reported through OnError cannot replace it.
void GLAPIENTRY OnCombine(GLdouble coords[3], void* /*neighbours*/[4], GLfloat /*weights*/[4], void** out,
                          void* polygonData) {
  auto* state = static_cast<Tessellation*>(polygonData);
  try {
    *out = state->NewVertex(coords[0], coords[1]);
  } catch (...) {
    *out = nullptr;
    if (state->error == 0) {
      state->error = GLU_OUT_OF_MEMORY;
    }
  }
}
void GLAPIENTRY OnError(GLenum code, void* polygonData) {
  auto* state = static_cast<Tessellation*>(polygonData);
  if (state->error == 0) {
    state->error = code;
  }
}

struct TessDeleter {
  void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

}  // namespace

void DrawContour(const Contour& contour, DisplayStyleService& styles) {
  // front() below needs at least one item.
  if (contour.items.empty()) {
    return;
  }
  styles.SetDisplayStyle(contour.kind, static_cast<int>(contour.items.front()->style));
  Outline(contour);
}

void DrawContours(const ContourList& contours, unsigned int mask, DisplayStyleService& styles) {
  for (const Contour& c : contours) {
    if (InMask(c, mask)) {
      DrawContour(c, styles);
    }
  }
}

void DrawEnabledContours(const ContourList& contours, const std::array<float, 4>& rgba) {
  for (const Contour& c : contours) {
    if (c.kind != ContourProcessedPart || c.IsEnabled() == 0) {
      continue;
    }
    glBegin(c.closed ? GL_LINE_LOOP : GL_LINE_STRIP);
    for (const auto& item : c.items) {
      glColor4f(rgba[0], rgba[1], rgba[2], rgba[3]);
      for (const Vector3& p : item->Points()) {
        glVertex2f(p.x, p.y);
      }
    }
    glEnd();
  }
}

void DrawFilledContours(const ContourList& contours, unsigned int mask, DisplayStyleService& styles) {
  std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
  if (!tess) {
    throw std::runtime_error(reinterpret_cast<const char*>(gluErrorString(GLU_OUT_OF_MEMORY)));
  }
  Tessellation state;
  // Only the two _DATA callbacks receive the state given to gluTessBeginPolygon; the plain ones
  // get no such pointer.
  gluTessCallback(tess.get(), GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(&OnBegin));
  gluTessCallback(tess.get(), GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(&OnEnd));
  gluTessCallback(tess.get(), GLU_TESS_VERTEX, reinterpret_cast<_GLUfuncptr>(&OnVertex));
  gluTessCallback(tess.get(), GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&OnCombine));
  gluTessCallback(tess.get(), GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&OnError));
  gluTessNormal(tess.get(), 0, 0, 1);
  // Under the odd rule an area inside two nested contours counts 2 or 0, depending on their
  // directions, and stays empty either way.
  gluTessProperty(tess.get(), GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  gluTessProperty(tess.get(), GLU_TESS_BOUNDARY_ONLY, GL_FALSE);

  gluTessBeginPolygon(tess.get(), &state);
  for (const Contour& c : contours) {
    // Contours that are open or outside the mask leave this pair empty and add nothing to the
    // fill.
    gluTessBeginContour(tess.get());
    if (InMask(c, mask)) {
      // The fill is drawn in gluTessEndPolygon, so the style set last in this loop is the one in
      // force for all of it.
      styles.SetDisplayStyle(c.kind, c.colour);
      if (c.closed) {
        for (const Vector3& p : c.Points()) {
          // Cut to 0.01 mm: points closer than that would only give the
          // tessellator slivers to combine.
          GLdouble* v = state.NewVertex(Quantize(p.x, 100), Quantize(p.y, 100));
          // The record is passed twice: as the coordinates to tessellate and as the data handed
          // back to OnVertex, so it must live until the polygon ends.
          gluTessVertex(tess.get(), v, v);
        }
      } else {
        DrawContour(c, styles);
      }
    }
    gluTessEndContour(tess.get());
  }
  gluTessEndPolygon(tess.get());
  // Frees the tessellator while the vertex records it was given still exist.
  tess.reset();
  if (state.error != 0) {
    const GLubyte* text = gluErrorString(state.error);
    throw std::runtime_error(text != nullptr ? reinterpret_cast<const char*>(text) : "tessellation failed");
  }
}
