#include "parts/PartList.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <clipper.hpp>

#include "core/Translation.h"
#include "parts/ClipperPath.h"
#include "parts/Lead.h"
#include "parts/LoadedParts.h"
#include "parts/ProgramArchive.h"
#include "support/Golden.h"
#include "support/ProgramTestSupport.h"

using program_test::kPartWithHole;
using program_test::ReadProgram;

namespace {

std::vector<SegmentKind> Kinds(const Profile& p) {
  std::vector<SegmentKind> kinds;
  for (const SegmentPtr& s : p) kinds.push_back(s->kind);
  return kinds;
}

constexpr SegmentKind R = SegmentKind::RapidMove;
constexpr SegmentKind L = SegmentKind::LinearMove;
constexpr SegmentKind A = SegmentKind::ArcMove;
constexpr SegmentKind S = SegmentKind::Spindle;

TEST(PartListTest, HoleIsCutBeforeItsPartAndEverySegmentNamesItsPart) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  ASSERT_EQ(list.children.size(), 1u);
  const PartTreeNode& part = list.children.front();
  ASSERT_EQ(part.children.size(), 1u);
  const PartTreeNode& hole = part.children.front();
  EXPECT_EQ(part.type, PartOuter);
  EXPECT_EQ(hole.type, PartHole);
  EXPECT_TRUE(part.closed);
  EXPECT_EQ(part.size(), 4u);
  EXPECT_EQ(hole.size(), 1u);

  EXPECT_EQ(Kinds(list.cutPath), (std::vector<SegmentKind>{R, S, A, S, R, S, L, L, L, L, S}));
  for (std::size_t i = 0; i < list.cutPath.size(); ++i) {
    EXPECT_EQ(list.cutPath[i]->line, i < 4 ? hole.Id() : part.Id()) << i;
  }
  // The path is linked: every segment starts where the one before ends.
  for (std::size_t i = 1; i < list.cutPath.size(); ++i) {
    EXPECT_TRUE(list.cutPath[i]->start.NearlyEqual(list.cutPath[i - 1]->end)) << i;
  }
  EXPECT_TRUE(list.cutPath[4]->end.NearlyEqual(Position(0, 0, 0, 0, 0, 0)));
  // Only the first rapid move was the program's own.
  EXPECT_EQ(Kinds(list.preamble), (std::vector<SegmentKind>{R}));
}

// Rectangles nested levels deep: a part with a hole that holds a part with
// a hole, and so on; beside each nested part a plain part lies in the same
// hole, so the optimiser has siblings to order. The deepest part has a hole
// of its own when innermostHole is set.
struct Box {
  float x0, y0, x1, y1;
};

void Nest(float x, float y, float w, float h, int levels, bool innermostHole, std::vector<Box>& out) {
  out.push_back({x, y, x + w, y + h});
  if (levels == 1 && !innermostHole) return;
  const Box hole{x + 10, y + 10, x + w - 10, y + h - 10};
  out.push_back(hole);
  if (levels == 1) return;
  const float inner = (hole.x1 - hole.x0 - 30) * 0.7f;
  Nest(hole.x0 + 10, hole.y0 + 10, inner, hole.y1 - hole.y0 - 20, levels - 1, innermostHole, out);
  out.push_back({hole.x0 + 20 + inner, hole.y0 + 10, hole.x1 - 10, hole.y0 + 30});
}

std::string RectanglesProgram(const std::vector<Box>& boxes) {
  std::ostringstream out;
  out << "G21 G90\n";
  for (const Box& b : boxes) {
    out << "G00 X" << b.x0 << " Y" << b.y0 << "\nM3\nG01 X" << b.x0 << " Y" << b.y1 << "\nG01 X" << b.x1
        << " Y" << b.y1 << "\nG01 X" << b.x1 << " Y" << b.y0 << "\nG01 X" << b.x0 << " Y" << b.y0 << "\nM5\n";
  }
  out << "M30\n";
  return out.str();
}

// Every contour is cut before the contour around it, whatever the nesting
// depth, the order of the program and the optimiser: cut after it, a slug
// or a part has already dropped out of the sheet with it.
TEST(PartListTest, EveryContourIsCutBeforeTheContourAroundIt) {
  for (int levels = 1; levels <= 4; ++levels) {
    for (bool innermostHole : {false, true}) {
      std::vector<Box> boxes;
      Nest(0, 0, 1000, 600, levels, innermostHole, boxes);
      Nest(1100, 0, 900, 500, levels, !innermostHole, boxes);
      Nest(2100, 0, 300, 300, 1, true, boxes);
      for (int arrangement = 0; arrangement < 4; ++arrangement) {
        std::vector<Box> program = boxes;  // 0: outside in
        if (arrangement == 1) std::reverse(program.begin(), program.end());
        // 2 and 3: shuffled by a fixed rule, the same on every run.
        for (std::size_t i = program.size(); arrangement >= 2 && i > 1; --i) {
          std::swap(program[i - 1], program[(i * (arrangement == 2 ? 7 : 13) + 3) % i]);
        }
        for (bool optimise : {false, true}) {
          SCOPED_TRACE(testing::Message() << "levels " << levels << " innermost hole " << innermostHole
                                          << " arrangement " << arrangement << " optimise " << optimise);
          PartList list;
          ASSERT_TRUE(list.Build(ReadProgram(RectanglesProgram(program))));
          list.Reorder(optimise);
          const std::vector<PartTreeNode*> order = list.CutOrderNodes();
          ASSERT_EQ(order.size(), boxes.size());  // each contour exactly once
          for (std::size_t i = 0; i < order.size(); ++i) {
            for (std::size_t j = i + 1; j < order.size(); ++j) {
              const Rect& outer = order[i]->bounds;
              const Rect& inner = order[j]->bounds;
              const bool inside = inner.min.x > outer.min.x && inner.max.x < outer.max.x &&
                                  inner.min.y > outer.min.y && inner.max.y < outer.max.y;
              EXPECT_FALSE(inside) << "contour " << j << " is cut after contour " << i << " around it";
            }
          }
        }
      }
    }
  }
}

TEST(PartListTest, NamesCountFinishedPartsWithoutABlank) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  const std::string part = Translate("part");
  EXPECT_EQ(list.children.front().children.front().name, part + "1");
  EXPECT_EQ(list.children.front().name, part + "2");
}

TEST(PartListTest, ProgramsWithoutPartsOrWithBrokenParts) {
  struct Case {
    const char* name;
    const char* program;
    bool built;
    std::size_t parts;
    std::size_t preamble;
    std::size_t cutPath;
  };
  const Case cases[] = {
      {"no torch at all: everything is preamble", "G00 X1 Y1\nG01 X5 Y5\nG01 X9 Y1\n", true, 0, 3, 0},
      {"torch on twice", "G00 X1 Y1\nM3\nG01 X5 Y5\nM3\nG01 X9 Y1\nM5\n", false, 0, 1, 0},
      {"torch never switched off: the part ends with the program", "G00 X1 Y1\nM3\nG01 X5 Y5\n", true, 1, 1, 4},
      {"torch switched off by the end of the program", "G00 X1 Y1\nM3\nG01 X5 Y5\nM30\n", true, 1, 1, 4},
      {"torch off outside a part is ignored", "M5\nG00 X1 Y1\nM3\nG01 X5 Y5\nM5\nM5\n", true, 1, 2, 4},
      {"only a torch-on and a torch-off: no segments to cut", "G00 X1 Y1\nM3\nM5\n", true, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartList list;
    EXPECT_EQ(list.Build(ReadProgram(c.program)), c.built);
    EXPECT_EQ(list.children.size(), c.parts);
    EXPECT_EQ(list.preamble.size(), c.preamble);
    EXPECT_EQ(list.cutPath.size(), c.cutPath);
  }
}

// A stopped build leaves nothing behind, not even the program's preamble.
TEST(PartListTest, CancelledBuildLeavesTheListEmpty) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  std::atomic<bool> stop{true};
  EXPECT_FALSE(list.Build(ReadProgram(kPartWithHole), &stop));
  EXPECT_TRUE(list.children.empty());
  EXPECT_TRUE(list.preamble.empty());
  EXPECT_TRUE(list.cutPath.empty());
  stop = false;
  EXPECT_TRUE(list.Build(ReadProgram(kPartWithHole), &stop));
  EXPECT_FALSE(list.children.empty());
}

TEST(PartListTest, PartThatNeverReturnsIsOpenWithOneSegmentLeads) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram("G00 X0 Y0\nM3\nG01 X10 Y0\nG01 X10 Y10\nG01 X20 Y10\nM5\n")));
  ASSERT_EQ(list.children.size(), 1u);
  const PartTreeNode& part = list.children.front();
  EXPECT_FALSE(part.closed);
  EXPECT_EQ(part.type, PartOpen);
  EXPECT_EQ(part.size(), 3u);
  EXPECT_EQ(Kinds(part.leadIn), (std::vector<SegmentKind>{S}));
  EXPECT_EQ(Kinds(part.leadOut), (std::vector<SegmentKind>{S}));
}

