#include "parts/CncProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/Serialization.h"
#include "params/MachineParameters.h"
#include "parts/ProgramArchive.h"
#include "parts/ProgramDisplayList.h"
#include "parts/ProfileSegment.h"
#include "support/ProgramTestSupport.h"

using program_test::kPartWithHole;
using program_test::ReadDocument;
using program_test::SquareWithLeads;

namespace {

// Two 40 x 40 squares side by side, each around a round hole of radius 5.
std::string SmallNest() {
  std::string text = "G21 G90\n";
  for (float x : {0.0f, 60.0f}) {
    text += "G00 X" + std::to_string(x + 25) + " Y20\nM3\nG03 X" + std::to_string(x + 25) + " Y20 I-5 J0\nM5\n";
    text += "G00 X" + std::to_string(x) + " Y0\nM3\nG01 X" + std::to_string(x) + " Y40\nG01 X" +
            std::to_string(x + 40) + " Y40\nG01 X" + std::to_string(x + 40) + " Y0\nG01 X" + std::to_string(x) +
            " Y0\nM5\n";
  }
  return text + "M30\n";
}

struct CncProgramTest : ::testing::Test {
  CncProgram program;
  void Load(const std::string& text) { ASSERT_TRUE(program.SetDocument(ReadDocument(text))); }
  const Profile& Path() const { return program.processed.cutPath; }
};

TEST_F(CncProgramTest, ClearEmptiesBothListsAndTheIndex) {
  Load(kPartWithHole);
  ASSERT_FALSE(Path().empty());
  ASSERT_FALSE(program.segmentIndex->Query(0, 25).empty());
  EXPECT_TRUE(program.Clear());
  EXPECT_TRUE(program.document.empty());
  EXPECT_TRUE(program.source.Parts().empty());
  EXPECT_TRUE(program.source.StoredCutPath().empty());
  EXPECT_TRUE(program.processed.children.empty());
  EXPECT_TRUE(Path().empty());
  EXPECT_TRUE(program.segmentIndex->Query(0, 25).empty());
}

// The controller switches a part off by the line number it sends with each
// segment: that number must name a part of the processed list.
TEST_F(CncProgramTest, CutPathLinesNameProcessedPartsWithAndWithoutKerf) {
  for (float kerf : {0.0f, 1.0f}) {
    SCOPED_TRACE(kerf);
    ASSERT_TRUE(program.SetKerf(kerf, true));
    Load(kPartWithHole);
    for (const SegmentPtr& s : Path()) {
      EXPECT_NE(program.processed.FindById(s->line, nullptr), nullptr) << s->line;
    }
  }
}

TEST_F(CncProgramTest, PartsAreSwitchedOffByIdAndBackOnByReset) {
  Load(SmallNest());
  const PartTreeNode& first = program.processed.children.front();
  const int firstId = first.Id();
  const int holeId = first.children.front().Id();
  const std::size_t full = Path().size();

  program.SetProfileEnabled(holeId, false);
  program.SetProfileEnabled(123456789, false);  // no such part: nothing happens
  EXPECT_FALSE(first.children.front().IsEnabled());
  EXPECT_TRUE(first.IsEnabled());
  EXPECT_EQ(Path().size(), full);  // not rebuilt until asked

  program.Reorder(false);
  EXPECT_EQ(Path().size(), full - 4);
  for (const SegmentPtr& s : Path()) EXPECT_NE(s->line, holeId);

  program.SetProfileEnabled(firstId, false);
  std::map<int, bool> flags;
  program.ProfileFlags(flags);
  EXPECT_FALSE(flags.at(firstId));
  EXPECT_FALSE(flags.at(holeId));

  program.ResetParts();
  EXPECT_EQ(Path().size(), full);
  program.ProfileFlags(flags);
  EXPECT_TRUE(flags.at(firstId));
  EXPECT_TRUE(flags.at(holeId));
}

TEST_F(CncProgramTest, SettersRebuildOnlyWhenAValueChanges) {
  Load(kPartWithHole);
  const ProfileSegment* before = Path()[1].get();
  // A rebuild draws new part ids: a new segment may well take the freed
  // one's address, but it carries another id.
  const int32_t beforeId = Path()[1]->line;

  EXPECT_TRUE(program.SetKerf(0.0f, true));
  EXPECT_EQ(Path()[1].get(), before);
  EXPECT_TRUE(program.SetKerf(1.0f, false));  // stored only
  EXPECT_EQ(program.kerf, 1.0f);
  EXPECT_EQ(Path()[1].get(), before);

  EXPECT_TRUE(program.SetHoleOptimizer(false, 0, 0));
  EXPECT_EQ(Path()[1].get(), before);
  EXPECT_TRUE(program.SetHoleOptimizer(true, 0, 0));  // only the flag changes: rebuilt, now with kerf
  EXPECT_NE(Path()[1]->line, beforeId);
  EXPECT_NEAR(program.processed.children.front().bounds.min.x, -1.0f, 1e-3f);
}

// A kerf that swallows the 10 mm hole: the hole is left out of the cut path
// with a warning, and the part around it is still cut with its kerf.
TEST_F(CncProgramTest, HoleSmallerThanTheKerfIsReportedAndLeftOut) {
  ASSERT_TRUE(program.SetKerf(30.0f, false));
  Load(kPartWithHole);
  EXPECT_TRUE(program.LastKerfResult().ok);
  ASSERT_EQ(program.LastKerfResult().warnings.size(), 1u);
  const KerfWarning& warning = program.LastKerfResult().warnings[0];
  EXPECT_EQ(warning.kind, KerfWarningKind::ContourVanished);
  EXPECT_NEAR(warning.position.x, 25, 1e-3);
  EXPECT_NEAR(warning.position.y, 25, 1e-3);
  EXPECT_NEAR(program.processed.children.front().bounds.min.x, -30, 1e-3);
  for (const SegmentPtr& s : Path()) EXPECT_NE(s->kind, SegmentKind::ArcMove) << "the hole is cut";
  ASSERT_TRUE(program.SetKerf(1.0f, true));
  EXPECT_TRUE(program.LastKerfResult().ok);
  EXPECT_TRUE(program.LastKerfResult().warnings.empty());
}

// A move that goes nowhere (a point written twice, an arc of no radius) has
// no side to offset to. It used to be taken for the place where the contour
// closes, so its part was left without kerf while the result said all was well.
TEST_F(CncProgramTest, MovesOfNoLengthChangeNothingOfTheKerf) {
  // A clockwise square with a hole, then a second square; `at` marks where
  // each case puts its degenerate moves into the first square's contour.
  auto nest = [](const std::string& middle, const std::string& end) {
    return std::string("G21 G90\n") + "G00 X30 Y25\nM3\nG03 X30 Y25 I-5 J0\nM5\n" +
           "G00 X-5 Y0\nM3\nG01 X0 Y0\nG01 X0 Y50\nG01 X50 Y50\n" + middle + "G01 X50 Y0\nG01 X0 Y0\n" + end +
           "G01 X-3 Y-3\nM5\n" + SquareWithLeads(80, 0, 20) + "M30\n";
  };
  struct Case {
    const char* name;
    std::string middle, end;
  };
  const Case kCases[] = {
      {"point repeated in the middle", "G01 X50 Y50\n", ""},
      {"point repeated at the end", "", "G01 X0 Y0\n"},
      {"several repeats", "G01 X50 Y50\nG01 X50 Y50\nG01 X50 Y50\n", "G01 X0 Y0\nG01 X0 Y0\n"},
      {"arc of no length", "G02 X50 Y50 I0.0001 J0\n", ""},
      {"repeat and arc of no length", "G01 X50 Y50\nG03 X50 Y50 I0 J0.0001\nG01 X50 Y50\n", "G01 X0 Y0\n"},
  };
  struct Contour {
    bool closed;
    float area;
    Rect box;
  };
  auto contours = [this] {
    std::vector<Contour> all;
    for (PartTreeNode* node : program.processed.AllNodes()) all.push_back({node->closed, node->SignedArea(), node->bounds});
    return all;
  };
  Load(nest("", ""));
  const std::vector<Contour> drawn = contours();
  ASSERT_TRUE(program.SetKerf(1.0f, true));
  ASSERT_TRUE(program.LastKerfResult().ok);
  const std::vector<Contour> clean = contours();
  ASSERT_EQ(clean.size(), 3u);
  ASSERT_EQ(drawn.size(), 3u);
  // Each contour of the clean nest lies 1 mm to its scrap side.
  for (std::size_t i = 0; i < clean.size(); ++i) {
    EXPECT_TRUE(clean[i].closed);
    EXPECT_NEAR(std::fabs(clean[i].box.min.x - drawn[i].box.min.x), 1.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(clean[i].box.max.y - drawn[i].box.max.y), 1.0f, 1e-3f);
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Load(nest(c.middle, c.end));
    EXPECT_TRUE(program.LastKerfResult().ok) << program.LastKerfResult().message;
    EXPECT_TRUE(program.LastKerfResult().warnings.empty());
    const std::vector<Contour> got = contours();
    ASSERT_EQ(got.size(), clean.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].closed, clean[i].closed);
      EXPECT_NEAR(got[i].area, clean[i].area, 1e-2f);
      EXPECT_NEAR(got[i].box.min.x, clean[i].box.min.x, 1e-3f);
      EXPECT_NEAR(got[i].box.min.y, clean[i].box.min.y, 1e-3f);
      EXPECT_NEAR(got[i].box.max.x, clean[i].box.max.x, 1e-3f);
      EXPECT_NEAR(got[i].box.max.y, clean[i].box.max.y, 1e-3f);
    }
  }
}

