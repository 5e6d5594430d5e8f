/*
 * Builds a DXF drawing as text in memory, a group code on one line and its value on the next, and
 * separately draws an offsetter's lists straight into an SVG file. Open writes the header and
 * starts the entity section, the entity methods append to the shared stream, and Close adds the
 * trailer and saves the text whole. Entities belong between the two calls, since Open starts a new
 * stream and drops whatever was written before it. ExportDxf runs that order for one profile.
 */
#include "parts/DxfWriter.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <vector>

#include "core/GeometryOps.h"
#include "core/NumberText.h"
#include "parts/Profile.h"
#include "parts/ProfileOffsetter.h"
#include "platform/AtomicFile.h"

// As a non-template match this wins over the template for a float; an int such as a group code or
// a layer still goes through the template.
void DxfWriter::Put(float value) {
  out << FormatGeneral(value) << '\n';
}

void DxfWriter::Put(int code, const char* value) {
  Put(code);
  Put(value);
}

void DxfWriter::Colour(int colour) {
  if (colour != 0) {
    Put(62);
    Put(colour);
  }
}

void DxfWriter::Open(const std::string& fileName) {
  // A drawing already open is left alone: its text and path stay until Close.
  if (!closed) {
    return;
  }
  out = std::ostringstream();
  // A new stream takes the global locale, which could group digits and turn layer 1000 into
  // "1,000".
  out.imbue(std::locale::classic());
  path = fileName;
  ok = true;
  Put(0, "SECTION");
  Put(2, "HEADER");
  Put(9, "$ACADVER");
  Put(1, "AC1009");
  Put(9, "$INSBASE");
  Put(10, "0");
  Put(20, "0");
  Put(30, "0");
  Put(0, "ENDSEC");
  Put(0, "SECTION");
  Put(2, "ENTITIES");
  closed = false;
}

bool DxfWriter::Close() {
  // A repeated Close saves nothing and returns the stored result, which is true before the first
  // Open.
  if (closed) {
    return ok;
  }
  Put(0, "ENDSEC");
  Put(0);
  out << "EOF";
  // The order of the tests keeps the text of a failed stream from being saved over the previous
  // file.
  ok = ok && out.good() && platform::SaveFileAtomically(path, out.str());
  out = std::ostringstream();
  closed = true;
  return ok;
}

// A point as the three group codes code, code + 10 and code + 20.
void DxfWriter::Coordinates(int code, float x, float y, float z) {
  Put(code);
  Put(x);
  Put(code + 10);
  Put(y);
  Put(code + 20);
  Put(z);
}

void DxfWriter::Line(float x1, float y1, float z1, float x2, float y2, float z2, int layer, int colour,
                     float thickness) {
  Put(0, "LINE");
  Put(8);
  Put(layer);
  Put(39);
  Put(thickness);
  Colour(colour);
  Coordinates(10, x1, y1, z1);
  Coordinates(11, x2, y2, z2);
}

void DxfWriter::Line(const Vector3& start, const Vector3& end, int layer, int colour, float thickness) {
  Line(start.x, start.y, start.z, end.x, end.y, end.z, layer, colour, thickness);
}

void DxfWriter::ArcAsLines(const Vector3& start, const Vector3& end, const Vector3& centre,
                           const Vector3& normal, int layer, int colour) {
  const Vector3 vs = start - centre;
  const Vector3 ve = end - centre;
  // Ends that coincide leave no angle to measure, so a chord under 0.00001 counts as one full
  // turn.
  const float sweep = (ve - vs).Length() < 0.00001f ? 6.2831855f : vs.AngleTo(ve, normal);
  int pieces = 10;
  // The count is cut to a whole number: a sweep of 0.5 keeps 10 pieces, 1.57 gives 15 and a full
  // circle 62. The sign of the sweep only sets the direction of the rotation.
  if (std::fabs(sweep) > 1) {
    pieces = static_cast<int>(std::fabs(sweep) * 10);
  }
  const Quaternion q = Quaternion::FromAxisAngle(sweep / static_cast<float>(pieces), normal);
  Vector3 v = vs;
  for (int i = 0; i < pieces; ++i) {
    // Each piece turns the last radius vector by the same small rotation, and its end is the next
    // piece's start, so the chain has no gaps.
    Vector3 w = v;
    q.Rotate(w);
    Line(centre + v, centre + w, layer, colour, 0);
    v = w;
  }
}