// Parts are collected one after the other in one reused list: a long part
// before short ones must leave them neither its segments nor its room, and a
// program the list does not own is read, not emptied.
TEST(PartListTest, PartsAfterALongPartHoldOnlyTheirOwnSegments) {
  std::string text = "G00 X0 Y0\nM3\n";
  for (int i = 1; i <= 200; ++i) text += "G01 X" + std::to_string(i) + " Y" + std::to_string(i % 2) + "\n";
  text += "G01 X0 Y0\nM5\n";
  text += program_test::SquareWithLeads(300, 0, 10) + program_test::SquareWithLeads(400, 0, 20);
  text += "G00 X500 Y0\nM3\nG01 X510 Y0\nM5\n";
  const Profile program = ReadProgram(text);
  std::ostringstream before;
  program.WriteGCode(before);
  PartList list;
  ASSERT_TRUE(list.Build(program));
  std::ostringstream after;
  program.WriteGCode(after);
  EXPECT_EQ(after.str(), before.str());
  ASSERT_EQ(list.children.size(), 4u);
  struct Expected {
    std::size_t leadIn, contour, leadOut;
  };
  constexpr Expected kParts[] = {{1, 201, 1}, {2, 4, 2}, {2, 4, 2}, {1, 1, 1}};
  std::size_t k = 0;
  for (const PartTreeNode& part : list.children) {
    SCOPED_TRACE(k);
    EXPECT_EQ(part.leadIn.size(), kParts[k].leadIn);
    EXPECT_EQ(part.size(), kParts[k].contour);
    EXPECT_EQ(part.leadOut.size(), kParts[k].leadOut);
    // Held as long as the part: no room beyond its segments.
    for (const Profile* piece : {static_cast<const Profile*>(&part.leadIn), static_cast<const Profile*>(&part),
                                 static_cast<const Profile*>(&part.leadOut)}) {
      EXPECT_EQ(piece->capacity(), piece->size());
      for (const SegmentPtr& s : *piece) EXPECT_NE(s, nullptr);
    }
    ++k;
  }
  // The same parts when the list takes the program's segments.
  PartList taken;
  Profile owned = program;
  ASSERT_TRUE(taken.Build(std::move(owned)));
  std::string fromCopy;
  std::string fromTaken;
  list.AppendGCode(fromCopy);
  taken.AppendGCode(fromTaken);
  EXPECT_EQ(fromTaken, fromCopy);
}

TEST(PartListTest, LeadsAreSeparatedFromTheClosedContour) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(program_test::SquareWithLeads(10, 10, 20))));
  const PartTreeNode& part = list.children.front();
  EXPECT_TRUE(part.closed);
  EXPECT_EQ(part.type, PartOuter);
  EXPECT_EQ(Kinds(part.leadIn), (std::vector<SegmentKind>{S, L}));
  EXPECT_EQ(part.size(), 4u);
  EXPECT_EQ(Kinds(part.leadOut), (std::vector<SegmentKind>{L, S}));
  EXPECT_TRUE(part.front()->start.NearlyEqual(Position(10, 10, 0, 0, 0, 0)));
}

// Long parts search their closing point through a grid; the answer must be
// the one of the pairwise search: the last point the path comes back to.
TEST(PartListTest, LongPartsFindTheSameClosingPointAsShortOnes) {
  for (int sides : {8, 200}) {
    SCOPED_TRACE(sides);
    std::ostringstream program;
    program << std::fixed << std::setprecision(4) << "G00 X-5 Y0\nM3\nG01 X0 Y0\n";
    for (int i = 1; i <= sides; ++i) {  // clockwise round (0, 50); the last side comes back to the start
      const double angle = 2 * M_PI * i / sides;
      program << "G01 X" << -50 * std::sin(angle) + 0.0 << " Y" << 50 - 50 * std::cos(angle) << "\n";
    }
    program << "G01 X-4 Y-4\nM5\n";
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(program.str())));
    const PartTreeNode& part = list.children.front();
    EXPECT_TRUE(part.closed);
    EXPECT_EQ(part.leadIn.size(), 2u);
    EXPECT_EQ(part.leadOut.size(), 2u);
    EXPECT_EQ(part.size(), static_cast<std::size_t>(sides));
    EXPECT_EQ(part.type, PartOuter);

    std::string zigzag = "G00 X0 Y0\nM3\n";  // never comes back to a point
    for (int i = 1; i <= sides; ++i) zigzag += "G01 X" + std::to_string(i) + " Y" + std::to_string(i % 2) + "\n";
    PartList open;
    ASSERT_TRUE(open.Build(ReadProgram(zigzag + "M5\n")));
    EXPECT_FALSE(open.children.front().closed);
  }
}

TEST(PartListTest, CommentBeforeAPartMovesToItsTorchOn) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram("G00 X0 Y0\nM3\nG01 X5 Y0\nM5\n"
                                     "G00 X10 Y1\n(early)\nG00 X20 Y0\n(next part)\nM3\nG01 X25 Y0\nM5\nM30\n")));
  ASSERT_EQ(list.cutPath.size(), 8u);
  // A comment rides on the segment before it; the rapid move's goes on to the torch-on.
  EXPECT_EQ(list.cutPath[5]->comments, (std::vector<std::string>{"next part"}));
  for (const SegmentPtr& s : list.cutPath) {
    if (s.get() != list.cutPath[5].get()) {
      EXPECT_TRUE(s->comments.empty());
    }
  }
}

// The comment a part takes from the segment before it joins the torch-on's
// own lines after them; it outlives the program the list took it from, and
// a program the list only read keeps its own.
TEST(PartListTest, ACommentTakenByATorchOnJoinsItsOwnLines) {
  struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> torchOn;
  };
  const Case cases[] = {
      {"torch-on without comments", "M3\nG01 X5 Y0\nM5\nG00 X10 Y0\n(next part)\nM3\nG01 X15 Y0\nM5\nM30\n",
       {"next part"}},
      {"torch-on with its own", "M3\nG01 X5 Y0\nM5\nG00 X10 Y0\n(next part)\nM3\n(own)\nG01 X15 Y0\nM5\nM30\n",
       {"own", "next part"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Profile program = ReadProgram(c.program);
    PartList read;
    ASSERT_TRUE(read.Build(program));
    ASSERT_EQ(read.children.size(), 2u);
    EXPECT_EQ(read.children.back().leadIn.front()->comments, c.torchOn);
    EXPECT_EQ(program[3]->comments, (std::vector<std::string>{"next part"}));
    PartList taken;
    {
      Profile owned = program;
      ASSERT_TRUE(taken.Build(std::move(owned)));
    }
    ASSERT_EQ(taken.children.size(), 2u);
    EXPECT_EQ(taken.children.back().leadIn.front()->comments, c.torchOn);
  }
}

TEST(PartListTest, DisabledPartsAndHolesLeaveTheCutPath) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  PartTreeNode& part = list.children.front();
  PartTreeNode& hole = part.children.front();

  hole.SetEnabled(false);
  list.BuildCutPath();
  EXPECT_EQ(Kinds(list.cutPath), (std::vector<SegmentKind>{R, S, L, L, L, L, S}));

  hole.SetEnabled(true);
  part.partEnabled = false;  // the part with everything inside it
  list.BuildCutPath();
  EXPECT_TRUE(list.cutPath.empty());
}

TEST(PartListTest, HoleOptimizerSlowsSmallRoundHolesOnly) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  list.ApplyHoleOptimizer(11, 60);  // diameter 10 < 11
  EXPECT_FLOAT_EQ(list.cutPath[2]->feed, -0.6f);
  EXPECT_EQ(list.cutPath[6]->feed, 0.0f);

  PartList big;
  ASSERT_TRUE(big.Build(ReadProgram(kPartWithHole)));
  big.ApplyHoleOptimizer(10, 60);
  EXPECT_EQ(big.cutPath[2]->feed, 0.0f);
}

TEST(PartListTest, KerfMovesContoursToTheScrapSide) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  const KerfResult result = list.ApplyKerf(1.0f);
  ASSERT_TRUE(result.ok) << result.message;
  const PartTreeNode& part = list.children.front();
  const PartTreeNode& hole = part.children.front();
  // The hole shrinks, the part grows, each by the offset.
  EXPECT_NEAR(static_cast<const PSegmentArcMove&>(*hole.front()).Radius(), 4.0f, 1e-3f);
  EXPECT_NEAR(part.bounds.min.x, -1.0f, 1e-3f);
  EXPECT_NEAR(part.bounds.max.y, 51.0f, 1e-3f);
  EXPECT_EQ(list.cutPath.size(), 11u);
}

// The hole is cut first although the program reached the part's corner
// last: its torch-on must stay inside the hole.
TEST(PartListTest, KerfKeepsEveryPierceOnItsOwnPart) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram("G00 X0 Y0\nM3\nG01 X0 Y50\nG01 X50 Y50\nG01 X50 Y0\nG01 X0 Y0\nM5\n"
                                     "G00 X30 Y25\nM3\nG03 X30 Y25 I-5 J0\nM5\nM30\n")));
  ASSERT_TRUE(list.ApplyKerf(1.0f).ok);
  ASSERT_EQ(list.cutPath[1]->kind, S);
  EXPECT_LT(std::hypot(list.cutPath[1]->end.x - 25, list.cutPath[1]->end.y - 25), 5.0f);
  EXPECT_TRUE(list.cutPath[0]->end.NearlyEqual(list.cutPath[1]->end));
}

