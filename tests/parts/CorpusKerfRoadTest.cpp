// Every drawing and program of the shared corpus down the load: a drawing is
// imported as the operator imports it, written and read again (what the
// import writes must load), and each program is loaded with and without a
// kerf. The kerf takes a part's outside contour outward, where there is
// always room: every part cut without kerf is cut with it. A hole is left
// out, with its warning, only where the kerf path has no room inside it.
// Every closed contour is held to a polygon offset of it at kerfs of 0.5, 1
// and 1.5 mm: the contour as it is cut, after the polygon net, with the
// leads that moved with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/CncProgram.h"
#include "parts/DxfImport.h"
#include "parts/Lead.h"
#include "support/KerfPolygonReference.h"

namespace {

bool HasExtension(const std::filesystem::path& path, std::initializer_list<const char*> extensions) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* e : extensions)
    if (ext == e) return true;
  return false;
}

// The closed contours that have something to cut, parts' outsides apart from
// holes: the contours at the top of the nesting and those lying in holes are
// outsides, the contours in a part its holes.
struct ClosedContours {
  std::vector<const PartTreeNode*> outsides;
  std::vector<const PartTreeNode*> holes;
};

ClosedContours Closed(CncProgram& program) {
  (void)program.processed.AllNodes();  // the parts unpacked
  ClosedContours contours;
  const std::function<void(const PartTreeNode&, bool)> walk = [&](const PartTreeNode& node, bool outside) {
    if (!node.empty() && node.closed) (outside ? contours.outsides : contours.holes).push_back(&node);
    const bool childrenOutside = node.empty() ? outside : (node.closed ? !outside : outside);
    for (const PartTreeNode& child : node.children) walk(child, childrenOutside);
  };
  walk(program.processed, true);
  return contours;
}

std::vector<Rect> Boxes(const std::vector<const PartTreeNode*>& nodes) {
  std::vector<Rect> boxes;
  for (const PartTreeNode* node : nodes) boxes.push_back(node->bounds);
  return boxes;
}

std::vector<Rect> OutsideContours(CncProgram& program) { return Boxes(Closed(program).outsides); }

