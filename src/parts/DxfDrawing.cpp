#include "parts/DxfDrawing.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "parts/DxfImport.h"

namespace {

[[noreturn]] void Refuse(const std::string& reason) { throw DxfFormatError(reason); }

// A group or structure not taken: the reader of the entity, block or section
// it lies in names that and the line (Unsupported).
[[noreturn]] void Refuse() { throw DxfBadGroup(kDxfUnsupportedFormat); }

[[noreturn]] void Unsupported(std::string_view what, std::size_t line) {
  Refuse(std::string(kDxfUnsupportedAt) + std::string(what) + " at line " + std::to_string(line) + ".");
}

[[noreturn]] void Incomplete(const char* entity, std::size_t line) {
  Refuse(std::string(kDxfIncompleteEntity) + entity + " at line " + std::to_string(line) + ".");
}

[[noreturn]] void BadNumber(std::string_view entity, std::size_t line) {
  Refuse(std::string(kDxfBadNumber) + std::string(entity) + " at line " + std::to_string(line) + ".");
}

// One point of an entity: groups base (x), base + 10 (y) and base + 20 (z).
// Complete when its x and y both came, or neither.
struct PointGroups {
  std::optional<double> x, y, z;
  bool Complete() const { return x.has_value() == y.has_value() && (!z || x); }
  bool Given() const { return x.has_value() && y.has_value(); }
  DxfPoint Point() const { return {x.value_or(0), y.value_or(0), z.value_or(0)}; }
  // Takes group g when it belongs here; true when it did.
  bool Take(const DxfGroup& g, int base) {
    if (g.code == base) {
      x = g.Real();
    } else if (g.code == base + 10) {
      y = g.Real();
    } else if (g.code == base + 20) {
      z = g.Real();
    } else {
      return false;
    }
    return true;
  }
};

// The groups of one entity, code 0 (its name) to the next code 0 (which the
// parser keeps as the next entity's name).
class EntityParser {
 public:
  explicit EntityParser(DxfGroupReader& reader) : reader(reader) {}

  // The next group 0's value, reading past the rest of the current entity;
  // throws when the file ends first.
  std::string_view NextEntity() {
    if (pending) {
      pending = false;
      return current.text;
    }
    while (reader.Next(current)) {
      if (current.code == 0) return current.text;
    }
    throw DxfCutShort(kDxfUnsupportedFormat);
  }

  // The next group of the current entity, or false at its end (the group 0
  // after it stays for NextEntity).
  bool NextGroup(DxfGroup& g) {
    if (pending) return false;
    if (!reader.Next(current)) throw DxfCutShort(kDxfUnsupportedFormat);
    if (current.code == 0) {
      pending = true;
      return false;
    }
    g = current;
    return true;
  }

  std::size_t Line() const { return current.line; }
  // Where the last group's value is: the line after its code in a text
  // file; a binary file has no lines, and its group's offset is given.
  std::size_t ValueLine() const { return reader.IsBinary() ? current.line : current.line + 1; }