// One part that cannot be offset (an arc standing in the XZ plane) is named
// and keeps its contour; the other parts keep their kerf, and a hole too
// small for the kerf leaves the cut path with a warning.
TEST(PartListTest, KerfFailureOfOnePartLeavesTheOthersOffset) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(std::string(kPartWithHole).substr(0, std::string(kPartWithHole).size() - 4) +
                                     "G00 X40.2 Y10\nM3\nG03 X40.2 Y10 I-0.2 J0\nM5\n"
                                     "G00 X200 Y0\nM3\nG01 X210 Y0\nG18 G02 X200 Z0 I-5 K0\nG17\nM5\nM30\n")));
  list.Reorder(false);
  const KerfResult result = list.ApplyKerf(2.0f);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find(std::string(Translate("part")) + "4"), std::string::npos) << result.message;
  std::vector<KerfWarningKind> kinds;
  for (const KerfWarning& w : result.warnings) kinds.push_back(w.kind);
  EXPECT_EQ(kinds, (std::vector<KerfWarningKind>{KerfWarningKind::ContourVanished, KerfWarningKind::OffsetFailed}));

  float partMinX = 0, holeRadius = 0, failedMaxX = 0;
  for (PartTreeNode* node : list.AllNodes()) {
    if (node->bounds.max.x < 60 && node->type == PartOuter) partMinX = node->bounds.min.x;
    if (node->bounds.max.x < 60 && node->type == PartHole)
      holeRadius = static_cast<const PSegmentArcMove&>(*node->front()).Radius();
    if (node->bounds.min.x >= 199) failedMaxX = node->bounds.max.x;
  }
  EXPECT_NEAR(partMinX, -2, 1e-3);
  EXPECT_NEAR(holeRadius, 3, 1e-3);
  EXPECT_NEAR(failedMaxX, 210, 1e-3);
  for (const SegmentPtr& s : list.cutPath) EXPECT_GT(std::hypot(s->end.x - 40, s->end.y - 10), 1) << "the tiny hole is cut";
}

std::uint32_t Bits(float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

std::vector<std::uint32_t> BoundsBits(const PartTreeNode& node) {
  return {Bits(node.bounds.min.x), Bits(node.bounds.min.y), Bits(node.bounds.max.x), Bits(node.bounds.max.y)};
}

// Every coordinate of the path, exactly (ids left out: copies take new ones).
std::string PathBits(const Profile& path) {
  std::ostringstream out;
  out << std::hexfloat;
  for (const SegmentPtr& s : path) {
    out << static_cast<int>(s->kind) << ' ' << s->start.x << ' ' << s->start.y << ' ' << s->end.x << ' ' << s->end.y
        << ' ' << s->bounds.min.x << ' ' << s->bounds.max.y;
    if (const auto* arc = dynamic_cast<const PSegmentArcMove*>(s.get())) {
      out << ' ' << arc->centre.x << ' ' << arc->centre.y << ' ' << arc->normal.z;
    }
    out << '\n';
  }
  return out.str();
}

// The load builds its parts from segments whose boxes are fresh and hands
// the areas the build worked out to the kerf of the parts' copy. Each area
// must be, to the bit, what a walk along its node's contour gives, whatever
// the tree did with the node (adopted, lifted out of a hole, equal to
// another): a stale or misplaced one turns an offset the wrong way or fails
// the inside-out check where a walk would not. Contours where orientation
// is close to undecided are among the cases.
TEST(PartListTest, TheBuildsAreasServeTheKerfAsAWalkWould) {
  struct Case {
    const char* name;
    std::string program;
  };
  std::vector<Box> nested;
  Nest(0, 0, 1000, 600, 4, true, nested);
  Nest(1100, 0, 900, 500, 3, false, nested);
  std::vector<Box> shuffled = nested;
  std::reverse(shuffled.begin(), shuffled.end());
  const std::string end = "M30\n";
  const Case cases[] = {
      {"nested parts lifted out of holes, outside in", RectanglesProgram(nested)},
      {"nested parts lifted out of holes, inside out", RectanglesProgram(shuffled)},
      {"arcs, tiny arcs, a contour of no area, a sliver, equal contours",
       "G21 G90\n"
       "G00 X30 Y25\nM3\nG03 X30 Y25 I-5 J0\nM5\n"                    // round hole
       "G00 X10 Y10\nM3\nG02 X10.004 Y10 I0.002 J0\nG02 X10 Y10 I-0.002 J0\nM5\n"  // tiny arcs
       "G00 X12 Y40\nM3\nG01 X20 Y40\nG01 X12 Y40\nM5\n"            // out and back: no area
       "G00 X35 Y40\nM3\nG01 X45 Y40.001\nG01 X35 Y40.002\nG01 X35 Y40\nM5\n"  // sliver
       "G00 X0 Y0\nM3\nG01 X0 Y50\nG02 X50 Y50 I25 J0\nG01 X50 Y0\nG01 X0 Y0\nM5\n"
       "G00 X60 Y0\nM3\nG01 X60 Y10\nG01 X70 Y10\nG01 X70 Y0\nG01 X60 Y0\nM5\n"
       "G00 X60 Y0\nM3\nG01 X60 Y10\nG01 X70 Y10\nG01 X70 Y0\nG01 X60 Y0\nM5\n"  // the same again
       "G00 X80 Y0\nM3\nG03 X90 Y0 I5 J0\nG03 X80 Y0 I-5 J0\nM5\n" +
           end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartList plain;
    ASSERT_TRUE(plain.Build(ReadProgram(c.program), nullptr, CutPathRebuild::Deferred));
    std::vector<KnownArea> areas;
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(c.program), nullptr, CutPathRebuild::Deferred, SegmentBoxes::Current, &areas));
    const std::vector<PartTreeNode*> nodes = list.AllNodes();
    const std::vector<PartTreeNode*> plainNodes = plain.AllNodes();
    ASSERT_EQ(areas.size(), nodes.size());
    ASSERT_EQ(plainNodes.size(), nodes.size());
    std::size_t known = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "node " << i);
      // Boxes united from the segments' own boxes are the refreshed ones.
      EXPECT_EQ(BoundsBits(*nodes[i]), BoundsBits(*plainNodes[i]));
      EXPECT_EQ(nodes[i]->type, plainNodes[i]->type);
      if (!areas[i]) continue;
      ++known;
      EXPECT_EQ(Bits(*areas[i]), Bits(nodes[i]->SignedArea()));
    }
    EXPECT_GT(known, 0u);
    // The kerf of copies, with the areas and with its own walks: the same
    // contours, warnings and failures.
    for (float kerf : {1.5f, 4.0f}) {
      SCOPED_TRACE(testing::Message() << "kerf " << kerf);
      PartList walked;
      walked = list;
      PartList handed;
      handed = list;
      const KerfResult a = walked.ApplyKerf(kerf);
      const KerfResult b = handed.ApplyKerf(kerf, &areas);
      EXPECT_EQ(a.ok, b.ok);
      EXPECT_EQ(a.failedIndex, b.failedIndex);
      EXPECT_EQ(a.message, b.message);
      ASSERT_EQ(a.warnings.size(), b.warnings.size());
      for (std::size_t i = 0; i < a.warnings.size(); ++i) EXPECT_EQ(a.warnings[i].kind, b.warnings[i].kind);
      EXPECT_EQ(PathBits(walked.cutPath), PathBits(handed.cutPath));
    }
  }
}