void DxfWriter::Arc(float x, float y, float radius, float startAngle, float endAngle, float thickness,
                    int layer) {
  Put(0, "ARC");
  Put(100, "AcDbEntity");
  Put(8);
  Put(layer);
  Put(100, "AcDbCircle");
  Put(39);
  Put(thickness);
  Put(10);
  Put(x);
  Put(20);
  Put(y);
  Put(30, "0");
  Put(40);
  Put(radius);
  Put(100, "AcDbArc");
  Put(50);
  Put(startAngle);
  Put(51);
  Put(endAngle);
}

void DxfWriter::Circle(float x, float y, float z, float radius, int layer, int colour, float thickness) {
  Put(0, "CIRCLE");
  Put(8);
  Put(layer);
  Put(39);
  Put(thickness);
  Coordinates(10, x, y, z);
  Put(40);
  Put(radius);
  Colour(colour);
}

void DxfWriter::Circle(const Vector3& at, int layer, int colour) {
  Circle(at.x, at.y, at.z, 0.1f, layer, colour, 0);
}

void DxfWriter::Point(float x, float y, float z, int layer, int colour) {
  Put(0, "POINT");
  Put(8);
  Put(layer);
  Coordinates(10, x, y, z);
  Put(39);
  Put(5);
  Colour(colour);
}

void DxfWriter::Text(float x, float y, float z, const std::string& text, int layer, int colour,
                     float height) {
  Put(0, "TEXT");
  Put(8);
  Put(layer);
  Coordinates(10, x, y, z);
  Put(1);
  Put(text);
  Put(40);
  Put(height == 0 ? 0.5f : height);
  Colour(colour);
}

void DxfWriter::Text(const Vector3& at, const std::string& text, int layer, int colour, float height) {
  Text(at.x, at.y, at.z, text, layer, colour, height);
}

void DxfWriter::Text(const Vector3& at, int number, int layer, int colour, float height) {
  Text(at, std::to_string(number), layer, colour, height);
}

bool ExportDxf(const Profile& profile, const std::string& fileName) {
  DxfWriter writer;
  writer.Open(fileName);
  int layer = 0;
  for (const SegmentPtr& s : profile) {
    // Counted even when nothing was cut since the last one: feed, torch-off, torch-off, arc puts
    // the feed on layer 0 and the arc on layer 2.
    if (s->IsSpindleOff()) {
      ++layer;
      continue;
    }
    if (s->kind == SegmentKind::LinearMove) {
      writer.Line(s->start.XYZ(), s->end.XYZ(), layer, 0, 0);
    } else if (s->kind == SegmentKind::ArcMove) {
      // The cast relies on kind alone to tell the segment's class.
      const auto& arc = static_cast<const PSegmentArcMove&>(*s);
      writer.ArcAsLines(arc.start.XYZ(), arc.end.XYZ(), arc.centre, arc.normal, layer, 0);
    }
  }
  return writer.Close();
}

namespace {

constexpr int kSvgArcSteps = 64;

// The polyline that stands for a record, used both to size the picture and to draw it.
std::vector<::Point> RecordPoints(const OffsetSegment& r, const ::Point& start, const ::Point& end) {
  if (r.isLine) {
    return {start, end};
  }
  return ArcToPoints(start, end, r.centre, r.clockwise, kSvgArcSteps);
}

}  // namespace

