/*
 * Reads a mesh from an ASCII or binary STL file and turns it into vertex data for drawing.
 * ReadStlFile checks the name, judges the form from the first bytes, closes that probe and lets
 * the matching reader open the file afresh. Both readers append to the caller's triangles but
 * start the ranges anew, growing them by each vertex they keep. BuildStlVertexArray then flattens
 * the triangles into the layout DrawStlPreview expects.
 */
#include "render/StlReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>

namespace {

constexpr char kOpenError[] = "ERROR: Input STL file could not be opened!";
constexpr size_t kBinaryHeaderBytes = 80;
constexpr size_t kBinaryTriangleBytes = 50;  // 12 floats and a 16-bit attribute count

// The file name comes from the command line: it names a file in the STL
// folder, never a path that leads out of it.
bool IsPlainFileName(const std::string& name) {
  // Both kinds of slash are refused on every platform, so a name such as a\b fails even where a
  // backslash is an ordinary character.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

bool IsTextByte(unsigned char b) { return b == 9 || b == 10 || b == 13 || (b >= 32 && b <= 127); }

void SkipLine(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

// Putting the bits together by shifts gives the same value on any host byte order: bytes 00 00 80
// 3F become 0x3F800000, which is 1.0.
float LittleEndianFloat(const unsigned char* p) {
  const uint32_t bits = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// The first vertex sets both ends, as any ordinary coordinate lies between the starting 1e30 and
// -1e30. A NaN fails both comparisons and leaves the range as it was.
void StlRanges::Grow(const double* xyz) {
  xMin = xyz[0] < xMin ? xyz[0] : xMin;
  xMax = xyz[0] > xMax ? xyz[0] : xMax;
  yMin = xyz[1] < yMin ? xyz[1] : yMin;
  yMax = xyz[1] > yMax ? xyz[1] : yMax;
  zMin = xyz[2] < zMin ? xyz[2] : zMin;
  zMax = xyz[2] > zMax ? xyz[2] : zMax;
}

int ReadAsciiStl(const std::string& fileName, std::vector<StlTriangle>& triangles, StlRanges& ranges,
                 std::ostream& out, const std::string& folder) {
  std::ifstream in(folder + fileName);
  if (!in.is_open()) {
    out << kOpenError << '\n';
    return 1;
  }
  SkipLine(in);  // solid ...
  ranges = StlRanges();
  std::string word;
  for (;;) {
    StlTriangle t{};
    in >> word >> word >> t.normal[0] >> t.normal[1] >> t.normal[2];  // facet normal nx ny nz
    // The numbers leave the stream still on the facet line, so one skip finishes that line and the
    // next passes the outer loop line.
    SkipLine(in);
    SkipLine(in);  // outer loop
    bool whole = true;
    for (auto& v : t.vertex) {
      in >> word >> v[0] >> v[1] >> v[2];
      // Checked before SkipLine, because skipping past the end of the file could fail the stream
      // after a vertex that was read properly.
      whole = whole && !in.fail();
      SkipLine(in);
    }
    SkipLine(in);  // endloop
    SkipLine(in);  // endfacet
    // A failed read (the endsolid line, or a malformed facet) ends the mesh;
    // only the vertices of a facet read whole count, also when the file
    // ends right after them.
    if (!whole) {
      break;
    }
    for (const auto& v : t.vertex) {
      ranges.Grow(v);
    }
    triangles.push_back(t);
    if (!in.good()) {
      break;
    }
  }
  return 0;
}

int ReadBinaryStl(const std::string& fileName, std::vector<StlTriangle>& triangles, StlRanges& ranges,
                  std::ostream& out, const std::string& folder) {
  std::ifstream in(folder + fileName, std::ios::binary);
  if (!in.is_open()) {
    out << kOpenError << '\n';
    return 1;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff fileBytes = in.tellg();
  in.seekg(static_cast<std::streamoff>(kBinaryHeaderBytes), std::ios::beg);
  unsigned char countBytes[4] = {};
  in.read(reinterpret_cast<char*>(countBytes), sizeof countBytes);
  // A stored count of 2^31 or more turns negative here and is then taken as no triangles.
  const auto count = static_cast<int32_t>(uint32_t{countBytes[0]} | uint32_t{countBytes[1]} << 8 |
                                          uint32_t{countBytes[2]} << 16 | uint32_t{countBytes[3]} << 24);
  ranges = StlRanges();
  if (!in || count <= 0) {
    return 0;
  }
  // The count is the file's word: never trust it past the data that follow.
  const auto available =
      fileBytes > 84 ? static_cast<uint64_t>(fileBytes - 84) / kBinaryTriangleBytes : uint64_t{0};
  // In a file of 204 bytes, 120 follow the header and count, which is two whole records; a stated
  // count of 1000 is cut to 2. This also bounds the reserve below.
  const uint64_t toRead = std::min<uint64_t>(static_cast<uint64_t>(count), available);
  triangles.reserve(triangles.size() + toRead);
  std::array<unsigned char, kBinaryTriangleBytes> record{};
  for (uint64_t i = 0; i < toRead; ++i) {
    if (!in.read(reinterpret_cast<char*>(record.data()), record.size())) {
      break;
    }
    StlTriangle t{};
    for (int k = 0; k < 3; ++k) {
      t.normal[k] = LittleEndianFloat(&record[4 * k]);
    }
    for (int v = 0; v < 3; ++v) {
      for (int k = 0; k < 3; ++k) {
        // The normal fills bytes 0 to 11. The last coordinate (v = 2, k = 2) starts at 12 + 24 + 8
        // = 44, and the two attribute bytes at 48 are ignored.
        t.vertex[v][k] = LittleEndianFloat(&record[12 + 12 * v + 4 * k]);
      }
      ranges.Grow(t.vertex[v]);
    }
    triangles.push_back(t);
  }
  return 0;
}

bool LooksLikeBinaryStl(const char* bytes, size_t count) {
  size_t text = 0;
  for (size_t i = 0; i < count; ++i) {
    text += IsTextByte(static_cast<unsigned char>(bytes[i])) ? 1 : 0;
  }
  // Of 256 bytes, 13 that are not text give 5.08 % and mean binary, while 12 give 4.69 % and mean
  // ASCII. The count test comes first to avoid dividing by zero.
  return count > 0 && static_cast<double>(count - text) / static_cast<double>(count) >= 0.05;
}

bool ReadStlFile(int argc, const char* const* argv, std::vector<StlTriangle>& triangles, StlRanges& ranges,
                 std::ostream& out, const std::string& folder) {
  if (argc < 2 || argv == nullptr || argv[1] == nullptr || !IsPlainFileName(argv[1])) {
    out << kOpenError << '\n';
    return true;
  }
  const std::string fileName = argv[1];
  std::ifstream probe(folder + fileName, std::ios::binary);
  if (!probe.is_open()) {
    out << kOpenError << '\n';
    return true;
  }
  std::array<char, 256> head{};
  probe.read(head.data(), head.size());
  // A file shorter than 256 bytes fails the read, but gcount still tells how many bytes arrived,
  // so the unused zeros are not judged.
  const bool binary = LooksLikeBinaryStl(head.data(), static_cast<size_t>(probe.gcount()));
  probe.close();
  const int result = binary ? ReadBinaryStl(fileName, triangles, ranges, out, folder)
                            : ReadAsciiStl(fileName, triangles, ranges, out, folder);
  // The reader has already printed the error.
  if (result == 1) {
    return true;
  }
  // The count includes triangles the caller's vector held before. With no vertex read, the ranges
  // print their starting values, 1e+30 to -1e+30.
  out << "The number of triangles in the STL file = " << triangles.size() << '\n'
      << '\n'
      << "X range : " << ranges.xMin << " to " << ranges.xMax << " (delta = " << ranges.xMax - ranges.xMin << ")\n"
      << "Y range : " << ranges.yMin << " to " << ranges.yMax << " (delta = " << ranges.yMax - ranges.yMin << ")\n"
      << "Z range : " << ranges.zMin << " to " << ranges.zMax << " (delta = " << ranges.zMax - ranges.zMin << ")\n"
      << '\n';
  return false;
}

// The push order must match the offsets in DrawStlPreview. Each vertex repeats its facet's normal,
// and a normal of (0, 0, -1) gives the colour (0, 0, 1).
std::vector<float> BuildStlVertexArray(const std::vector<StlTriangle>& triangles) {
  std::vector<float> out;
  out.reserve(triangles.size() * 3 * kStlFloatsPerVertex);
  for (const StlTriangle& t : triangles) {
    for (const auto& v : t.vertex) {
      for (int k = 0; k < 3; ++k) {
        out.push_back(static_cast<float>(v[k]));
      }
      for (int k = 0; k < 3; ++k) {
        out.push_back(static_cast<float>(t.normal[k]));
      }
      for (int k = 0; k < 3; ++k) {
        out.push_back(static_cast<float>(t.normal[k] < 0 ? -t.normal[k] : t.normal[k]));
      }
      out.push_back(1.0f);
    }
  }
  return out;
}