// One tile of a large nest, at (x, y), 100 mm square; n varies what it holds
// and in which order its contours come: an outline turned either way (now
// and then with many sides), a hole with a part in it that sometimes has a
// hole of its own (it is then lifted out), a round hole, an open contour, a
// sliver of almost no area and one of none.
std::string NestTile(int n, float x, float y) {
  std::vector<std::string> contours;
  const auto closed = [&](std::vector<Point> points, bool reversed) {
    if (reversed) std::reverse(points.begin(), points.end());
    std::ostringstream out;
    out << std::setprecision(9) << "G00 X" << points.back().x << " Y" << points.back().y << "\nM3\n";
    for (const Point& p : points) out << "G01 X" << p.x << " Y" << p.y << "\n";
    out << "M5\n";
    return out.str();
  };
  const auto square = [&](float x0, float y0, float x1, float y1, bool reversed) {
    return closed({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, reversed);
  };
  if (n % 31 == 5) {
    // Every side in 900 steps.
    std::vector<Point> ring;
    const Point corners[] = {{x, y}, {x, y + 95}, {x + 95, y + 95}, {x + 95, y}, {x, y}};
    for (int side = 0; side < 4; ++side) {
      for (int k = 1; k <= 900; ++k) {
        const float t = k / 900.0f;
        ring.push_back(corners[side] + (corners[side + 1] - corners[side]) * t);
      }
    }
    contours.push_back(closed(ring, n % 2 == 0));
  } else {
    contours.push_back(square(x, y, x + 95, y + 95, n % 2 == 0));
  }
  contours.push_back(square(x + 5, y + 5, x + 45, y + 45, n % 3 == 0));
  contours.push_back(square(x + 10, y + 10, x + 35, y + 35, n % 5 == 0));
  if (n % 4 == 1) contours.push_back(square(x + 15, y + 15, x + 25, y + 25, false));
  std::ostringstream round;
  round << std::setprecision(9) << "G00 X" << x + 78 << " Y" << y + 70 << "\nM3\nG0" << (n % 2 == 0 ? 2 : 3) << " X" << x + 78 << " Y"
        << y + 70 << " I-8 J0\nM5\n";
  contours.push_back(round.str());
  std::ostringstream open;
  open << std::setprecision(9) << "G00 X" << x + 60 << " Y" << y + 10 << "\nM3\nG01 X" << x + 70 << " Y" << y + 20 << "\nG01 X" << x + 60
       << " Y" << y + 30 << "\nM5\n";
  contours.push_back(open.str());
  contours.push_back(closed({{x + 55, y + 40}, {x + 65, y + 40.001f}, {x + 55, y + 40.002f}}, n % 2 == 1));
  contours.push_back(closed({{x + 55, y + 50}, {x + 65, y + 50}}, false));
  // Outline last in some tiles: it then takes the place of what it holds.
  if (n % 3 == 2) std::rotate(contours.begin(), contours.begin() + 1, contours.end());
  if (n % 7 == 3) std::reverse(contours.begin(), contours.end());
  std::string text;
  for (const std::string& c : contours) text += c;
  return text;
}

// What the tree holds, node by node in post-order: depth, type, the contour
// exactly, and the area the build surveyed (ids left out).
std::string TreeBits(PartList& list, const std::vector<KnownArea>& areas) {
  std::ostringstream out;
  out << std::hexfloat;
  std::size_t at = 0;
  const std::function<void(const PartTreeNode&, int)> visit = [&](const PartTreeNode& node, int depth) {
    for (const PartTreeNode& child : node.children) visit(child, depth + 1);
    if (node.empty() || depth == 0) return;
    out << depth << ' ' << node.type << ' ' << node.closed << ' ' << node.children.size() << ' ';
    if (at < areas.size() && areas[at]) out << *areas[at];
    out << '\n' << PathBits(node);
    ++at;
  };
  visit(list, 0);
  EXPECT_EQ(at, areas.size());
  return out.str();
}

// A program long enough is surveyed side by side, in batches; the tree, the
// types and the surveyed areas are those of its tiles surveyed one after the
// other in lists of their own (tiles apart from one another make a tree that
// is theirs side by side). More parts than one batch holds, and one batch
// ended early by a long contour.
TEST(PartListTest, PartsSurveyedSideBySideFillTheTreeAsInTurn) {
  constexpr int kTiles = 220;
  std::string whole = "G21 G90\n";
  std::string expected;
  for (int n = 0; n < kTiles; ++n) {
    const std::string tile = NestTile(n, static_cast<float>((n % 20) * 100), static_cast<float>((n / 20) * 100));
    whole += tile;
    const Profile program = ReadProgram("G21 G90\n" + tile + "M30\n");
    ASSERT_LT(program.size(), kSideBySideSegments);
    std::vector<KnownArea> areas;
    PartList alone;
    ASSERT_TRUE(alone.Build(Profile(program), nullptr, CutPathRebuild::Deferred, SegmentBoxes::Stale, &areas));
    expected += TreeBits(alone, areas);
  }
  const Profile program = ReadProgram(whole + "M30\n");
  ASSERT_GE(program.size(), 4 * kSideBySideSegments);
  std::vector<KnownArea> areas;
  PartList list;
  ASSERT_TRUE(list.Build(Profile(program), nullptr, CutPathRebuild::Deferred, SegmentBoxes::Stale, &areas));
  ASSERT_GT(list.AllNodes().size(), 1500u);
  ASSERT_GE(list.children.size(), static_cast<std::size_t>(kTiles));
  EXPECT_EQ(TreeBits(list, areas), expected);
}

TEST(PartListTest, LeadsAreBuiltOnTheScrapSideAfterReordering) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
  list.Reorder(true);
  list.ApplyLeads(LeadIn(LeadPerpendicular, 3, false), LeadOut(LeadPerpendicular, 2, false));
  const PartTreeNode& part = list.children.front();
  const PartTreeNode& hole = part.children.front();
  // The outer lead-in starts outside the square, the hole's inside the hole.
  const Position outerPierce = part.leadIn.front()->end;
  EXPECT_TRUE(outerPierce.x < 0 || outerPierce.y < 0 || outerPierce.x > 50 || outerPierce.y > 50);
  const Position holePierce = hole.leadIn.front()->end;
  EXPECT_LT(std::hypot(holePierce.x - 25, holePierce.y - 25), 5.0f);
  EXPECT_TRUE(list.cutPath[0]->end.NearlyEqual(holePierce));
}

// A lead that cannot be fitted at all (here a distance that is no number)
// leaves its contour with the lead it had and names the contour; it is not
// passed over in silence. Sound leads name nothing.
TEST(PartListTest, ALeadThatCannotBeFittedIsNamedAndItsContourKeepsItsLead) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    float in;
    float out;
    // Warnings of each lead: the part and its hole, when that lead fails.
    std::size_t leadIns;
    std::size_t leadOuts;
  };
  const Case cases[] = {
      {"sound", 3, 2, 0, 0},
      {"lead-in", nan, 2, 2, 0},
      {"lead-out", 3, nan, 0, 2},
      {"both", nan, nan, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
    list.Reorder(true);
    EXPECT_TRUE(list.ApplyLeads(LeadIn(LeadPerpendicular, 3, false), LeadOut(LeadPerpendicular, 2, false)).empty());
    std::string before;
    list.AppendGCode(before);
    const std::vector<LeadWarning> warnings =
        list.ApplyLeads(LeadIn(LeadPerpendicular, c.in, false), LeadOut(LeadPerpendicular, c.out, false));
    std::string after;
    list.AppendGCode(after);
    EXPECT_EQ(after, before);
    std::size_t leadIns = 0;
    std::size_t leadOuts = 0;
    for (const LeadWarning& w : warnings) {
      EXPECT_FALSE(w.part.empty());
      EXPECT_TRUE(std::isfinite(w.position.x) && std::isfinite(w.position.y));
      leadIns += w.detail.rfind("lead-in: ", 0) == 0 ? 1 : 0;
      leadOuts += w.detail.rfind("lead-out: ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(leadIns, c.leadIns);
    EXPECT_EQ(leadOuts, c.leadOuts);
    EXPECT_EQ(warnings.size(), c.leadIns + c.leadOuts);
  }
}

// Rectangle contours as a program: x0 y0 x1 y1 for each.
std::string Rectangles(std::initializer_list<Box> boxes) { return RectanglesProgram(std::vector<Box>(boxes)); }

// Where a point lies for a contour: 1 inside, 0 outside, -1 on it.
int Where(const Position& p, const PartTreeNode& contour) {
  return ClipperLib::PointInPolygon(ToClipperPoint(p.x, p.y), ClipperPath(contour));
}

// Points along a lead's moves, every tenth of a millimetre on straight moves.
std::vector<Position> LeadPoints(const Profile& lead) {
  std::vector<Position> points;
  const std::vector<Position> polygon = lead.Polygon();
  for (std::size_t i = 0; i + 1 < polygon.size(); ++i) {
    const Position a = polygon[i];
    const Position b = polygon[i + 1];
    const int steps = std::max(1, static_cast<int>((b - a).Length() / 0.1f));
    for (int k = 0; k < steps; ++k) points.push_back(a + (b - a) * (static_cast<float>(k) / steps));
  }
  return points;
}

// A lead that does not fit the place it is built in (longer than a hole is
// wide, or running into a part in the hole or a neighbouring part) is
// shortened or turned: every point of it before the contact lies in the
// scrap, none in a finished part, and its pierce is never in a part.
TEST(PartListTest, LeadsThatDoNotFitStayOnTheScrapSide) {
  struct Case {
    const char* name;
    std::string program;
    LeadType type;
    float distance;
  };
  const Case kCases[] = {
      {"slot narrower than the lead", Rectangles({{0, 0, 60, 40}, {10, 18, 50, 21}}), LeadPerpendicular, 5},
      {"part lying in the hole", Rectangles({{0, 0, 100, 100}, {10, 10, 90, 90}, {15, 15, 85, 85}}),
       LeadPerpendicular, 8},
      {"neighbour beside the part", Rectangles({{0, 0, 40, 40}, {-12, 0, -2, 40}}), LeadPerpendicular, 5},
      {"arc lead in a narrow slot", Rectangles({{0, 0, 60, 40}, {10, 18, 50, 20}}), LeadArc, 6},
      {"tangent lead in a short hole", Rectangles({{0, 0, 60, 40}, {10, 10, 16, 14}}), LeadTangent, 10},
  };
  for (const Case& c : kCases) {
    for (bool optimise : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (optimise ? " optimised" : ""));
      PartList list;
      ASSERT_TRUE(list.Build(ReadProgram(c.program)));
      list.Reorder(optimise);
      list.ApplyLeads(LeadIn(c.type, c.distance, false), LeadOut(c.type, c.distance, false));
      const std::vector<PartTreeNode*> nodes = list.AllNodes();
      for (const PartTreeNode* node : nodes) {
        SCOPED_TRACE(node->name);
        ASSERT_FALSE(node->leadIn.empty());
        for (const Profile* lead : {&node->leadIn, &node->leadOut}) {
          const std::vector<Position> points = LeadPoints(*lead);
          const std::size_t contact = lead == &node->leadIn ? points.size() : 0;
          for (std::size_t i = 0; i < points.size(); ++i) {
            if (i + 1 == contact || i == contact) continue;  // on the contour itself
            const Position& p = points[i];
            if (Where(p, *node) == -1) continue;  // along the contour (a hole's lead-out finishes its line)
            EXPECT_EQ(Where(p, *node), node->type == PartHole ? 1 : 0) << p.ToText();
            // In the scrap, the point lies inside an even number of contours
            // (outside everything, or in a hole of a part), on none of the others.
            int inside = 0;
            for (const PartTreeNode* other : nodes) {
              const int at = Where(p, *other);
              if (other != node) {
                EXPECT_NE(at, -1) << p.ToText() << " on " << other->name;
              }
              inside += at == 1 ? 1 : 0;
            }
            EXPECT_EQ(inside % 2, 0) << p.ToText() << " lies in a part";
          }
        }
      }
    }
  }
}

// A round hole takes the arc lead asked for, both ways, wherever the arc
// fits inside it: it meets the hole's wall along it, never as a straight
// chord at 45 degrees. A hole too small for it gets the shorter arc that
// fits. Every point of the leads lies inside the round wall.
TEST(PartListTest, RoundHolesTakeTheArcLeadWhereItFits) {
  struct Case {
    const char* name;
    const char* hole;  // centre (100, 100): a circle of radius radius
    float radius;
    float distance;  // asked for
    float arcRadius; // of the lead arc kept
  };
  const Case kCases[] = {
      {"15 mm hole, 5 mm lead", "G00 X107.5 Y100\nM3\nG03 X107.5 Y100 I-7.5 J0\nM5\n", 7.5f, 5, 3.5355339f},
      {"two half circles", "G00 X107.5 Y100\nM3\nG03 X92.5 Y100 I-7.5 J0\nG03 X107.5 Y100 I7.5 J0\nM5\n", 7.5f, 5,
       3.5355339f},
      {"large hole", "G00 X190 Y100\nM3\nG03 X190 Y100 I-90 J0\nM5\n", 90, 5, 3.5355339f},
      {"long lead", "G00 X130 Y100\nM3\nG03 X130 Y100 I-30 J0\nM5\n", 30, 40, 28.284271f},
      {"15 mm hole drawn clockwise from its left", "G00 X85 Y100\nM3\nG02 X85 Y100 I15 J0\nM5\n", 15, 5, 3.5355339f},
      {"hole drawn from its left", "G00 X92.5 Y100\nM3\nG03 X92.5 Y100 I7.5 J0\nM5\n", 7.5f, 5, 3.5355339f},
      {"hole drawn from its top", "G00 X100 Y107.5\nM3\nG02 X100 Y107.5 I0 J-7.5\nM5\n", 7.5f, 5, 3.5355339f},
      {"hole drawn from its bottom", "G00 X100 Y92.5\nM3\nG02 X100 Y92.5 I0 J7.5\nM5\n", 7.5f, 5, 3.5355339f},
      {"hole smaller than the arc", "G00 X102 Y100\nM3\nG03 X102 Y100 I-2 J0\nM5\n", 2, 5, 1.7677670f},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string program = std::string("G21 G90\nG00 X0 Y0\nM3\nG01 X0 Y200\nG01 X200 Y200\nG01 X200 Y0\n"
                                             "G01 X0 Y0\nM5\n") + c.hole + "M30\n";
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(program)));
    list.Reorder(true);
    EXPECT_TRUE(list.ApplyLeads(LeadIn(LeadArc, c.distance, false), LeadOut(LeadArc, c.distance, false)).empty());
    ASSERT_EQ(list.children.size(), 1u);
    ASSERT_EQ(list.children.front().children.size(), 1u);
    const PartTreeNode& hole = list.children.front().children.front();
    for (const Profile* lead : {&hole.leadIn, &hole.leadOut}) {
      SCOPED_TRACE(lead == &hole.leadIn ? "lead-in" : "lead-out");
      const PSegmentArcMove* arc = nullptr;
      for (const SegmentPtr& s : *lead) {
        if (s->kind == SegmentKind::ArcMove) arc = static_cast<const PSegmentArcMove*>(s.get());
      }
      ASSERT_NE(arc, nullptr) << "no arc in the lead";
      EXPECT_NEAR((arc->end - arc->centre).XYZ().Length(), c.arcRadius, 1e-3);
      for (const Position& p : lead->Polygon()) {
        EXPECT_LE(std::hypot(p.x - 100, p.y - 100), c.radius + 1e-3f) << p.ToText();
      }
    }
  }
}