TEST_F(CncProgramTest, NotANumberKerfNeverReachesTheCutPath) {
  Load(kPartWithHole);
  (void)program.SetKerf(std::nanf(""), true);
  EXPECT_FALSE(program.LastKerfResult().ok);
  ASSERT_FALSE(Path().empty());
  for (const SegmentPtr& s : Path()) {
    EXPECT_TRUE(std::isfinite(s->end.x) && std::isfinite(s->end.y)) << s->end.ToText();
  }
}

TEST_F(CncProgramTest, RotationTurnsTheProgramAndZeroGivesTheIdentity) {
  Load(kPartWithHole);
  ASSERT_TRUE(program.SetRotation(static_cast<float>(M_PI / 2)));
  const Rect& box = program.processed.children.front().bounds;
  EXPECT_NEAR(box.min.x, -50.0f, 1e-3f);
  EXPECT_NEAR(box.max.y, 50.0f, 1e-3f);
  ASSERT_TRUE(program.SetRotation(0));
  EXPECT_EQ(program.transform.m[0], 1.0f);
  EXPECT_EQ(program.transform.m[1], 0.0f);
  EXPECT_EQ(program.transform.m[4], 0.0f);
  EXPECT_NEAR(program.processed.children.front().bounds.min.x, 0.0f, 1e-6f);
}

