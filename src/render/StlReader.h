#pragma once
// Reader of triangle meshes in the STL format (ASCII and binary), with a
// summary of what was read, and the interleaved vertex array a preview
// draws. Files are looked up in one folder ("../stl/" by default).
//
// Failure rule: a file that cannot be opened prints "ERROR: Input STL file
// could not be opened!" and reports failure; nothing throws. A malformed or
// truncated file ends the reading where the data end: the whole triangles
// read so far are kept. Thread rule: no shared state; any thread.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

inline constexpr char kStlFolder[] = "../stl/";

struct StlTriangle {
  double normal[3];
  double vertex[3][3];  // first, second, third vertex; x, y, z each
};

// Extent of the vertices read; a new one is "nothing read".
struct StlRanges {
  double xMin = 1e30, xMax = -1e30;
  double yMin = 1e30, yMax = -1e30;
  double zMin = 1e30, zMax = -1e30;
  void Grow(const double* xyz);
};

// Whether the first bytes of a file are binary STL: 5 % or more of them are
// not text (tab, line feed, carriage return, 32 to 127). No bytes is text.
bool LooksLikeBinaryStl(const char* bytes, size_t count);

// The file named by the second argument, read in the form its first 256
// bytes suggest (binary when 5 % or more of them are not text). Prints the
// triangle count and the ranges to out. Returns true on failure (no file
// name, a name that is not a plain file name in the folder, a file that
// cannot be opened).
bool ReadStlFile(int argc, const char* const* argv, std::vector<StlTriangle>& triangles, StlRanges& ranges,
                 std::ostream& out, const std::string& folder = kStlFolder);
// 0 when read, 1 when the file cannot be opened.
int ReadAsciiStl(const std::string& fileName, std::vector<StlTriangle>& triangles, StlRanges& ranges,
                 std::ostream& out, const std::string& folder = kStlFolder);
int ReadBinaryStl(const std::string& fileName, std::vector<StlTriangle>& triangles, StlRanges& ranges,
                  std::ostream& out, const std::string& folder = kStlFolder);

// Ten floats a vertex (position, normal, colour |normal| with alpha 1),
// three vertices a triangle: 30 floats per triangle.
inline constexpr int kStlFloatsPerVertex = 10;
std::vector<float> BuildStlVertexArray(const std::vector<StlTriangle>& triangles);

// Draws vertexCount vertices of BuildStlVertexArray's layout from the
// vertex buffer bound to GL_ARRAY_BUFFER: scaled by 1 / size, turned by the
// angles (degrees) about z, y and x, moved by the translation, seen from
// (1, 0, 0). Needs a current GL context.
void DrawStlPreview(float size, int vertexCount, float tx, float ty, float tz, float rx, float ry, float rz);