// The same wherever the hole lies (about the origin, far out, at negative
// coordinates) and wherever its circle starts: the walk's rounding of the
// points next to the contact never turns the arc down.
TEST(PartListTest, RoundHolesTakeTheArcLeadWhereverTheyStart) {
  const Point kCentres[] = {{100, 100}, {-250, 40}, {-3000, -7000}, {9000, 9000}};
  const float kRadii[] = {4, 7.5f, 15, 60};
  int holes = 0;
  for (const Point& c : kCentres) {
    for (const float radius : kRadii) {
      for (int degrees = 0; degrees < 360; degrees += 30) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " r " << radius << " from " << degrees);
        const float a = static_cast<float>(degrees) * 3.14159265f / 180;
        const float sx = c.x + radius * std::cos(a);
        const float sy = c.y + radius * std::sin(a);
        std::ostringstream program;
        program << std::fixed << std::setprecision(4) << "G21 G90\nG00 X" << c.x - 100 << " Y" << c.y - 100 << "\nM3\nG01 Y" << c.y + 100 << "\nG01 X"
                << c.x + 100 << "\nG01 Y" << c.y - 100 << "\nG01 X" << c.x - 100 << "\nM5\nG00 X" << sx << " Y" << sy
                << "\nM3\nG03 X" << sx << " Y" << sy << " I" << c.x - sx << " J" << c.y - sy << "\nM5\nM30\n";
        PartList list;
        ASSERT_TRUE(list.Build(ReadProgram(program.str())));
        list.ApplyLeads(LeadIn(LeadArc, 5, false), LeadOut(LeadArc, 5, false));
        ASSERT_EQ(list.children.size(), 1u);
        ASSERT_EQ(list.children.front().children.size(), 1u);
        const PartTreeNode& hole = list.children.front().children.front();
        for (const Profile* lead : {&hole.leadIn, &hole.leadOut}) {
          const bool arc = std::any_of(lead->begin(), lead->end(), [](const SegmentPtr& s) {
            return s->kind == SegmentKind::ArcMove &&
                   std::fabs((s->end - static_cast<const PSegmentArcMove&>(*s).centre).XYZ().Length() - 3.5355339f) <
                       1e-3f;
          });
          EXPECT_TRUE(arc) << (lead == &hole.leadIn ? "lead-in" : "lead-out");
        }
        ++holes;
      }
    }
  }
  EXPECT_EQ(holes, 4 * 4 * 12);
}

// A crowded nest: gaps from half a millimetre to wider than a lead, holes of
// several sizes with a part in some of them, so that leads are kept, shortened,
// turned and dropped. The leads chosen for each lead type are compared with a
// program written before neighbours were looked up by box; any lookup that
// misses a contour a lead can reach changes a lead here.
TEST(PartListTest, LeadsInACrowdedNestMatchTheirGoldenProgram) {
  const float kGaps[] = {0.5f, 1.5f, 3, 4.5f, 7, 12};
  const float kHoleMargins[] = {2, 4, 9};
  std::vector<Box> boxes;
  float y = 0;
  for (int row = 0; row < 4; ++row) {
    float x = 0;
    const float height = 30 + 6 * row;
    for (int column = 0; column < 6; ++column) {
      const float width = 36 + 3 * column;
      boxes.push_back({x, y, x + width, y + height});
      const float margin = kHoleMargins[(row + column) % 3];
      const Box hole{x + margin, y + margin, x + width - margin, y + height - margin};
      boxes.push_back(hole);
      if ((row + column) % 2 == 0) boxes.push_back({hole.x0 + 2, hole.y0 + 2, hole.x0 + 9, hole.y1 - 2});
      x += width + kGaps[(column + row) % 6];
    }
    y += height + kGaps[(row * 5 + 2) % 6];
  }
  std::ostringstream text;
  for (LeadType type : {LeadPerpendicular, LeadArc, LeadTangent}) {
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(RectanglesProgram(boxes))));
    list.Reorder(true);
    list.ApplyLeads(LeadIn(type, 6, false), LeadOut(type, 4, false));
    text << "(lead type " << static_cast<int>(type) << ")\n";
    list.WriteGCode(text);
  }
  golden::ExpectMatches(std::filesystem::path(ZU_TEST_DATA_DIR) / "parts" / "program" / "crowded_leads.nc",
                        text.str());
}

// A copied cut path named the source's part ids, so the board would have
// reported the wrong part as cut: a copy starts without a path.
TEST(PartListTest, CopiesTakeNewIdsAndRebuildTheirCutPath) {
  PartList source;
  ASSERT_TRUE(source.Build(ReadProgram(kPartWithHole)));
  ASSERT_FALSE(source.cutPath.empty());
  PartList constructed(source);
  PartList assigned;
  ASSERT_TRUE(assigned.Build(ReadProgram(kPartWithHole)));
  assigned = source;
  for (PartList* copy : {&constructed, &assigned}) {
    SCOPED_TRACE(copy == &constructed ? "constructed" : "assigned");
    EXPECT_TRUE(copy->cutPath.empty());
    EXPECT_NE(copy->children.front().Id(), source.children.front().Id());
    copy->BuildCutPath();
    ASSERT_EQ(copy->cutPath.size(), source.cutPath.size());
    EXPECT_EQ(copy->cutPath.back()->line, copy->children.front().Id());
  }
}

TEST(PartListTest, WrittenProgramLoadsBackToTheSameParts) {
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(std::string("G00 Z5\n") + kPartWithHole)));
  std::ostringstream text;
  list.WriteGCode(text);
  const std::string written = text.str();
  EXPECT_LT(written.find("G91.1\n"), written.find("G3"));
  PartList again;
  ASSERT_TRUE(again.Build(ReadProgram(written)));
  ASSERT_EQ(again.cutPath.size(), list.cutPath.size());
  for (std::size_t i = 0; i < list.cutPath.size(); ++i) {
    EXPECT_EQ(again.cutPath[i]->kind, list.cutPath[i]->kind) << i;
    EXPECT_TRUE(again.cutPath[i]->end.NearlyEqual(list.cutPath[i]->end)) << i;
  }
}

// Segment for segment: kind, part id, linked start, end, box and comments.
void ExpectSamePath(const Profile& expected, const Profile& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const ProfileSegment& a = *expected[i];
    const ProfileSegment& b = *actual[i];
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.start, b.start);
    EXPECT_EQ(a.end, b.end);
    EXPECT_EQ(a.bounds.min.x, b.bounds.min.x);
    EXPECT_EQ(a.bounds.min.y, b.bounds.min.y);
    EXPECT_EQ(a.bounds.max.x, b.bounds.max.x);
    EXPECT_EQ(a.bounds.max.y, b.bounds.max.y);
    EXPECT_EQ(a.comments, b.comments);
  }
}