 private:
  DxfGroupReader& reader;
  DxfGroup current;
  bool pending = false;  // current is a group 0 not yet handed out
};

DxfPoint Extrusion(const PointGroups& p, const char* entity, std::size_t line) {
  if (!p.Complete() || (p.z && !p.x)) Incomplete(entity, line);
  if (!p.Given()) return {0, 0, 1};
  return {*p.x, *p.y, p.z.value_or(0)};
}

DxfEntity ReadLine(EntityParser& in, std::size_t line) {
  PointGroups a, b, normal;
  DxfGroup g;
  while (in.NextGroup(g)) {
    a.Take(g, 10) || b.Take(g, 11) || normal.Take(g, 210);
  }
  if (!a.Given() || !b.Given() || !a.Complete() || !b.Complete()) Incomplete("LINE", line);
  DxfEntity e;
  e.kind = DxfEntityKind::Line;
  e.p0 = a.Point();
  e.p1 = b.Point();
  e.extrusion = Extrusion(normal, "LINE", line);
  return e;
}

DxfEntity ReadCircleOrArc(EntityParser& in, std::size_t line, bool arc) {
  const char* name = arc ? "ARC" : "CIRCLE";
  PointGroups centre, normal;
  std::optional<double> radius, start, end;
  DxfGroup g;
  while (in.NextGroup(g)) {
    if (centre.Take(g, 10) || normal.Take(g, 210)) continue;
    if (g.code == 40) radius = g.Real();
    if (g.code == 50) start = g.Real();
    if (g.code == 51) end = g.Real();
  }
  if (!centre.Given() || !centre.Complete() || !radius || (arc && (!start || !end))) Incomplete(name, line);
  DxfEntity e;
  e.kind = arc ? DxfEntityKind::Arc : DxfEntityKind::Circle;
  e.p0 = centre.Point();
  e.radius = *radius;
  e.startAngle = start.value_or(0);
  e.endAngle = end.value_or(0);
  e.extrusion = Extrusion(normal, name, line);
  return e;
}

DxfEntity ReadLwPolyline(EntityParser& in, std::size_t line) {
  DxfEntity e;
  e.kind = DxfEntityKind::LwPolyline;
  PointGroups normal;
  long long declared = -1;
  bool yTaken = true;                 // the last vertex has its y
  std::array<int, 3> vertexGroups{};  // groups 40, 41, 42 of the last vertex
  DxfGroup g;
  while (in.NextGroup(g)) {
    if (normal.Take(g, 210)) continue;
    switch (g.code) {
      case 90:
        if (declared >= 0 || !e.vertices.empty()) Refuse();
        declared = g.Integer();
        if (declared < 0) Refuse();
        break;
      case 70: e.flags = g.Integer(); break;
      case 38: e.elevation = g.Real(); break;
      case 10:
        // Vertices only after their count, each with its y before the next.
        if (!yTaken) Incomplete("LWPOLYLINE", line);
        if (declared < 0 || static_cast<long long>(e.vertices.size()) >= declared) Refuse();
        e.vertices.push_back({g.Real(), 0, 0});
        yTaken = false;
        vertexGroups = {0, 0, 0};
        break;
      case 20:
        if (e.vertices.empty() || yTaken) Refuse();
        e.vertices.back().y = g.Real();
        yTaken = true;
        break;
      case 40: case 41: case 42:
        // A vertex's widths and bulge once each, after its point.
        if (e.vertices.empty() || ++vertexGroups[g.code - 40] > 1) Refuse();
        if (g.code == 42) e.vertices.back().bulge = g.Real();
        break;
      default: break;
    }
  }
  if (!yTaken) Incomplete("LWPOLYLINE", line);
  if (static_cast<long long>(e.vertices.size()) != std::max(declared, 0LL)) Refuse();
  e.extrusion = Extrusion(normal, "LWPOLYLINE", line);
  return e;
}

// POLYLINE, its VERTEX entities and the SEQEND that ends them.
DxfEntity ReadPolyline(EntityParser& in, std::size_t line) {
  DxfEntity e;
  e.kind = DxfEntityKind::Polyline;
  PointGroups elevation, normal;
  DxfGroup g;
  while (in.NextGroup(g)) {
    if (elevation.Take(g, 10) || normal.Take(g, 210)) continue;
    if (g.code == 70) e.flags = g.Integer();
  }
  if (!elevation.Complete()) Incomplete("POLYLINE", line);
  e.p0 = elevation.Point();
  e.extrusion = Extrusion(normal, "POLYLINE", line);
  for (;;) {
    const std::string_view name = in.NextEntity();
    if (name == "SEQEND") break;
    if (name != "VERTEX") Refuse();  // the vertices must end with SEQEND
    const std::size_t vertexLine = in.Line();
    PointGroups point;
    double bulge = 0;
    try {
      while (in.NextGroup(g)) {
        if (point.Take(g, 10)) continue;
        if (g.code == 42) bulge = g.Real();
      }
    } catch (const DxfBadNumber&) {
      BadNumber("VERTEX", in.ValueLine());
    }
    if (!point.Given() || !point.Complete()) Incomplete("VERTEX", vertexLine);
    e.vertices.push_back({*point.x, *point.y, bulge});
  }
  return e;
}

DxfEntity ReadSpline(EntityParser& in, std::size_t line) {
  DxfEntity e;
  e.kind = DxfEntityKind::Spline;
  e.spline = std::make_unique<DxfSpline>();
  DxfSpline& s = *e.spline;
  PointGroups normal;
  // Counts declared once, before the values they count. A writer may leave
  // the counts out: the values are then taken as they come, and the curve's
  // own check (knots = control points + degree + 1) tells whether they agree.
  long long knotCount = -1, pointCount = -1, fitCount = -1;
  long long fitPoints = 0;
  bool yTaken = true;
  bool zTaken = true;
  auto bad = [line]() { Refuse(kDxfBadSplineAt + std::to_string(line) + "."); };
  auto declare = [&](long long& count, std::size_t seen, const DxfGroup& g) {
    if (count >= 0 || seen > 0) bad();
    count = g.Integer();
    if (count < 0) bad();
  };
  DxfGroup g;
  while (in.NextGroup(g)) {
    if (normal.Take(g, 210)) continue;
    switch (g.code) {
      case 70: e.flags = g.Integer(); break;
      case 71: s.degree = static_cast<int>(std::min<long long>(g.Integer(), 1000)); break;
      case 72: declare(knotCount, s.knots.size(), g); break;
      case 73: declare(pointCount, s.controlPoints.size(), g); break;
      case 74: declare(fitCount, static_cast<std::size_t>(fitPoints), g); break;
      case 40:
        if (knotCount >= 0 && static_cast<long long>(s.knots.size()) >= knotCount) bad();
        s.knots.push_back(g.Real());
        break;
      case 41: s.weights.push_back(g.Real()); break;
      case 10:
        if (!yTaken || (pointCount >= 0 && static_cast<long long>(s.controlPoints.size()) >= pointCount)) bad();
        s.controlPoints.push_back({g.Real(), 0, 0});
        yTaken = false;
        zTaken = false;
        break;
      case 20:
        if (s.controlPoints.empty() || yTaken) bad();
        s.controlPoints.back().y = g.Real();
        yTaken = true;
        break;
      case 30:
        if (s.controlPoints.empty() || !yTaken || zTaken) bad();
        s.controlPoints.back().z = g.Real();
        zTaken = true;
        break;
      case 11:
        if (fitCount >= 0 && fitPoints >= fitCount) bad();
        ++fitPoints;
        break;
      default: break;
    }
  }
  const auto matches = [](long long declared, std::size_t given) {
    return declared < 0 || static_cast<long long>(given) == declared;
  };
  if (!yTaken || !matches(knotCount, s.knots.size()) || !matches(pointCount, s.controlPoints.size()) ||
      !matches(fitCount, static_cast<std::size_t>(fitPoints)) || s.degree < 0) {
    bad();
  }
  // Weights are one per control point, or none.
  if (!s.weights.empty() && s.weights.size() != s.controlPoints.size()) bad();
  e.extrusion = Extrusion(normal, "SPLINE", line);
  return e;
}

// An INSERT and the attributes that may follow it up to their SEQEND.
DxfEntity ReadInsert(EntityParser& in, std::size_t line) {
  DxfEntity e;
  e.kind = DxfEntityKind::Insert;
  e.insert = std::make_unique<DxfInsert>();
  DxfInsert& r = *e.insert;
  PointGroups at, normal;
  std::optional<std::string> name;
  bool attributes = false;
  e.p1 = {1, 1, 1};
  DxfGroup g;
  while (in.NextGroup(g)) {
    if (at.Take(g, 10) || normal.Take(g, 210)) continue;
    switch (g.code) {
      case 2: name = std::string(g.text); break;  // the last name given counts
      case 41: e.p1.x = g.Real(); break;
      case 42: e.p1.y = g.Real(); break;
      case 43: e.p1.z = g.Real(); break;
      case 50: e.startAngle = g.Real(); break;
      case 66: attributes = g.Integer() != 0; break;
      case 70: r.columns = std::max(1LL, g.Integer()); break;
      case 71: r.rows = std::max(1LL, g.Integer()); break;
      case 44: r.columnSpacing = g.Real(); break;
      case 45: r.rowSpacing = g.Real(); break;
      default: break;
    }
  }
  if (!name || !at.Complete()) Incomplete("INSERT", line);
  r.block = *name;
  e.p0 = at.Point();
  e.extrusion = Extrusion(normal, "INSERT", line);
  if (attributes) {
    for (;;) {
      const std::string_view next = in.NextEntity();
      if (next == "SEQEND") break;
      if (next != "ATTRIB") Refuse();
    }
  }
  return e;
}

// Reads one entity whose name was just read; false for entities not cut.
bool ReadKnownEntity(EntityParser& in, std::string_view name, std::size_t line, DxfEntity& e) {
  if (name == "LINE") {
    e = ReadLine(in, line);
  } else if (name == "CIRCLE" || name == "ARC") {
    e = ReadCircleOrArc(in, line, name == "ARC");
  } else if (name == "LWPOLYLINE") {
    e = ReadLwPolyline(in, line);
  } else if (name == "POLYLINE") {
    e = ReadPolyline(in, line);
  } else if (name == "SPLINE") {
    e = ReadSpline(in, line);
  } else if (name == "INSERT") {
    e = ReadInsert(in, line);
  } else {
    // Text, hatch, ellipse, dimension, ... are not cut; nor is a vertex or
    // an end of sequence outside the polyline or reference it belongs to.
    return false;
  }
  return true;
}

// ReadKnownEntity, with a bad number named by its entity and line.
bool ReadEntity(EntityParser& in, std::string_view name, DxfEntity& e) {
  const std::size_t line = in.Line();
  try {
    if (!ReadKnownEntity(in, name, line, e)) return false;
  } catch (const DxfBadNumber&) {
    BadNumber(name, in.ValueLine());
  } catch (const DxfBadGroup&) {
    Unsupported(name, line);
  }
  e.line = line;
  return true;
}

// A POLYLINE that is a surface, not a path, is passed over: its name in the
// list of what was not cut, or null for every other entity.
const char* MeshName(const DxfEntity& e) {
  if (e.kind != DxfEntityKind::Polyline) return nullptr;
  if ((e.flags & 64) != 0) return "POLYLINE polyface mesh";
  if ((e.flags & 16) != 0) return "POLYLINE polygon mesh";
  return nullptr;
}

// Entities up to the name that ends them (ENDSEC or ENDBLK), which must come
// before any other structure.
void ReadEntities(EntityParser& in, std::vector<DxfEntity>& out, std::string_view end,
                  std::map<std::string, std::size_t>& passedOver) {
  for (;;) {
    const std::string_view name = in.NextEntity();
    if (name == end) return;
    if (name == "SECTION" || name == "ENDSEC" || name == "BLOCK" || name == "ENDBLK" || name == "EOF") {
      Unsupported(name, in.Line());
    }
    DxfEntity e;
    if (!ReadEntity(in, name, e)) {
      ++passedOver[std::string(name)];
    } else if (const char* mesh = MeshName(e)) {
      ++passedOver[mesh];
    } else {
      out.push_back(std::move(e));
    }
  }
}

void ReadBlocks(EntityParser& in, DxfDrawing& drawing) {
  for (;;) {
    const std::string_view name = in.NextEntity();
    if (name == "ENDSEC") return;
    if (name != "BLOCK") Unsupported(name, in.Line());
    const std::size_t blockLine = in.Line();
    PointGroups base;
    std::optional<std::string> blockName, secondName;
    DxfGroup g;
    try {
      while (in.NextGroup(g)) {
        if (base.Take(g, 10)) continue;
        if (g.code == 2) blockName = std::string(g.text);
        if (g.code == 3) secondName = std::string(g.text);
      }
    } catch (const DxfBadNumber&) {
      BadNumber("BLOCK", in.ValueLine());
    } catch (const DxfBadGroup&) {
      Unsupported("BLOCK", blockLine);
    }
    if (!base.Complete()) Incomplete("BLOCK", in.Line());
    DxfBlock block;
    block.base = base.Point();
    ReadEntities(in, block.entities, "ENDBLK", drawing.passedOver);
    // Group 2 names the block; a writer that gives only group 3 is taken at it.
    if (blockName || secondName) drawing.blocks[blockName ? *blockName : *secondName] = std::move(block);
  }
}

// A DXF file opens with a group 0, comments (group 999) aside; text or bytes
// that do not, or that hold no group at all there, are some other file's.
bool OpensAsDxf(std::string_view data) {
  try {
    DxfGroupReader reader(data);
    DxfGroup g;
    do {
      if (!reader.Next(g)) return false;
    } while (g.code == 999);
    return g.code == 0;
  } catch (const DxfFormatError&) {
    return false;
  }
}

}  // namespace