TEST_F(CncProgramTest, CursorInBothDirections) {
  EXPECT_EQ(program.SetReverse(1), 0);
  program.Rewind();
  EXPECT_EQ(program.Cursor(), -1);  // reverse on an empty path
  EXPECT_EQ(program.CurrentSegment(), nullptr);
  EXPECT_TRUE(program.IsAtEnd());

  Load(kPartWithHole);  // 11 segments
  program.Rewind();
  EXPECT_EQ(program.Cursor(), 10);
  EXPECT_TRUE(program.IsAtFirst());
  EXPECT_EQ(program.StepForward(), -1);
  EXPECT_EQ(program.Cursor(), 9);
  EXPECT_EQ(program.StepBackward(), 1);
  program.cursor = 1;
  EXPECT_FALSE(program.IsAtEnd());
  program.cursor = 0;
  EXPECT_TRUE(program.IsAtEnd());  // the first rapid is never run backwards

  EXPECT_EQ(program.SetReverse(0), 1);
  program.Rewind();
  EXPECT_EQ(program.Cursor(), 0);
  EXPECT_FALSE(program.IsAtEnd());
  EXPECT_EQ(program.CursorToLast(), 10);
}

TEST_F(CncProgramTest, ExtractInReverseRunsEveryCloneBackwardsDownToIndexOne) {
  Load(kPartWithHole);
  (void)program.SetReverse(1);
  const Profile extracted = program.ExtractProfile(-1);
  ASSERT_EQ(extracted.size(), Path().size() - 1);
  for (std::size_t i = 0; i < extracted.size(); ++i) {
    const ProfileSegment& original = *Path()[Path().size() - 1 - i];
    EXPECT_EQ(extracted[i]->end, original.start) << i;
    EXPECT_EQ(extracted[i]->start, original.end) << i;
  }
  (void)program.SetReverse(0);
  EXPECT_EQ(program.ExtractProfile(4).size(), Path().size() - 4);
}