// A list that keeps no cut path makes, and writes, the path BuildCutPath
// would build: linked, with its parts' ids, comments (one that would read
// as a header, one with a parenthesis), a hole before its part, a disabled part left out,
// and an axis word that only a linked start shows.
TEST(PartListTest, ThePathThePartsMakeIsTheOneBuilt) {
  PartList list;
  const std::string program = std::string("G21 G90\nG00 Z5\n(*ZU ke:1)\n") +
                              "G00 X30 Y25\nM3\nG03 X30 Y25 I-5 J0\nM5\n"
                              "G00 X0 Y0\nM3\nG01 X0 Y50\nG01 X50 Y50\nG01 X50 Y0\nG01 X0 Y0\nM5\n"
                              "G00 X60 Y0\n(next part)\nM3\nG01 X65 Y0\nG01 X65 Y5 Z-1\nG01 X60 Y0\nM5\n"
                              "G00 X80 Y0\nM3\nG01 X85 Y0\nM5\nM30\n";
  ASSERT_TRUE(list.Build(ReadProgram(program), nullptr, CutPathRebuild::Deferred));
  ASSERT_TRUE(list.cutPath.empty());
  ASSERT_EQ(list.children.size(), 3u);
  list.children.back().SetEnabled(false);
  std::next(list.children.begin())->back()->AddComment("with ) inside");

  std::string written;
  list.AppendGCodeOfParts(written);
  Profile made;
  list.MakeCutPath(made);
  EXPECT_TRUE(list.cutPath.empty());

  list.BuildCutPath();
  ExpectSamePath(made, list.cutPath);
  std::string built;
  list.AppendGCode(built);
  EXPECT_EQ(written, built);
  EXPECT_NE(written.find("(next part)"), std::string::npos) << written;
  EXPECT_NE(written.find("(with ] inside)"), std::string::npos) << written;
  EXPECT_EQ(written.find("*ZU"), std::string::npos) << written;
  EXPECT_EQ(written.find("X85"), std::string::npos) << written;
}

// The path made apart is the path BuildCutPath makes, segment for segment
// (leads, a hole before its part, a comment, a disabled part left out).
TEST(PartListTest, ThePathMadeApartIsTheBuiltPath) {
  const std::string program = std::string("G21 G90\nG00 Z5\n") +
                              "G00 X30 Y25\nM3\nG03 X30 Y25 I-5 J0\nM5\n"
                              "G00 X0 Y0\nM3\nG01 X0 Y50\nG01 X50 Y50\nG01 X50 Y0\nG01 X0 Y0\nM5\n"
                              "G00 X200 Y0\n(next part)\nM3\nG01 X230 Y0\nG01 X230 Y30\nG01 X200 Y0\nM5\n"
                              "G00 X300 Y0\nM3\nG01 X330 Y0\nG01 X330 Y30\nG01 X300 Y0\nM5\nM30\n";
  for (const LeadType type : {LeadNone, LeadArc, LeadPerpendicular}) {
    SCOPED_TRACE(static_cast<int>(type));
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(program), nullptr, CutPathRebuild::Deferred));
    list.Reorder(true, nullptr, CutPathRebuild::Deferred);
    ASSERT_EQ(list.children.size(), 3u);
    list.children.back().SetEnabled(false);
    list.ApplyLeads(LeadIn(type, 4, false), LeadOut(type, 2, false), CutPathRebuild::Deferred);
    list.children.front().back()->AddComment("kept");
    Profile built;
    list.MakeCutPath(built);

    list.BuildCutPath();
    Profile path;
    path.SwapWith(list.cutPath);
    EXPECT_FALSE(path.closed);
    ExpectSamePath(built, path);
    std::ostringstream fromTaken;
    std::ostringstream fromBuilt;
    path.WriteGCode(fromTaken);
    built.WriteGCode(fromBuilt);
    EXPECT_EQ(fromTaken.str(), fromBuilt.str());
    EXPECT_NE(fromTaken.str().find("(kept)"), std::string::npos);
    EXPECT_EQ(fromTaken.str().find("X330"), std::string::npos);
  }
}

// Handed on in blocks, the text is the one-buffer text cut at the first
// segment boundary at or past each block size; a receiver that fails stops
// the writing at once.
TEST(PartListTest, TheTextOfThePartsInBlocksIsTheOneBufferText) {
  PartList list;
  std::string program = "G21 G90\n(first comment)\n";
  for (int i = 0; i < 6; ++i) program += program_test::SquareWithLeads(30.0f * i, 0, 20);
  program += "G00 X0 Y90\nM3\nG02 X0 Y90 I5 J0\nM5\nM30\n";
  ASSERT_TRUE(list.Build(ReadProgram(program), nullptr, CutPathRebuild::Deferred));
  std::string whole = "(header)\n";
  list.AppendGCodeOfParts(whole);
  ASSERT_GT(whole.size(), 500u);

  for (std::size_t blockBytes : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{300}, whole.size(),
                                 whole.size() + 1}) {
    SCOPED_TRACE(blockBytes);
    std::string joined;
    std::string out = "(header)\n";
    std::vector<std::size_t> sizes;
    ASSERT_TRUE(list.AppendGCodeOfParts(out, blockBytes, [&](std::string& block) {
      sizes.push_back(block.size());
      joined += block;
      block.clear();
      return true;
    }));
    EXPECT_LT(out.size(), blockBytes);
    EXPECT_EQ(joined + out, whole);
    for (std::size_t size : sizes) EXPECT_GE(size, blockBytes);
    // A block ends where a line ends; a line ends a block only once it is full.
    std::size_t at = 0;
    for (std::size_t size : sizes) {
      at += size;
      EXPECT_EQ(whole[at - 1], '\n') << at;
    }
    if (blockBytes == whole.size() + 1) {
      EXPECT_TRUE(sizes.empty());
    }
  }

  // The writing stops at the first block the receiver refuses.
  std::string out;
  int calls = 0;
  EXPECT_FALSE(list.AppendGCodeOfParts(out, 64, [&](std::string& block) {
    ++calls;
    block.clear();
    return calls < 2;
  }));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(out.empty()) << out;
}

}  // namespace
// A part lying in a hole near the hole's wall: every lead-out type would run
// through the wall into the finished part around it, and must be shortened
// or turned until it ends in the hole. The lead-out leaves the contour at the
// contour's end, which the lead's own first move does not hold.
TEST(PartListTest, ALeadOutStaysInTheHoleItsPartLiesIn) {
  const Box hole{2, 2, 34, 28};
  for (LeadType type : {LeadPerpendicular, LeadTangent, LeadArc}) {
    SCOPED_TRACE(static_cast<int>(type));
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(Rectangles({{0, 0, 36, 30}, hole, {4, 4, 11, 26}}))));
    list.Reorder(true);
    list.ApplyLeads(LeadIn(type, 6, false), LeadOut(type, 4, false));
    const std::vector<PartTreeNode*> nodes = list.AllNodes();
    ASSERT_EQ(nodes.size(), 3u);
    const PartTreeNode& part = *nodes.front();
    ASSERT_EQ(part.type, PartOuter);
    ASSERT_FALSE(part.leadOut.empty());
    // The cut path holds the part's moves linked one to the next.
    int moves = 0;
    for (const SegmentPtr& s : list.cutPath) {
      if (s->line != part.Id()) continue;
      ++moves;
      for (const Position& p : s->Points()) {
        EXPECT_GT(p.x, hole.x0);
        EXPECT_GT(p.y, hole.y0);
      }
    }
    EXPECT_GT(moves, 5);
  }
}
// A slot whose contour starts in the middle of an edge, as nesting programs
// write them, on a large table: its kerf corners were computed so far off
// that the offset contour no longer closed, and the slot was left out as
// smaller than the kerf.
TEST(PartListTest, KerfCutsASlotAnywhereOnTheTable) {
  for (const Point at : {Point(0, 0), Point(1100, 700), Point(4290, 1750), Point(5990, 2990)}) {
    SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(3);
    const double x = at.x, y = at.y;
    out << "G00 X" << x + 50 << " Y" << y + 30 << "\nM3\nG01 X" << x + 55 << " Y" << y + 30 << "\nG01 X" << x + 55
        << " Y" << y + 40 << "\nG01 X" << x + 45 << " Y" << y + 40 << "\nG01 X" << x + 45 << " Y" << y + 20
        << "\nG01 X" << x + 55 << " Y" << y + 20 << "\nG01 X" << x + 55 << " Y" << y + 30 << "\nG01 X" << x + 52
        << " Y" << y + 30 << "\nM5\n";
    out << "G00 X" << x - 3 << " Y" << y << "\nM3\nG01 X" << x << " Y" << y << "\nG01 X" << x << " Y" << y + 60
        << "\nG01 X" << x + 100 << " Y" << y + 60 << "\nG01 X" << x + 100 << " Y" << y << "\nG01 X" << x << " Y" << y
        << "\nM5\nM30\n";
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(out.str())));
    const KerfResult result = list.ApplyKerf(1.5f);
    ASSERT_TRUE(result.ok) << result.message;
    EXPECT_TRUE(result.warnings.empty()) << KerfWarningText(result.warnings.front().kind);
    const PartTreeNode& slot = list.children.front().children.front();
    ASSERT_FALSE(slot.empty());
    EXPECT_NEAR(slot.bounds.min.x, at.x + 46.5f, 0.01f);
    EXPECT_NEAR(slot.bounds.max.x, at.x + 53.5f, 0.01f);
    EXPECT_NEAR(slot.bounds.min.y, at.y + 21.5f, 0.01f);
    EXPECT_NEAR(slot.bounds.max.y, at.y + 38.5f, 0.01f);
  }
}