namespace {

// The sections of the file up to its EOF, into drawing. section: the name of
// the section being read, empty between sections.
void ReadSections(DxfGroupReader& reader, DxfDrawing& drawing, std::string& section) {
  EntityParser in(reader);
  for (;;) {
    DxfGroup g;
    std::string_view name;
    section.clear();
    // Between sections only SECTION and EOF mean anything.
    for (;;) {
      if (!reader.Next(g)) throw DxfCutShort(kDxfUnsupportedFormat);  // no EOF
      if (g.code != 0) continue;
      name = g.text;
      break;
    }
    if (name == "EOF") return;  // what follows EOF is not the drawing's
    if (name != "SECTION") Unsupported(name, g.line);
    const std::size_t sectionLine = g.line;
    if (!reader.Next(g)) throw DxfCutShort(kDxfUnsupportedFormat);
    if (g.code != 2) Unsupported("SECTION", sectionLine);
    section = std::string(g.text);
    if (section == "ENTITIES") {
      ReadEntities(in, drawing.entities, "ENDSEC", drawing.passedOver);
    } else if (section == "BLOCKS") {
      ReadBlocks(in, drawing);
    } else {
      // Header, tables, objects ...: passed over to their ENDSEC.
      for (;;) {
        const std::string_view next = in.NextEntity();
        if (next == "ENDSEC") break;
        if (next == "SECTION" || next == "EOF") Unsupported(next, in.Line());
      }
    }
  }
}

}  // namespace