// The box of what the clipper leaves of the hole moved inward by the kerf
// and a little more: empty when the kerf path has no room in the hole.
Rect RoomInside(const PartTreeNode& hole, float kerf) {
  // Walked as finely as the reference walks it: at a small kerf the room
  // reaches far into a narrow tip, and coarse chords move its end.
  ClipperLib::Path path = kerf_reference::FinePolygon(hole);
  if (!ClipperLib::Orientation(path)) ClipperLib::ReversePath(path);
  // Mitred as the kerf path is: squared, a sharp corner of the part would
  // leave room beside it that no mitred path reaches.
  ClipperLib::ClipperOffset offset(100.0, kerf_reference::kChordMm * kerf_reference::kUnitsPerMm);
  offset.AddPath(path, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
  ClipperLib::Paths room;
  constexpr float kMargin = 0.05f;  // mm: holes only just wide enough are not asked about
  offset.Execute(room, -static_cast<double>(kerf + kMargin) * kerf_reference::kUnitsPerMm);
  Rect box;
  box.SetEmpty();
  for (const ClipperLib::Path& p : room) {
    for (const ClipperLib::IntPoint& q : p) {
      box.Grow(Point(static_cast<float>(static_cast<double>(q.X) / kerf_reference::kUnitsPerMm),
                     static_cast<float>(static_cast<double>(q.Y) / kerf_reference::kUnitsPerMm)));
    }
  }
  return box;
}

bool Contains(const Rect& outer, const Rect& inner) {
  constexpr float kSlack = 0.01f;
  return outer.min.x <= inner.min.x + kSlack && outer.min.y <= inner.min.y + kSlack &&
         outer.max.x >= inner.max.x - kSlack && outer.max.y >= inner.max.y - kSlack;
}

TEST(CorpusKerfRoad, EveryPartCutWithoutKerfIsCutWithItAndWhatTheImportWritesLoads) {
  constexpr float kKerfs[] = {0.5f, 1.0f, 1.5f};  // mm
  std::vector<std::filesystem::path> files;
  // With the cases the kerf cuts or once cut wrong.
  for (const std::filesystem::path& folder :
       {std::filesystem::path(ZU_CORPUS_DIR), std::filesystem::path(ZU_TEST_DATA_DIR) / "parts" / "kerf-cases"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file() && HasExtension(entry.path(), {".dxf", ".ngc", ".nc"})) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 50u);
  int drawings = 0;
  int programs = 0;
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.string());
    GcDOM document;
    GcInterpreter interpreter;
    interpreter.lengthUnit = GcMillimetre;
    interpreter.distanceMode = GcDistanceMode::Absolute;
    interpreter.arcCentreMode = GcDistanceMode::Incremental;
    if (HasExtension(file, {".dxf"})) {
      std::string error;
      const Profile path = ImportDxfFile(file.string(), 1.0f, LeadArc, LeadPerpendicular, 5.0f, 2.0f, &error);
      if (path.empty()) continue;  // refused with its reason
      GcDOM written;
      path.ToGcDOM(written);
      std::ostringstream text;
      GcDOM::WriteGcode(text, written);
      const int32_t loaded = interpreter.LoadText(text.str(), document);
      ASSERT_TRUE(loaded == kGcProgramEnd || loaded == kGcContinue)
          << "the written program is refused at line " << interpreter.LineNumber() << " with code " << loaded;
      ++drawings;
    } else {
      const int32_t loaded = interpreter.LoadFile(file.string(), document);
      if (loaded != kGcProgramEnd && loaded != kGcContinue && loaded != kGcStop) continue;
      ++programs;
    }
    CncProgram bare;
    ASSERT_TRUE(bare.SetKerf(0.0f, false));
    if (!bare.SetDocument(document)) continue;
    for (const float kKerf : kKerfs) {
      SCOPED_TRACE(testing::Message() << "kerf " << kKerf);
      CncProgram kerfed;
      ASSERT_TRUE(kerfed.SetKerf(kKerf, false));
      ASSERT_TRUE(kerfed.SetDocument(GcDOM(document)));
      // Every outside contour cut without kerf is cut with it, in a box that
      // holds the one it had: the kerf took it outward.
      const ClosedContours drawn = Closed(bare);
      const ClosedContours cut = Closed(kerfed);
      const std::vector<Rect> with = Boxes(cut.outsides);
      for (const Rect& box : Boxes(drawn.outsides)) {
        const bool kept = std::any_of(with.begin(), with.end(), [&](const Rect& k) { return Contains(k, box); });
        EXPECT_TRUE(kept) << "the part at " << box.min.x << ", " << box.min.y << " to " << box.max.x << ", "
                          << box.max.y << " is cut without kerf and lost with it";
      }
      // Every hole with room for the kerf path inside it is cut with it: the
      // holes cut inside its box reach over all the room there is.
      const std::vector<Rect> holesCut = Boxes(cut.holes);
      for (const PartTreeNode* hole : drawn.holes) {
        const Rect room = RoomInside(*hole, kKerf);
        if (room.IsEmpty()) continue;
        Rect reached;
        reached.SetEmpty();
        for (const Rect& k : holesCut) {
          if (Contains(hole->bounds, k)) reached.Grow(k);
        }
        const Rect& box = hole->bounds;
        EXPECT_TRUE(!reached.IsEmpty() && Contains(reached, room))
            << "the hole at " << box.min.x << ", " << box.min.y << " to " << box.max.x << ", " << box.max.y
            << " has room for the kerf and is not cut with it (room " << room.min.x << ", " << room.min.y << " to "
            << room.max.x << ", " << room.max.y << ")";
      }
      // Every closed contour, outside or hole, cut as a polygon offset of it
      // would be: as many loops, about the same area, never into the part.
      kerf_reference::ExpectCutAtTheKerf(bare, kerfed, kKerf);
    }
  }
  EXPECT_GT(drawings, 15);
  EXPECT_GT(programs, 5);
}

// A small closed spline (a 22 x 10 mm ellipse) imported with the arc
// lead-in: the lead turns the part's contour to run the other way round from
// the one the import drew, and the kerf, which followed the direction alone,
// took it inward as a hole and lost it. It is cut, 1.5 mm larger all round.
TEST(CorpusKerfRoad, ASmallEllipseImportedWithTheArcLeadInIsCutWithItsKerf) {
  std::string error;
  const Profile path = ImportDxfFile(std::string(ZU_TEST_DATA_DIR) + "/parts/dxf/small_ellipse_spline.dxf", 1.0f,
                                     LeadArc, LeadPerpendicular, 5.0f, 2.0f, &error);
  ASSERT_FALSE(path.empty()) << error;
  GcDOM written;
  path.ToGcDOM(written);
  std::ostringstream text;
  GcDOM::WriteGcode(text, written);
  GcInterpreter interpreter;
  GcDOM document;
  ASSERT_EQ(interpreter.LoadText(text.str(), document), kGcProgramEnd);
  CncProgram bare;
  ASSERT_TRUE(bare.SetKerf(0.0f, false));
  ASSERT_TRUE(bare.SetDocument(document));
  CncProgram kerfed;
  ASSERT_TRUE(kerfed.SetKerf(1.5f, false));
  ASSERT_TRUE(kerfed.SetDocument(std::move(document)));
  const std::vector<Rect> drawn = OutsideContours(bare);
  const std::vector<Rect> cut = OutsideContours(kerfed);
  ASSERT_EQ(drawn.size(), 1u);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_NEAR(cut[0].min.x, drawn[0].min.x - 1.5f, 0.02f);
  EXPECT_NEAR(cut[0].max.x, drawn[0].max.x + 1.5f, 0.02f);
  EXPECT_NEAR(cut[0].min.y, drawn[0].min.y - 1.5f, 0.02f);
  EXPECT_NEAR(cut[0].max.y, drawn[0].max.y + 1.5f, 0.02f);
  EXPECT_TRUE(kerfed.LastKerfResult().warnings.empty());
}


}  // namespace