TEST_F(CncProgramTest, NearestSegmentCreditsACommonEndToTheNextSegment) {
  Load(kPartWithHole);  // outer square: segments 6..9, corners (0,50) (50,50) (50,0) (0,0)
  Point foot;
  // (0, 50) ends segment 6 and starts segment 7.
  EXPECT_EQ(program.FindNearestSegment(Point(0, 50), foot, 1.0f), 7);
  EXPECT_NEAR(foot.x, 0.0f, 1e-4f);
  EXPECT_NEAR(foot.y, 50.0f, 1e-4f);
  EXPECT_EQ(program.Cursor(), 7);
  EXPECT_TRUE(program.NoTorchOnAhead());
  const Point end = program.CurrentCutEnd();
  EXPECT_NEAR(end.x, 0.0f, 1e-4f);  // the torch goes off back at the corner it started from
  EXPECT_NEAR(end.y, 0.0f, 1e-4f);

  // Beside the hole: the arc is nearest.
  EXPECT_EQ(program.FindNearestSegment(Point(25, 31), foot, 2.0f), 2);
  EXPECT_NEAR(foot.y, 30.0f, 1e-3f);

  program.cursor = 5;
  EXPECT_EQ(program.FindNearestSegment(Point(500, 500), foot, 10.0f), -1);
  EXPECT_EQ(program.Cursor(), 0);  // never left outside the path
}

TEST_F(CncProgramTest, TorchScansFollowTheDirection) {
  Load(kPartWithHole);
  program.cursor = 7;  // inside the outer contour
  EXPECT_EQ(program.FindTorchOnBefore(-1), Path()[5].get());
  EXPECT_FALSE(program.HasSingleCut());  // the hole's torch-on lies before it too
  program.cursor = 3;
  EXPECT_TRUE(program.HasSingleCut());
  program.cursor = 4;  // the rapid between the hole and the part
  EXPECT_FALSE(program.NoTorchOnAhead());
  EXPECT_EQ(program.FindTorchOnBefore(-1), nullptr);

  (void)program.SetReverse(1);
  program.cursor = 10;  // backwards the torch goes on at the part's torch-off
  EXPECT_EQ(program.FindTorchOnBefore(-1), Path()[10].get());
  program.cursor = 7;
  EXPECT_FALSE(program.NoTorchOnAhead());  // the hole's torch-off lies ahead
  const Point end = program.CurrentCutEnd();  // backwards the cut ends at the torch-on
  EXPECT_NEAR(end.x, 0.0f, 1e-4f);
  EXPECT_NEAR(end.y, 0.0f, 1e-4f);
}

TEST_F(CncProgramTest, PickFindsTheNearestPointOfASmallNest) {
  Load(SmallNest());
  Point foot;
  ASSERT_TRUE(program.PickNearestPoint(Point(61, 20), foot, 2.0f));  // left side of the second square
  EXPECT_NEAR(foot.x, 60.0f, 1e-3f);
  EXPECT_NEAR(foot.y, 20.0f, 1e-3f);
  ASSERT_TRUE(program.PickNearestPoint(Point(80, 26), foot, 2.0f));  // top of the second hole
  EXPECT_NEAR(foot.x, 80.0f, 1e-2f);
  EXPECT_NEAR(foot.y, 25.0f, 1e-2f);
  EXPECT_FALSE(program.PickNearestPoint(Point(50, 20), foot, 2.0f));  // between the squares

  // A miss leaves the caller's point alone, even with a segment in the leaf.
  foot = Point(-7, -7);
  EXPECT_FALSE(program.PickNearestPoint(Point(64, 20), foot, 2.0f));
  EXPECT_EQ(foot.x, -7.0f);
  EXPECT_EQ(foot.y, -7.0f);
}