DxfDrawing ReadDxfDrawing(std::string_view data) {
  if (data.find_first_not_of(" \t\r\n") == std::string_view::npos) Refuse(kDxfEmptyFile);
  std::optional<DxfGroupReader> opened;
  try {
    opened.emplace(data);
  } catch (const DxfBadGroup&) {
    Unsupported("binary DXF sentinel", 1);
  }
  DxfGroupReader& reader = *opened;
  if (!OpensAsDxf(data)) Refuse(kDxfNotDxf);
  DxfDrawing drawing;
  // Room for the entities at once, guessed from the file's size: the list
  // is not moved each time it doubles. A line or circle takes about a
  // hundred bytes or more, so room for one per 64 bytes covers the drawings
  // of CAD systems; a guess that falls short by one entity would copy the
  // whole list into twice its room at the end. Room never used costs no
  // memory.
  drawing.entities.reserve(std::min<std::size_t>(data.size() / 64, 1u << 22));
  std::string section;
  try {
    ReadSections(reader, drawing, section);
  } catch (const DxfCutShort&) {
    // A copy or a transfer broken off: said so, with where the data stops.
    const std::string line = std::to_string(reader.Where());
    Refuse(section.empty() ? kDxfCutShortNoEof + line + kDxfMayBeCutShort
                           : kDxfCutShortIn + section + " section at line " + line + kDxfMayBeCutShort);
  } catch (const DxfBadGroup&) {
    // A group not whole outside any entity: named by its section.
    Unsupported(section.empty() ? std::string("group code") : section + " section", reader.Where());
  }
  return drawing;
}
