#include "parts/PartList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "core/Translation.h"
#include "parts/Lead.h"
#include "ProgramTestSupport.h"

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
      {"torch never switched off: the part is dropped", "G00 X1 Y1\nM3\nG01 X5 Y5\n", true, 0, 1, 0},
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

TEST(PartListTest, KerfFailureIsReportedAndChangesNothing) {
  // The second part is a hole too small for the kerf.
  PartList list;
  ASSERT_TRUE(list.Build(ReadProgram(std::string(kPartWithHole).substr(0, std::string(kPartWithHole).size() - 4) +
                                     "G00 X100 Y0\nM3\nG03 X100 Y0 I-0.2 J0\nM5\n")));
  const std::vector<Position> before = [&] {
    std::vector<Position> ends;
    for (const SegmentPtr& s : list.cutPath) ends.push_back(s->end);
    return ends;
  }();
  const KerfResult result = list.ApplyKerf(2.0f);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find(Translate("part")), std::string::npos) << result.message;
  ASSERT_EQ(list.cutPath.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(list.cutPath[i]->end, before[i]) << i;
  EXPECT_NEAR(static_cast<const PSegmentArcMove&>(*list.children.front().children.front().front()).Radius(), 5.0f,
              1e-3f);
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

TEST(PartListTest, CopiesTakeNewIdsAndRebuildTheirCutPath) {
  PartList source;
  ASSERT_TRUE(source.Build(ReadProgram(kPartWithHole)));
  PartList copy;
  copy = source;
  ASSERT_EQ(copy.cutPath.size(), source.cutPath.size());
  EXPECT_NE(copy.children.front().Id(), source.children.front().Id());
  copy.BuildCutPath();
  EXPECT_EQ(copy.cutPath.back()->line, copy.children.front().Id());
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

}  // namespace