// A program with more segments than the index files at once: every segment
// with an extent is found where it lies, from the first to the last.
TEST_F(CncProgramTest, TheIndexOfALargeProgramHoldsEverySegment) {
  std::string text = "G21 G90\n";
  for (int i = 0; i < 1500; ++i) text += SquareWithLeads(30.0f * (i % 50), 30.0f * (i / 50), 20);
  Load(text + "M30\n");
  std::size_t filed = 0;
  for (std::size_t i = 1; i < Path().size(); ++i) {
    const ProfileSegment& s = *Path()[i];
    if (s.bounds.IsEmpty() || (s.bounds.min.x == s.bounds.max.x && s.bounds.min.y == s.bounds.max.y)) continue;
    ++filed;
    const float x = (s.bounds.min.x + s.bounds.max.x) / 2;
    const float y = (s.bounds.min.y + s.bounds.max.y) / 2;
    const std::vector<const PickSegment*>& leaf = program.segmentIndex->Query(x, y);
    const auto filedHere = [&](const PickSegment* p) { return p->line == s.line && p->end.x == s.end.x && p->end.y == s.end.y; };
    EXPECT_TRUE(std::find_if(leaf.begin(), leaf.end(), filedHere) != leaf.end())
        << i;
  }
  EXPECT_GT(filed, 10000u);
}

TEST_F(CncProgramTest, ACutPathOfOneSegmentLeavesTheIndexEmpty) {
  Load(kPartWithHole);
  program.processed.cutPath.resize(1);
  program.UpdateBounds();
  Point foot;
  EXPECT_TRUE(program.segmentIndex->Query(25, 25).empty());
  EXPECT_FALSE(program.PickNearestPoint(Point(0, 0), foot, 100.0f));
}

TEST_F(CncProgramTest, EstimateFollowsTheProgramItWasMadeFor) {
  Load(SquareWithLeads(0, 0, 100));
  EXPECT_EQ(program.EstimatedTime(), 0.0f);  // not planned yet
  MachineParameters parameters;
  program.EstimateRunTime(parameters);
  const float single = program.EstimatedTime();
  EXPECT_GT(single, 0.0f);
  Load(SquareWithLeads(0, 0, 100) + SquareWithLeads(200, 0, 100));
  EXPECT_EQ(program.EstimatedTime(), 0.0f);  // the old plan is gone with its path
  program.Reorder(false);
  EXPECT_GT(program.EstimatedTime(), single);
}

// A plan has an entry per cut-path segment: held for the whole run, a large
// program's plan would weigh as much as its cut path. The program keeps only
// what it reads of it, the total and the part times.
TEST_F(CncProgramTest, ThePlanIsGivenBackOnceItsTimesAreTaken) {
  Load(SmallNest());
  MachineParameters parameters;
  program.EstimateRunTime(parameters);
  RunTimeEstimator apart;
  apart.SetUp(parameters);
  apart.Plan(Path());
  ASSERT_GT(apart.Entries().size(), 4u);
  EXPECT_EQ(program.estimator.Entries().capacity(), 0u);
  EXPECT_EQ(program.EstimatedTime(), apart.TotalTime());  // to the bit
  EXPECT_FLOAT_EQ(program.EstimatedTimeLeft(), apart.TotalTime());

  // The part times outlive the entries: a finished part leaves the time left.
  const int32_t first = Path()[0]->line;
  float firstPart = 0;
  for (const PlanEntry& e : apart.Entries()) {
    if (e.segment->line == first) firstPart += e.time;
  }
  EXPECT_FLOAT_EQ(program.EstimatedCurrentPart(), firstPart);
  program.SetProfileEnabled(first, false);
  EXPECT_FLOAT_EQ(program.EstimatedTimeLeft(), apart.TotalTime() - firstPart);
  EXPECT_EQ(program.EstimatedTime(), apart.TotalTime());

  program.estimator.ReleaseEntries();  // again: nothing left to give back
  EXPECT_EQ(program.EstimatedTime(), apart.TotalTime());
}

