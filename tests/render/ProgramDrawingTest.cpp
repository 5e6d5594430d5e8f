// The program's drawing as vertex arrays, without GL: arcs become as many
// of the arc walk's chords as keep them within each level's tolerance, the
// levels are chosen by the pixel size, the contours are taken a stretch at a
// time and sorted into the batches the scene draws.
#include "render/ProgramDrawing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "parts/CncProgram.h"
#include "parts/GItem.h"
#include "support/ProgramTestSupport.h"

namespace {

constexpr float kPi = 3.14159265f;

TEST(ArcChords, FewestChordsOfTheWalkWithinTheTolerance) {
  struct Case {
    float radius, sweep, tolerance;
    int chords;
  };
  const Case cases[] = {
      {0.0f, kPi, 0.02f, 1},          // a point
      {5.0f, kPi, 0.02f, 32},         // a hole's half, finer than the fine level
      {5.0f, kPi, 0.05f, 16},         // at the fine level
      {5.0f, kPi, 0.5f, 4},           // and at the coarse one
      {3.0f, kPi / 2, 0.02f, 8},      // a small corner
      {1000.0f, 2 * kPi, 0.02f, 64},  // never more than the walk has
      {1000.0f, 2 * kPi, 0.5f, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArcChords(c.radius, c.sweep, c.tolerance), c.chords) << c.radius << " " << c.sweep << " " << c.tolerance;
    // Whatever the count, the chords keep within the tolerance (or are all the walk's).
    const int n = ArcChords(c.radius, c.sweep, c.tolerance);
    const float deviation = c.radius * (1 - std::cos(c.sweep / (2.0f * n)));
    EXPECT_TRUE(deviation <= c.tolerance || n == 64) << c.radius;
  }
}

TEST(DrawingLevel, CoarseOnlyWhereItsToleranceIsHalfAPixelOrLess) {
  EXPECT_EQ(DrawingLevelForPixel(0.05f), 0);
  EXPECT_EQ(DrawingLevelForPixel(0.99f), 0);
  EXPECT_EQ(DrawingLevelForPixel(1.0f), 1);
  EXPECT_EQ(DrawingLevelForPixel(10.0f), 1);
}

// A circle of radius 5 about (50, 50): every chord of both levels stays
// within its tolerance of the circle, and both end on the arc's end.
TEST(ProgramDrawing, ArcChordsStayWithinEachLevelsTolerance) {
  ContourList list;
  list.AddContour(ContourProcessedPart, kColourHole, nullptr);
  list.AddItem(GArc(GItemStyle::Arc, {55, 50, 0}, {55, 50, 0}, {50, 50, 0}, {0, 0, 1}));
  list.CloseLastContour();
  ProgramDrawing drawing;
  drawing.Start(list.size());
  ASSERT_TRUE(drawing.Continue(list, std::chrono::steady_clock::time_point::max()));
  ASSERT_EQ(drawing.drawn.size(), 1u);
  ASSERT_EQ(drawing.fill.firsts[0].size(), 1u);
  for (int level = 0; level < kDrawingLevels; ++level) {
    const std::vector<float>& v = drawing.vertices[level];
    ASSERT_GE(v.size(), 8u);
    EXPECT_FLOAT_EQ(v[v.size() - 2], 55.0f);
    EXPECT_FLOAT_EQ(v[v.size() - 1], 50.0f);
    float px = 55.0f, py = 50.0f;  // the arc's start
    for (std::size_t i = 0; i < v.size(); i += 2) {
      const float mx = (px + v[i]) / 2 - 50, my = (py + v[i + 1]) / 2 - 50;
      // The walk's points are cut to 0.001 mm.
      EXPECT_LE(5.0f - std::hypot(mx, my), kDrawingLevelTolerance[level] + 0.002f) << "level " << level;
      px = v[i];
      py = v[i + 1];
    }
  }
  EXPECT_LT(drawing.vertices[1].size(), drawing.vertices[0].size());
  EXPECT_EQ(drawing.vertices[0].size(), 2u * 32);  // 0.05 mm on a whole turn of r 5: every second step
}

// The plate of the scene's tests, many times: taken a stretch at a time it
// gives the same drawing as at once, and the batches hold every contour.
TEST(ProgramDrawing, AStretchAtATimeGivesTheSameDrawingAsAtOnce) {
  std::string text = "G21 G90\n";
  for (int p = 0; p < 200; ++p) {
    const int x = 10 + 100 * p;
    text += "G00 X" + std::to_string(x + 55) + " Y50\nM3\nG03 X" + std::to_string(x + 55) + " Y50 I-15 J0\nM5\n";
    text += "G00 X" + std::to_string(x) + " Y10\nM3\nG01 X" + std::to_string(x) + " Y90\nG01 X" +
            std::to_string(x + 80) + " Y90\nG01 X" + std::to_string(x + 80) + " Y10\nG01 X" + std::to_string(x) +
            " Y10\nM5\n";
  }
  text += "M30\n";
  CncProgram program;
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(text)));
  ProgramDisplayList list(&program);
  list.Regenerate(false);
  const ContourList& contours = list.Contours();

  ProgramDrawing whole;
  whole.Start(contours.size());
  ASSERT_TRUE(whole.Continue(contours, std::chrono::steady_clock::time_point::max()));
  ProgramDrawing stretches;
  stretches.Start(contours.size());
  int calls = 1;
  // A deadline already past: each call adds one stretch of items.
  while (!stretches.Continue(contours, std::chrono::steady_clock::time_point::min())) ++calls;
  EXPECT_GT(calls, 2);
  EXPECT_EQ(stretches.vertices, whole.vertices);
  EXPECT_EQ(stretches.fill.counts, whole.fill.counts);
  // Four hundred closed parts filled; the cut path outlined in its own batch.
  EXPECT_EQ(whole.fill.firsts[0].size(), 400u);
  std::size_t others = 0;
  for (const DrawBatch& b : whole.otherOutlines) others += b.firsts[0].size();
  EXPECT_EQ(others, 1u);
  // The fill takes the style set last: the last part's colour (the holes come after their outer).
  EXPECT_EQ(whole.fillStyle, contours[contours.size() - 2].colour);

  // Parts cut are left out of the outlines of the parts still to cut.
  DrawBatch loops, strips;
  whole.MakeEnabledBatches(contours, loops, strips);
  EXPECT_EQ(loops.firsts[0].size(), 400u);
  program.processed.children.front().partEnabled.store(false);
  whole.MakeEnabledBatches(contours, loops, strips);
  EXPECT_EQ(loops.firsts[0].size(), 398u);  // the part and its hole
  EXPECT_TRUE(strips.Empty());
}

}  // namespace
