/*
 * Draws a mesh from the bound vertex buffer with the fixed-function pipeline, clearing the frame
 * first and leaving its matrices and client arrays set.
 */
#include <GL/gl.h>
#include <GL/glu.h>

#include <cstddef>

#include "render/StlReader.h"

namespace {

const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

}  // namespace

void DrawStlPreview(float size, int vertexCount, float tx, float ty, float tz, float rx, float ry, float rz) {
  glClearColor(0, 0, 0, 0);
  glEnable(GL_DEPTH_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // GL applies the last call first: a vertex is moved, turned about x, y, then z, and scaled.
  glScalef(1.0f / size, 1.0f / size, 1.0f / size);
  glRotatef(rz, 0, 0, 1);
  glRotatef(ry, 0, 1, 0);
  glRotatef(rx, 1, 0, 0);
  glTranslatef(tx, ty, tz);

  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(50, 1, 0.1, 10);
  gluLookAt(1, 0, 0, 0, 0, 0, 0, 0, 1);

  // Ten 4-byte floats make 40 bytes a vertex, with the normal at byte 12 and the colour at 24.
  constexpr GLsizei kStride = kStlFloatsPerVertex * sizeof(float);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, kStride, Offset(0));
  glNormalPointer(GL_FLOAT, kStride, Offset(3 * sizeof(float)));
  glColorPointer(4, GL_FLOAT, kStride, Offset(6 * sizeof(float)));
  glDrawArrays(GL_TRIANGLES, 0, vertexCount);
}