// Each step of a start made apart from the program (the cut path, its index,
// its estimate, the search for the point to go on from) looks at a cancel
// flag as it goes: found set, the step gives up with nothing made; not set,
// it makes the whole of it. The steps once ran to their end whatever the
// flag, seconds on a large nest while the program waited to leave.
TEST_F(CncProgramTest, TheStepsOfAStartMadeApartGiveUpAtACancel) {
  std::string text = "G21 G90\n";
  for (int i = 0; i < 3000; ++i) text += SquareWithLeads(30.0f * (i % 50), 30.0f * (i / 50), 20);
  Load(text + "M30\n");
  MachineParameters parameters;
  program.EstimateRunTime(parameters);
  const float inPlace = program.EstimatedTime();
  ASSERT_GT(inPlace, 0.0f);
  Profile::SegmentList whole;
  ASSERT_TRUE(program.processed.MakeCutPath(whole));
  ASSERT_GT(whole.size(), 20000u);  // several times the steps' looks at the flag apart

  const std::atomic<bool> notSet{false};
  const std::atomic<bool> set{true};
  for (const std::atomic<bool>* cancel : {&notSet, &set}) {
    const bool cancelled = cancel->load();
    SCOPED_TRACE(cancelled ? "cancelled" : "not cancelled");
    Profile::SegmentList path;
    EXPECT_EQ(program.processed.MakeCutPath(path, cancel), !cancelled);
    EXPECT_EQ(path.size(), cancelled ? 0u : whole.size());
    PickablePathPtr index;
    EXPECT_EQ(CncProgram::IndexCutPath(whole, index, cancel), !cancelled);
    EXPECT_EQ(index->Query(0.0f, 10.0f).empty(), cancelled);  // the first square's left side
    CncProgram::EstimatePlan plan;
    program.CopyPlanSpeeds(plan);
    EXPECT_EQ(CncProgram::PlanApart(whole, plan, cancel), !cancelled);
    // A plan given up is made in place as it is taken: the estimate is the
    // path's all the same.
    program.TakePlan(plan);
    EXPECT_EQ(program.EstimatedTime(), inPlace);
    Point foot;
    const int found = CncProgram::NearestSegment(whole, Point(0.0f, 10.0f), foot, 1.0f, true, cancel);
    EXPECT_EQ(found < 0, cancelled) << found;
  }

  // Set half-way through, the flag ends a plan within a few thousand
  // segments of where it stood.
  RunTimeEstimator estimator;
  estimator.SetUp(parameters);
  std::size_t all = 0;
  ASSERT_TRUE(estimator.PlanEach(whole, [&all](const PlanEntry&) { ++all; }));
  std::atomic<bool> cancel{false};
  std::size_t handed = 0;
  EXPECT_FALSE(estimator.PlanEach(
      whole, [&](const PlanEntry&) { cancel.store(++handed >= all / 4); }, &cancel));
  EXPECT_LT(handed, all / 4 + 4096 + 16);
}

}  // namespace

