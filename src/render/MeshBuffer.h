#pragma once
// A model's triangles in one interleaved vertex buffer with its vertex
// array, and their drawing. GLEW entry points: glewInit must have run.
//
// Thread rule: GUI thread, context current. A MeshBuffer releases no GL
// object when destroyed: the context owns them until it ends.
#include <GL/glew.h>

#include <cstdint>

// One vertex as the buffer holds it (44 bytes).
struct MeshVertex {
  float position[3];  // attribute 0
  float colour[3];    // attribute 1, normalised
  float normal[3];    // attribute 2
  uint8_t unused[8];  // read by no attribute
};
static_assert(sizeof(MeshVertex) == 44);

class MeshBuffer {
 public:
  MeshBuffer() = default;

  // Uploads the vertices once: nothing when already created.
  void Create(const MeshVertex* data, GLsizei byteSize);
  // The same, storing the model's position first (also when already created).
  void Create(const MeshVertex* data, GLsizei byteSize, float x, float y, float z);

  GLint VertexArray() const { return vertexArray; }
  GLint Buffer() const { return buffer; }
  GLsizei ByteSize() const { return byteSize; }
  GLsizei VertexCount() const { return byteSize / static_cast<GLsizei>(sizeof(MeshVertex)); }
  float x = 0, y = 0, z = 0;  // position of the model

 private:
  GLint vertexArray = -1;  // -1 until created
  GLint buffer = -1;
  GLsizei byteSize = 0;
};

// Draws vertexCount vertices of a created vertex array as triangles, with
// the fixed-function vertex, colour and normal arrays pointed into its buffer.
void DrawMeshBuffer(GLuint vertexArray, GLsizei vertexCount);