namespace {

// Every field of every segment, to the bit: the path a rebuild keeps must be
// the path made afresh, boxes included.
std::string PathFieldBits(const Profile& path) {
  std::ostringstream out;
  out << std::hexfloat;
  for (const SegmentPtr& s : path) {
    out << static_cast<int>(s->kind) << ' ' << s->line << ' ' << s->feed;
    for (const Position* p : {&s->start, &s->end}) {
      out << ' ' << p->x << ' ' << p->y << ' ' << p->z << ' ' << p->a << ' ' << p->b << ' ' << p->c;
    }
    out << " [" << Bits(s->bounds.min.x) << ' ' << Bits(s->bounds.min.y) << ' ' << Bits(s->bounds.max.x)
        << ' ' << Bits(s->bounds.max.y) << ']';
    if (const auto* arc = dynamic_cast<const PSegmentArcMove*>(s.get())) {
      out << ' ' << arc->centre.x << ' ' << arc->centre.y << ' ' << arc->normal.z;
    }
    for (const std::string& c : s->comments) out << " (" << c << ')';
    out << '\n';
  }
  return out.str();
}

// A part with a rounded corner around a round hole, and a round part beside it.
constexpr char kRoundedParts[] =
    "G21 G90\n"
    "G00 X0 Y0\nM3\nG01 X40 Y0\nG03 X50 Y10 I0 J10\nG01 X50 Y40\nG01 X0 Y40\nG01 X0 Y0\nM5\n"
    "G00 X30 Y20\nM3\nG02 X30 Y20 I-5 J0\nM5\n"
    "G00 X60 Y0\nM3\nG03 X60 Y0 I5 J5\nM5\nM30\n";

PartTreeNode& RoundedPart(PartList& list) { return list.children.front(); }

PSegmentArcMove& FirstArc(Profile& contour) {
  for (SegmentPtr& s : contour) {
    if (s->kind == SegmentKind::ArcMove) return static_cast<PSegmentArcMove&>(*s);
  }
  throw std::logic_error("no arc");
}

}  // namespace

// A rebuilt cut path keeps the segments of the path it replaces that are
// still the copies it needs, boxes and all. Whatever changed in the parts
// since (a segment moved, an arc turned round, a contour reversed or split,
// parts reordered or left out, a new kerf, feed or comment), the path must
// be the one made afresh, to the bit: a kept box that is no longer right
// fails it.
TEST(PartListTest, ARebuiltCutPathKeepsOnlyWhatIsStillRight) {
  struct Change {
    const char* name;
    void (*apply)(PartList&);
  };
  const Change changes[] = {
      {"nothing", [](PartList&) {}},
      {"arc centre moved", [](PartList& l) { FirstArc(RoundedPart(l)).centre.x += 0.25f; }},
      {"arc turned round", [](PartList& l) {
         PSegmentArcMove& arc = FirstArc(RoundedPart(l));
         arc.normal.z = -arc.normal.z;
       }},
      {"corner moved", [](PartList& l) { RoundedPart(l).front()->end.y += 0.5f; }},
      {"part moved", [](PartList& l) { RoundedPart(l).Translate(Point(3.0f, -2.0f)); }},
      {"contour reversed", [](PartList& l) { RoundedPart(l).Reverse(); }},
      {"hole reversed", [](PartList& l) { RoundedPart(l).children.front().Reverse(); }},
      {"arc split", [](PartList& l) {
         PartTreeNode& part = RoundedPart(l);
         const auto at = std::find_if(part.begin(), part.end(),
                                      [](const SegmentPtr& s) { return s->kind == SegmentKind::ArcMove; });
         auto halves = (*at)->Split((*at)->Length() / 3.0f);
         const auto index = at - part.begin();
         part[static_cast<std::size_t>(index)] = std::move(halves.second);
         part.insert(part.begin() + index, std::move(halves.first));
       }},
      {"parts reordered",
       [](PartList& l) { l.children.splice(l.children.end(), l.children, l.children.begin()); }},
      {"ordered afresh", [](PartList& l) { l.Reorder(true, nullptr, CutPathRebuild::Deferred); }},
      {"part left out", [](PartList& l) { RoundedPart(l).SetEnabled(false); }},
      {"hole left out", [](PartList& l) { RoundedPart(l).children.front().SetEnabled(false); }},
      {"kerf", [](PartList& l) { (void)l.ApplyKerf(1.5f); }},
      {"slower hole", [](PartList& l) { l.ApplyHoleOptimizer(15.0f, 60.0f, CutPathRebuild::Deferred); }},
      {"leads", [](PartList& l) {
         l.ApplyLeads(LeadIn(LeadArc, 4, false), LeadOut(LeadPerpendicular, 2, false),
                      CutPathRebuild::Deferred);
       }},
      {"comment", [](PartList& l) { FirstArc(RoundedPart(l)).AddComment("note"); }},
  };
  for (const bool kerfFirst : {false, true}) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::string(change.name) + (kerfFirst ? " after a kerf" : ""));
      PartList list;
      ASSERT_TRUE(list.Build(ReadProgram(kRoundedParts)));
      ASSERT_EQ(list.children.size(), 2u);
      ASSERT_EQ(RoundedPart(list).children.size(), 1u);
      if (kerfFirst) (void)list.ApplyKerf(1.5f);
      list.Reorder(false);
      change.apply(list);
      Profile fresh;
      list.MakeCutPath(fresh);
      list.BuildCutPath();
      EXPECT_EQ(PathFieldBits(list.cutPath), PathFieldBits(fresh));
      // Again, with every segment the copy it needs.
      list.BuildCutPath();
      EXPECT_EQ(PathFieldBits(list.cutPath), PathFieldBits(fresh));
    }
  }
}

// The rebuild keeps segments only of a path it made itself: one read from a
// work file, whose boxes are whatever the file held, is made afresh.
TEST(PartListTest, ACutPathReadFromAWorkFileIsMadeAfresh) {
  PartList written;
  ASSERT_TRUE(written.Build(ReadProgram(kRoundedParts)));
  const std::string right = PathFieldBits(written.cutPath);
  for (SegmentPtr& s : written.cutPath) s->bounds = Rect(Point(-1.0f, -1.0f), Point(1.0f, 1.0f));
  std::vector<uint8_t> bytes;
  OutputArchive out(bytes);
  out(written);

  PartList loaded;  // a list with a path of its own, replaced by the file's
  ASSERT_TRUE(loaded.Build(ReadProgram(kRoundedParts)));
  InputArchive in(bytes);
  in(loaded);
  ASSERT_NE(PathFieldBits(loaded.cutPath), right);
  loaded.BuildCutPath();
  EXPECT_EQ(PathFieldBits(loaded.cutPath), right);
}