// What is read of the parts as loaded (the save's text, the work file's
// bytes, the cut path they make) is what the same parts unpacked into a
// tree give, and their outline beside the kerf's is the same after a round
// trip through the tree.
TEST_F(CncProgramTest, PackedSourcePartsReadAsTheUnpackedOnes) {
  ASSERT_TRUE(program.SetKerf(1.5f, false));
  ASSERT_TRUE(program.SetHoleOptimizer(true, 20.0f, 50.0f));
  std::string text = kPartWithHole;
  text.erase(text.rfind("M30"));
  text += "(second part)\n" + SquareWithLeads(100, 0, 20) + "M30\n";
  Load(text);
  std::vector<int32_t> ids;
  for (const PackedPart& part : program.source.Parts()) ids.push_back(part.id);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(program.processed.AllNodes().size(), 3u);

  struct Reading {
    std::string saved;
    std::vector<uint8_t> stored;
    std::vector<std::string> path;
  };
  const auto read = [](const auto& parts) {
    Reading r;
    parts.AppendGCodeOfParts(r.saved);
    OutputArchive archive(r.stored);
    Save(archive, parts);
    Profile::SegmentList path;
    parts.MakeCutPath(path);
    for (const SegmentPtr& s : path) {
      std::string line;
      AppendSegmentGCode(line, *s);
      r.path.push_back(std::to_string(s->line) + " " + line);
    }
    return r;
  };
  const auto outlines = [this] {
    std::vector<std::vector<Vector3>> out;
    ProgramDisplayList display(&program);
    display.GenerateDisplayList();
    for (const Contour& c : display.Contours()) {
      if (c.kind == ContourSourcePart) out.push_back(c.Points());
    }
    return out;
  };
  const Reading packed = read(program.source);
  const std::vector<std::vector<Vector3>> packedOutlines = outlines();
  PartList tree;
  program.source.Unpack(tree);
  EXPECT_TRUE(program.source.Parts().empty());
  std::vector<int32_t> unpackedIds;
  tree.Visit([&unpackedIds](PartTreeNode& node, PartTreeNode::VisitPhase phase) {
    if (phase == PartTreeNode::VisitPhase::BeforeChildren && !node.empty()) unpackedIds.push_back(node.Id());
  });
  ASSERT_EQ(unpackedIds, ids);  // each part before its children, with its own id
  const Reading unpacked = read(tree);
  program.source.Take(tree);
  const std::vector<std::vector<Vector3>> unpackedOutlines = outlines();

  EXPECT_NE(unpacked.saved.find("second part"), std::string::npos);
  EXPECT_EQ(packed.saved, unpacked.saved);
  EXPECT_FALSE(unpacked.stored.empty());
  EXPECT_TRUE(packed.stored == unpacked.stored);
  EXPECT_EQ(packed.path, unpacked.path);
  EXPECT_EQ(packedOutlines.size(), 3u);
  ASSERT_EQ(packedOutlines.size(), unpackedOutlines.size());
  for (std::size_t i = 0; i < packedOutlines.size(); ++i) {
    ASSERT_EQ(packedOutlines[i].size(), unpackedOutlines[i].size()) << i;
    EXPECT_EQ(std::memcmp(packedOutlines[i].data(), unpackedOutlines[i].data(),
                          packedOutlines[i].size() * sizeof(Vector3)),
              0)
        << i;
  }
}

namespace {

// A converter writes a nearly straight curve as an arc of a huge radius on a
// short chord. Its sweep, a few nanoradians, is lost in single precision and
// came out as a whole turn of a 189 km circle: days in the estimate. Flat
// enough to be its chord, it is cut, drawn and estimated as that line; an arc
// the long way round and a full circle stay arcs.
TEST_F(CncProgramTest, AnArcOfHugeRadiusOnAShortChordIsItsChord) {
  const std::string start = "G21 G90\nG00 X17.514 Y27.328\nM3\n";
  struct Case {
    const char* name;
    std::string arc;
    SegmentKind kind;
  };
  const Case cases[] = {
      {"short way", "G2 X17.969 Y27.763 I130645.945 J-136608.359\n", SegmentKind::LinearMove},
      {"long way", "G3 X17.969 Y27.763 I130645.945 J-136608.359\n", SegmentKind::ArcMove},
      {"full circle", "G2 X17.514 Y27.328 I5 J0\n", SegmentKind::ArcMove},
      {"tiny ordinary arc", "G2 X17.714 Y27.328 I0.1 J0\n", SegmentKind::ArcMove},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(start + c.arc + "M5\nM30\n");
    const SegmentPtr* cut = nullptr;
    for (const SegmentPtr& s : Path())
      if (s->kind == SegmentKind::LinearMove || s->kind == SegmentKind::ArcMove) cut = &s;
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ((*cut)->kind, c.kind);
  }
  Load(start + cases[0].arc + "M5\nM30\n");
  MachineParameters parameters;
  program.EstimateRunTime(parameters);
  EXPECT_GT(program.EstimatedTime(), 0.0f);
  EXPECT_LT(program.EstimatedTime(), 60.0f);
  const ProfileSegment& line = *Path()[Path().size() - 2];
  EXPECT_NEAR(line.end.x, 17.969f, 1e-4f);
  EXPECT_NEAR(line.end.y, 27.763f, 1e-4f);
}

}  // namespace

