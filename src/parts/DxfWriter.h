#pragma once
// DXF export: a minimal drawing of release 12 ("AC1009") with LINE, ARC,
// CIRCLE, POINT and TEXT entities, and the export of a profile through it;
// and an SVG picture of the kerf offsetter's working lists for debugging.
//
// Failure rule: a file that cannot be created, or a write that fails, makes
// Close (and ExportDxf) return false; nothing is thrown. The drawing is
// kept in memory and saved whole by Close: a writer dropped without Close,
// or a save that fails, leaves any previous file as it was.
// Thread rule: a writer owns its text; one thread at a time.
#include <sstream>
#include <string>

#include "core/Geometry.h"

class Profile;
class ProfileOffsetter;

class DxfWriter {
 public:
  DxfWriter() = default;
  // Without Close nothing is saved.
  ~DxfWriter() = default;
  DxfWriter(const DxfWriter&) = delete;
  DxfWriter& operator=(const DxfWriter&) = delete;

  // Only when closed: starts a drawing for the file, with its header.
  void Open(const std::string& fileName);
  // When open: writes the trailer and saves the file in place of any
  // previous one. True when every line reached the disk.
  [[nodiscard]] bool Close();

  // The layer is written as its decimal number; colour 0 writes no colour.
  void Line(float x1, float y1, float z1, float x2, float y2, float z2, int layer, int colour,
            float thickness);
  void Line(const Vector3& start, const Vector3& end, int layer, int colour, float thickness);
  // The arc from start to end, counter-clockwise about normal, as LINE
  // entities: 10 pieces, or 10 per radian above one radian; start equal to
  // end is the full circle.
  void ArcAsLines(const Vector3& start, const Vector3& end, const Vector3& centre, const Vector3& normal,
                  int layer, int colour);
  // Angles in degrees, counter-clockwise; ARC carries no colour.
  void Arc(float x, float y, float radius, float startAngle, float endAngle, float thickness, int layer);
  void Circle(float x, float y, float z, float radius, int layer, int colour, float thickness);
  // A point mark: a circle of radius 0.1 and thickness 0.
  void Circle(const Vector3& at, int layer, int colour);
  void Point(float x, float y, float z, int layer, int colour);
  // Height 0 is written as 0.5.
  void Text(float x, float y, float z, const std::string& text, int layer, int colour, float height);
  void Text(const Vector3& at, const std::string& text, int layer, int colour, float height);
  // The number as "%d".
  void Text(const Vector3& at, int number, int layer, int colour, float height);

 private:
  template <typename T>
  void Put(const T& value) {
    out << value << '\n';
  }
  // Reals in six significant digits ("%g"), without the locale.
  void Put(float value);
  void Put(int code, const char* value);
  void Colour(int colour);
  void Coordinates(int code, float x, float y, float z);

  std::ostringstream out;
  std::string path;
  bool closed = true;
  bool ok = true;
};

// Writes the profile's feed moves as LINEs and its arcs as chains of LINEs;
// every torch-off moves the following segments to the next layer (from 0).
// Rapid, probe, torch-on, dwell and M-code segments are not written.
[[nodiscard]] bool ExportDxf(const Profile& profile, const std::string& fileName);

// The offsetter's source list (stroke 0.1) and result list (stroke 0.2),
// with every record's end points, offset end points and number marked.
// False when the file cannot be created.
bool DumpOffsetSegmentsSvg(const ProfileOffsetter& offsetter, const std::string& fileName);