// A list large enough to have its cut path made side by side, part by part:
// the path must be the one made part after part, linked across the parts,
// when made afresh, after an ordering that keeps most segments, and after a
// kerf that keeps almost none.
TEST(PartListTest, ALargeListsCutPathIsTheOneMadePartAfterPart) {
  std::string program = "G21 G90\n";
  int parts = 0;
  for (std::size_t segments = 0; segments < kSideBySideCutPathSegments + 100; segments += 11, ++parts) {
    const float x = static_cast<float>(parts % 40) * 30.0f;
    const float y = static_cast<float>(parts / 40) * 30.0f;
    program += program_test::SquareWithLeads(x, y, 20.0f);
    std::ostringstream hole;
    hole << "G00 X" << x + 15 << " Y" << y + 10 << "\nM3\nG02 X" << x + 15 << " Y" << y + 10 << " I-5 J0\nM5\n";
    program += hole.str();
  }
  program += "M30\n";
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(program)));
  ASSERT_GE(list.cutPath.size(), kSideBySideCutPathSegments);
  const std::vector<std::pair<const char*, void (*)(PartList&)>> steps = {
      {"built", [](PartList&) {}},
      {"ordered", [](PartList& l) { l.Reorder(true); }},
      {"kerf", [](PartList& l) { (void)l.ApplyKerf(1.5f); }},
      {"leads", [](PartList& l) { l.ApplyLeads(LeadIn(LeadArc, 4, false), LeadOut(LeadArc, 2, false)); }},
      {"ordered again", [](PartList& l) { l.Reorder(true); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    step(list);
    Profile oneByOne;
    list.MakeCutPath(oneByOne);
    EXPECT_EQ(PathFieldBits(list.cutPath), PathFieldBits(oneByOne));
  }
}

// A copy that packs its original as it goes is the plain copy: the same
// parts and cut path, ids drawn in the same order (counted from the first),
// enabled flags kept. The original's parts are held packed, each before its
// children with its ids, sizes and flags, and read as the tree read; made
// again into a tree, they are the list they were, and packed once more
// they lose nothing.
TEST(PartList, ACopyPackingItsOriginalIsThePlainCopy) {
  std::string text;
  for (int n = 0; n < 6; ++n) text += NestTile(n, 110.0f * static_cast<float>(n), 0.0f);
  text += "M30\n";
  const Profile program = ReadProgram(text);
  PartList plainSource;
  PartList packedSource;
  ASSERT_TRUE(plainSource.Build(program));
  ASSERT_TRUE(packedSource.Build(program));
  plainSource.AllNodes()[1]->SetEnabled(false);
  packedSource.AllNodes()[1]->SetEnabled(false);
  // Leads whose boxes differ from each other's and from the contour's, as
  // the work file stores them; a lead with an id out of the usual order, a
  // box wider than the part's, a long name; a part left out with its holes.
  for (PartList* list : {&plainSource, &packedSource}) {
    list->children.back().partEnabled = false;  // a whole part with its holes
    list->AllNodes()[0]->leadOut.RenewId();
    list->AllNodes()[3]->name = std::string(300, 'n');
    list->AllNodes()[2]->box.Grow(Rect(Point(-50, -50), Point(-40, -40)));
    for (PartTreeNode* node : list->AllNodes()) {
      const Point low = node->bounds.min;
      const Point high = node->bounds.max;
      node->leadIn.push_back(std::make_unique<PSegmentLinearMove>(Position(low - Point(5, 0)), Position(low)));
      node->leadIn.UpdateBounds();
      node->leadOut.push_back(std::make_unique<PSegmentLinearMove>(Position(high), Position(high + Point(0, 3))));
      node->leadOut.UpdateBounds();
    }
  }

  // Ids of every node below the root, each before its children, counted
  // from the first when relative.
  const auto ids = [](PartList& list, bool relative) {
    std::vector<int32_t> out;
    list.Visit([&out](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
      if (phase != PartTreeNode::VisitPhase::BeforeChildren) return;
      out.insert(out.end(), {node.Id(), node.leadIn.Id(), node.leadOut.Id()});
    });
    out.erase(out.begin(), out.begin() + 3);  // the root keeps its own
    const int32_t first = relative && !out.empty() ? out[0] : 0;
    for (int32_t& id : out) id -= first;
    return out;
  };
  const auto flags = [](PartList& list) {
    std::map<int, bool> byId;
    list.CollectEnabledFlags(byId);
    std::vector<bool> out;
    for (const auto& [id, on] : byId) out.push_back(on);
    return out;
  };
  const std::vector<int32_t> sourceIds = ids(packedSource, false);
  std::vector<std::size_t> sizes;
  packedSource.Visit([&sizes](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
    if (phase == PartTreeNode::VisitPhase::BeforeChildren) sizes.push_back(node.size());
  });
  sizes.erase(sizes.begin());

  std::vector<uint8_t> storedBefore;
  OutputArchive beforeArchive(storedBefore);
  Save(beforeArchive, packedSource);

  PartList plain;
  plain = plainSource;
  PartList packing;
  LoadedParts loaded;
  loaded.Take(packedSource, &packing);

  EXPECT_EQ(ids(packing, true), ids(plain, true));
  EXPECT_EQ(flags(packing), flags(plain));
  const std::vector<bool> plainFlags = flags(plain);
  EXPECT_NE(std::count(plainFlags.begin(), plainFlags.end(), false), 0);
  plain.BuildCutPath();
  packing.BuildCutPath();
  EXPECT_FALSE(packing.cutPath.empty());
  EXPECT_EQ(PathBits(packing.cutPath), PathBits(plain.cutPath));

  EXPECT_TRUE(packedSource.children.empty());
  const PackedPartList& packed = loaded.Parts();
  ASSERT_EQ(packed.size(), sizes.size());
  for (std::size_t i = 0; i < packed.size(); ++i) {
    EXPECT_EQ(packed[i].id, sourceIds[3 * i]) << i;
    EXPECT_EQ(packed.Fields(packed[i]).leadIn.id, sourceIds[3 * i + 1]) << i;
    EXPECT_EQ(packed.Fields(packed[i]).leadOut.id, sourceIds[3 * i + 2]) << i;
    EXPECT_EQ(packed[i].ContourSize(), sizes[i]) << i;
  }

  // Read packed, the parts make the plain parts' path and text, the
  // disabled part left out of both.
  Profile packedPath;
  Profile plainPath;
  loaded.MakeCutPath(packedPath);
  plainSource.MakeCutPath(plainPath);
  EXPECT_EQ(PathBits(packedPath), PathBits(plainPath));
  std::string packedText;
  std::string plainText;
  loaded.AppendGCodeOfParts(packedText);
  plainSource.AppendGCodeOfParts(plainText);
  EXPECT_EQ(packedText, plainText);
  std::vector<uint8_t> storedPacked;
  OutputArchive packedArchive(storedPacked);
  Save(packedArchive, loaded);
  EXPECT_TRUE(storedPacked == storedBefore);

  // Made again into a tree, the parts are the list they were.
  PartList unpacked;
  loaded.Unpack(unpacked);
  EXPECT_TRUE(loaded.Parts().empty());
  EXPECT_EQ(ids(unpacked, false), sourceIds);
  std::vector<uint8_t> storedUnpacked;
  OutputArchive unpackedArchive(storedUnpacked);
  Save(unpackedArchive, unpacked);
  EXPECT_TRUE(storedUnpacked == storedBefore);
  EXPECT_EQ(flags(unpacked), flags(plainSource));

  // Packed again, in place this time, they lose nothing.
  LoadedParts again;
  again.Take(unpacked);
  EXPECT_EQ(again.Parts().size(), sizes.size());
  std::vector<uint8_t> storedAgain;
  OutputArchive againArchive(storedAgain);
  Save(againArchive, again);
  EXPECT_TRUE(storedAgain == storedBefore);
  again.Unpack(unpacked);
  unpacked.BuildCutPath();
  plainSource.BuildCutPath();
  EXPECT_EQ(PathBits(unpacked.cutPath), PathBits(plainSource.cutPath));
}

// Every field a node keeps of its own, to the bit.
std::string NodeFieldBits(const PartTreeNode& node) {
  std::ostringstream out;
  const auto box = [&out](const Rect& r) {
    out << '[' << Bits(r.min.x) << ' ' << Bits(r.min.y) << ' ' << Bits(r.max.x) << ' ' << Bits(r.max.y) << "]\n";
  };
  const auto profile = [&](const Profile& p) {
    out << PathFieldBits(p) << p.closed << ' ' << p.Profile::IsEnabled() << ' ' << p.Id() << ' ';
    box(p.bounds);
  };
  profile(node);
  out << node.name << ' ' << node.type << '\n';
  profile(node.leadIn);
  profile(node.leadOut);
  box(node.box);
  out << node.partEnabled.load() << '\n';
  return out.str();
}

// A part with one field away from what the load makes of it keeps that
// field through the work file, and through being packed with the parts as
// loaded: stored packed it is the same bytes, made again into a tree it is
// the node it was. A field that one of these ways leaves out fails its row.
TEST(PartList, EveryFieldOfAPartSurvivesTheWorkFileAndPacking) {
  const auto segment = [](Profile& p, Point from, Point to) {
    p.push_back(std::make_unique<PSegmentLinearMove>(Position(from), Position(to)));
    p.back()->UpdateBounds();
    p.UpdateBounds();
  };
  const Rect far(Point(-70, -70), Point(-60, -60));
  struct Case {
    const char* field;
    std::function<void(PartTreeNode&)> set;
  };
  const std::vector<Case> cases = {
      {"contour segments", [&](PartTreeNode& n) { segment(n, Point(1, 1), Point(2, 3)); }},
      {"contour closed", [](PartTreeNode& n) { n.closed = !n.closed; }},
      {"contour bounds", [&](PartTreeNode& n) { n.bounds = far; }},
      {"contour enabled", [](PartTreeNode& n) { n.Profile::SetEnabled(false); }},
      {"contour id", [](PartTreeNode& n) { n.RenewId(); }},
      {"name", [](PartTreeNode& n) { n.name = "named part"; }},
      {"type", [](PartTreeNode& n) { n.type = PartOpen; }},
      {"lead-in segments", [&](PartTreeNode& n) { segment(n.leadIn, Point(20, 25), Point(25, 25)); }},
      {"lead-in closed", [](PartTreeNode& n) { n.leadIn.closed = true; }},
      {"lead-in bounds", [&](PartTreeNode& n) { n.leadIn.bounds = far; }},
      {"lead-in enabled", [](PartTreeNode& n) { n.leadIn.SetEnabled(false); }},
      {"lead-in id", [](PartTreeNode& n) { n.leadIn.RenewId(); }},
      {"lead-out segments", [&](PartTreeNode& n) { segment(n.leadOut, Point(30, 25), Point(30, 20)); }},
      {"lead-out closed", [](PartTreeNode& n) { n.leadOut.closed = true; }},
      {"lead-out bounds", [&](PartTreeNode& n) { n.leadOut.bounds = far; }},
      {"lead-out enabled", [](PartTreeNode& n) { n.leadOut.SetEnabled(false); }},
      {"lead-out id", [](PartTreeNode& n) { n.leadOut.RenewId(); }},
      {"box", [&](PartTreeNode& n) { n.box.Grow(far); }},
      {"part enabled", [](PartTreeNode& n) { n.partEnabled = false; }},
  };
  const auto hole = [](PartTreeNode& root) -> PartTreeNode& { return root.children.front().children.front(); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    PartList list;
    ASSERT_TRUE(list.Build(ReadProgram(kPartWithHole)));
    const std::string asLoaded = NodeFieldBits(hole(list));
    c.set(hole(list));
    const std::string set = NodeFieldBits(hole(list));
    ASSERT_NE(set, asLoaded);

    const auto stored = [](const auto& parts, auto&& save) {
      std::vector<uint8_t> bytes;
      OutputArchive out(bytes);
      save(out, parts);
      return bytes;
    };
    const std::vector<uint8_t> node =
        stored(static_cast<const PartTreeNode&>(list), [](OutputArchive& out, const PartTreeNode& n) { Save(out, n); });
    PartTreeNode read;
    InputArchive in(node);
    Load(in, read);
    EXPECT_EQ(NodeFieldBits(hole(read)), set);

    LoadedParts loaded;
    loaded.Take(list);
    EXPECT_TRUE(stored(loaded, SaveTree) == node);
    PartList unpacked;
    loaded.Unpack(unpacked);
    EXPECT_EQ(NodeFieldBits(hole(unpacked)), set);
  }
}