namespace {

// The kerf takes a part's outside contour outward and a hole's inward,
// whichever way the program runs them: a 20 x 1 mm strip run
// counter-clockwise beside a square is cut 1.5 mm larger all round, not
// dropped as a contour too narrow for the kerf; a hole run clockwise comes
// out smaller, and a hole smaller than the kerf is still left out with its
// warning.
TEST_F(CncProgramTest, OutsideContoursTakeTheKerfOutwardWhicheverWayTheyRun) {
  const std::string square = "G00 X0 Y0\nM3\nG01 X0 Y50\nG01 X50 Y50\nG01 X50 Y0\nG01 X0 Y0\nM5\n";
  const std::string holeClockwise = "G00 X10 Y10\nM3\nG01 X10 Y20\nG01 X20 Y20\nG01 X20 Y10\nG01 X10 Y10\nM5\n";
  const std::string tinyHole = "G00 X40 Y40\nM3\nG03 X40 Y40 I1 J0\nM5\n";
  const std::string stripCcw = "G00 X100 Y0\nM3\nG01 X120 Y0\nG01 X120 Y1\nG01 X100 Y1\nG01 X100 Y0\nM5\n";
  const std::string stripCw = "G00 X100 Y0\nM3\nG01 X100 Y1\nG01 X120 Y1\nG01 X120 Y0\nG01 X100 Y0\nM5\n";
  for (const std::string& strip : {stripCcw, stripCw}) {
    SCOPED_TRACE(strip);
    ASSERT_TRUE(program.SetKerf(1.5f, false));
    Load("G21 G90\n" + holeClockwise + tinyHole + square + strip + "M30\n");
    const PartTreeNode* stripPart = nullptr;
    const PartTreeNode* squarePart = nullptr;
    const PartTreeNode* holePart = nullptr;
    int tinyHoles = 0;
    for (PartTreeNode* node : program.processed.AllNodes()) {
      if (node->empty()) continue;
      const Rect& b = node->bounds;
      if (b.min.x > 90) stripPart = node;
      else if (b.max.x > 45) squarePart = node;
      else if (b.min.x > 5 && b.max.x < 25) holePart = node;
      else if (b.min.x > 35) ++tinyHoles;
    }
    ASSERT_NE(stripPart, nullptr) << "the strip is cut";
    EXPECT_NEAR(stripPart->bounds.min.x, 98.5f, 1e-3f);
    EXPECT_NEAR(stripPart->bounds.max.x, 121.5f, 1e-3f);
    EXPECT_NEAR(stripPart->bounds.min.y, -1.5f, 1e-3f);
    EXPECT_NEAR(stripPart->bounds.max.y, 2.5f, 1e-3f);
    ASSERT_NE(squarePart, nullptr);
    EXPECT_NEAR(squarePart->bounds.min.x, -1.5f, 1e-3f);
    ASSERT_NE(holePart, nullptr);
    EXPECT_NEAR(holePart->bounds.min.x, 11.5f, 1e-3f);
    EXPECT_NEAR(holePart->bounds.max.x, 18.5f, 1e-3f);
    EXPECT_EQ(tinyHoles, 0);
    ASSERT_EQ(program.LastKerfResult().warnings.size(), 1u);
    EXPECT_EQ(program.LastKerfResult().warnings[0].kind, KerfWarningKind::ContourVanished);
    EXPECT_NEAR(program.LastKerfResult().warnings[0].position.x, 41, 1e-3);
  }
}

}  // namespace
