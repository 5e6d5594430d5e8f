/*
 * Uploads an interleaved triangle mesh once into a GL buffer, with a vertex array describing its
 * layout, and draws it from there. Create ties attributes 0 to 2 to the buffer; DrawMeshBuffer
 * finds that buffer again through attribute 0, so the array's name and a vertex count are enough
 * to draw.
 */
#include "render/MeshBuffer.h"

#include <cstddef>

namespace {

const void* Offset(size_t bytes) { return reinterpret_cast<const void*>(bytes); }

constexpr GLsizei kStride = sizeof(MeshVertex);

}  // namespace

void MeshBuffer::Create(const MeshVertex* data, GLsizei size) {
  // -1 marks a mesh not yet created; a later call keeps the first upload and ignores its own data
  // and size.
  if (vertexArray != -1) {
    return;
  }
  byteSize = size;
  GLuint names[2] = {0, 0};
  glGenVertexArrays(1, &names[0]);
  glBindVertexArray(names[0]);
  glGenBuffers(1, &names[1]);
  glBindBuffer(GL_ARRAY_BUFFER, names[1]);
  // The size is in bytes: n vertices take n * kStride.
  glBufferData(GL_ARRAY_BUFFER, size, data, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // Each pointer call stores the currently bound buffer in the vertex array, so both must be bound
  // by now.
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, Offset(offsetof(MeshVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_TRUE, kStride, Offset(offsetof(MeshVertex, colour)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, kStride, Offset(offsetof(MeshVertex, normal)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  vertexArray = static_cast<GLint>(names[0]);
  buffer = static_cast<GLint>(names[1]);
}

void MeshBuffer::Create(const MeshVertex* data, GLsizei size, float px, float py, float pz) {
  // The position is replaced even when the mesh exists and the upload is skipped.
  x = px;
  y = py;
  z = pz;
  Create(data, size);
}

void DrawMeshBuffer(GLuint vertexArray, GLsizei vertexCount) {
  glBindVertexArray(vertexArray);
  // The fixed-function array pointers below are offsets into the buffer
  // bound to GL_ARRAY_BUFFER, which is not part of the vertex array: bind the
  // buffer the array's position attribute reads, or the offsets would be
  // taken as addresses in our own memory.
  GLint buffer = 0;
  glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
  if (buffer != 0) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, kStride, Offset(offsetof(MeshVertex, position)));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, kStride, Offset(offsetof(MeshVertex, colour)));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, kStride, Offset(offsetof(MeshVertex, normal)));
  }
  glPolygonMode(GL_FRONT, GL_FILL);
  glPolygonMode(GL_BACK, GL_FILL);
  glCullFace(GL_BACK);
  glDepthFunc(GL_LEQUAL);
  if (buffer != 0) {
    glDrawArrays(GL_TRIANGLES, 0, vertexCount);
  }
  // The vertex array stays bound; DrawModels unbinds it after its last mesh.
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}