bool DumpOffsetSegmentsSvg(const ProfileOffsetter& offsetter, const std::string& fileName) {
  const std::vector<OffsetSegment>& source = offsetter.Source();
  const std::vector<OffsetSegment>& result = offsetter.Result();
  // Sized from the source list alone; the result list has the margins below for room.
  Rect box;
  for (const OffsetSegment& r : source) {
    if (r.isLine) {
      box.Grow(r.end);
    } else {
      for (const ::Point& p : RecordPoints(r, r.start, r.end)) {
        box.Grow(p);
      }
    }
  }
  // With no records the box is the single point 0,0, so the picture has no size but the file is
  // still written.
  if (source.empty()) {
    box = Rect();
    box.Grow(::Point(0, 0));
  }
  const float w = box.max.x - box.min.x;
  const float h = box.max.y - box.min.y;
  const float width = 2 * w;
  const float height = 2 * h;
  // The picture is twice the box each way. For a box 100 by 40 it is 200 by 80, with the drawing
  // from 25 to 125 across and from 20 to 60 down.
  const ::Point origin(box.min.x - w / 4, box.min.y - h / 2);
  std::FILE* f = std::fopen(fileName.c_str(), "w");
  if (f == nullptr) {
    return false;
  }
  // SVG's y grows downward: flip so the picture reads like the table.
  auto X = [&](const ::Point& p) { return p.x - origin.x; };
  auto Y = [&](const ::Point& p) { return height - (p.y - origin.y); };
  std::fprintf(f,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" "
               "viewBox=\"0 0 %g %g\">\n",
               width, height, width, height);
  auto line = [&](const ::Point& a, const ::Point& b, float stroke) {
    std::fprintf(f,
                 "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"black\" stroke-width=\"%g\"/>\n",
                 X(a), Y(a), X(b), Y(b), stroke);
  };
  auto circle = [&](const ::Point& c, float r) {
    std::fprintf(f,
                 "<circle cx=\"%g\" cy=\"%g\" r=\"%g\" stroke=\"blue\" stroke-width=\"0.02\" "
                 "fill=\"none\"/>\n",
                 X(c), Y(c), r);
  };
  auto text = [&](const ::Point& at, const std::string& s, float size) {
    std::fprintf(f, "<text x=\"%g\" y=\"%g\" font-family=\"Verdana\" font-size=\"%g\" fill=\"black\">%s</text>\n",
                 X(at), Y(at), size, s.c_str());
  };
  auto drawList = [&](const std::vector<OffsetSegment>& list, float stroke) {
    for (const OffsetSegment& r : list) {
      const std::vector<::Point> pts = RecordPoints(r, r.start, r.end);
      for (std::size_t i = 1; i < pts.size(); ++i) {
        line(pts[i - 1], pts[i], stroke);
      }
    }
  };
  drawList(source, 0.1f);
  drawList(result, 0.2f);
  // Numbering starts at 1 in each list, so equal numbers in the two lists need not mean related
  // records.
  auto marks = [&](const std::vector<OffsetSegment>& list) {
    int number = 1;
    char label[64];
    for (const OffsetSegment& r : list) {
      for (const ::Point& p : {r.start, r.end}) {
        circle(p, 0.25f);
        // Very large coordinates are cut off at the buffer's size instead of running past it.
        std::snprintf(label, sizeof label, " (%.3f,%.3f)", p.x, p.y);
        text(p, label, 0.15f);
      }
      circle(r.offsetStart, 0.25f);
      circle(r.offsetEnd, 0.25f);
      // The middle of the chord, which for an arc lies off the curve.
      text((r.start + r.end) / 2, std::to_string(number), 1.0f);
      if (!r.isLine) {
        circle(r.centre, 0.25f);
      }
      ++number;
    }
  };
  marks(source);
  marks(result);
  std::fprintf(f, "</svg>\n");
  // The error flag must be read before fclose ends the stream. Closing can fail too, as it flushes
  // the last buffered text, and it stands first below so that it runs whatever the flag says.
  const bool written = std::ferror(f) == 0;
  return std::fclose(f) == 0 && written;
}
