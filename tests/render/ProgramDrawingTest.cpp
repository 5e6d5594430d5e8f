// The program's drawing as vertex arrays, without GL: arcs become as many
// of the arc walk's chords as keep them within each level's tolerance, the
// levels are chosen by the pixel size, the contours are taken a stretch at a
// time and sorted into the batches the scene draws.
#include "render/ProgramDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "parts/ArcWalk.h"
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
  for (int level = 0; level < kDetailLevels; ++level) {
    ASSERT_EQ(drawing.blocks.size(), 1u);
    const std::vector<float>& v = drawing.blocks[0].vertices[level];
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
  EXPECT_LT(drawing.blocks[0].vertices[1].size(), drawing.blocks[0].vertices[0].size());
  EXPECT_EQ(drawing.blocks[0].vertices[0].size(), 2u * 32);  // 0.05 mm on a whole turn of r 5: every second step
}

// The moving level thins each contour to the drawing's tolerance: its
// first point and last are kept, every point kept lies beyond the tolerance
// from the one kept before it, and every point left out lies within it of
// that one, so the thinned contour stays within the tolerance of the
// coarse one; a closed contour all within the tolerance of its first point
// keeps no point. The other levels are as without it.
TEST(ProgramDrawing, TheMovingLevelThinsEachContourToTheTolerance) {
  ContourList list;
  // A strip of 1 mm steps along x that turns up at x = 10, with a point
  // repeated.
  list.AddContour(ContourCutPath, 0, nullptr);
  for (int i = 0; i < 10; ++i) {
    list.AddItem(GLine(GItemStyle::FeedLine, {float(i), 0, 0}, {float(i + 1), 0, 0}));
  }
  list.AddItem(GLine(GItemStyle::FeedLine, {10, 0, 0}, {10, 0, 0}));
  list.AddItem(GLine(GItemStyle::FeedLine, {10, 0, 0}, {10, 4, 0}));
  // A circle of radius 2 (4 across) and one of radius 10 (20 across).
  for (const float r : {2.0f, 10.0f}) {
    list.AddContour(ContourProcessedPart, kColourHole, nullptr);
    list.AddItem(GArc(GItemStyle::Arc, {50 + r, 50, 0}, {50 + r, 50, 0}, {50, 50, 0}, {0, 0, 1}));
    list.CloseLastContour();
  }
  struct Case {
    float tolerance;
    std::size_t strip;      // points of the strip at the moving level
    bool smallGone, largeGone;  // the circles have none
  };
  const Case cases[] = {
      {0.0f, 12, false, false},  // x = 0 to 10 and (10, 4): the repeated points once
      {2.5f, 5, false, false},   // x = 0, 3, 6, 9 and (10, 4)
      {5.0f, 3, true, false},    // x = 0, 6 and (10, 4)
      {30.0f, 2, true, true},    // the strip's ends
  };
  ProgramDrawing plain;
  plain.Start(list.size());
  ASSERT_TRUE(plain.Continue(list, std::chrono::steady_clock::time_point::max()));
  for (const Case& c : cases) {
    SCOPED_TRACE("tolerance " + std::to_string(c.tolerance));
    ProgramDrawing drawing;
    drawing.Start(list.size(), kDrawingBlockVertices, c.tolerance);
    ASSERT_TRUE(drawing.Continue(list, std::chrono::steady_clock::time_point::max()));
    ASSERT_EQ(drawing.blocks.size(), 1u);
    ASSERT_EQ(drawing.drawn.size(), 3u);
    for (int level = 0; level < kDetailLevels; ++level) {
      EXPECT_EQ(drawing.blocks[0].vertices[level], plain.blocks[0].vertices[level]);
    }
    EXPECT_EQ(drawing.drawn[0].count[kMovingLevel], c.strip);
    EXPECT_EQ(drawing.drawn[1].count[kMovingLevel] == 0, c.smallGone);
    EXPECT_EQ(drawing.drawn[2].count[kMovingLevel] == 0, c.largeGone);
    for (std::size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE("contour " + std::to_string(k));
      const ProgramDrawing::Drawn& d = drawing.drawn[k];
      if (d.count[kMovingLevel] == 0) {
        continue;
      }
      const auto point = [&](const ProgramDrawing& from, int level, std::size_t i) {
        const std::vector<float>& v = from.blocks[0].vertices[level];
        const std::size_t at = 2 * (from.drawn[k].first[level] + i);
        return std::array<float, 2>{v[at], v[at + 1]};
      };
      const std::size_t coarse = d.count[1];
      EXPECT_EQ(point(drawing, kMovingLevel, 0), point(drawing, 1, 0));
      EXPECT_EQ(point(drawing, kMovingLevel, d.count[kMovingLevel] - 1), point(drawing, 1, coarse - 1));
      // The coarse points in order: each kept one is the next thinned
      // point, each left out lies within the tolerance of the last kept.
      std::size_t kept = 0;
      std::array<float, 2> last = point(drawing, kMovingLevel, 0);
      for (std::size_t i = 0; i < coarse; ++i) {
        const std::array<float, 2> p = point(drawing, 1, i);
        if (kept < d.count[kMovingLevel] && p == point(drawing, kMovingLevel, kept)) {
          if (kept > 0 && kept + 1 < d.count[kMovingLevel]) {
            EXPECT_GT(std::hypot(p[0] - last[0], p[1] - last[1]), c.tolerance) << "point " << i;
          }
          last = p;
          ++kept;
        } else {
          EXPECT_LE(std::hypot(p[0] - last[0], p[1] - last[1]), c.tolerance) << "point " << i;
        }
      }
      EXPECT_EQ(kept, d.count[kMovingLevel]) << "a thinned point that is not a coarse one, or out of order";
    }
  }
}

// The plate of the scene's tests, many times over: a square part with a
// round hole, each after a rapid of the cut path.
std::string ManyPlatesText() {
  std::string text = "G21 G90\n";
  for (int p = 0; p < 200; ++p) {
    const int x = 10 + 100 * p;
    text += "G00 X" + std::to_string(x + 55) + " Y50\nM3\nG03 X" + std::to_string(x + 55) + " Y50 I-15 J0\nM5\n";
    text += "G00 X" + std::to_string(x) + " Y10\nM3\nG01 X" + std::to_string(x) + " Y90\nG01 X" +
            std::to_string(x + 80) + " Y90\nG01 X" + std::to_string(x + 80) + " Y10\nG01 X" + std::to_string(x) +
            " Y10\nM5\n";
  }
  return text + "M30\n";
}

// That program, read, and its display list.
struct ManyPlates {
  ManyPlates() {
    EXPECT_TRUE(program.SetDocument(program_test::ReadDocument(ManyPlatesText())));
    list.Regenerate(false);
  }
  CncProgram program;
  ProgramDisplayList list{&program};
};

// The drawing of the contours in blocks of the size, made at once or, with
// a deadline already past, a stretch of items a call, its moving level
// thinned to the tolerance.
ProgramDrawing Drawn(const ContourList& contours, std::size_t blockVertices, bool stretches,
                     float movingTolerance = 0) {
  ProgramDrawing drawing;
  drawing.Start(contours.size(), blockVertices, movingTolerance);
  const auto deadline =
      stretches ? std::chrono::steady_clock::time_point::min() : std::chrono::steady_clock::time_point::max();
  while (!drawing.Continue(contours, deadline)) {
  }
  return drawing;
}

// The plate many times: taken a stretch at a time it gives the same drawing
// as at once, and the batches hold every contour.
TEST(ProgramDrawing, AStretchAtATimeGivesTheSameDrawingAsAtOnce) {
  ManyPlates plates;
  const ContourList& contours = plates.list.Contours();

  ProgramDrawing whole;
  whole.Start(contours.size());
  ASSERT_TRUE(whole.Continue(contours, std::chrono::steady_clock::time_point::max()));
  ProgramDrawing stretches;
  stretches.Start(contours.size());
  int calls = 1;
  // A deadline already past: each call adds one stretch of items.
  while (!stretches.Continue(contours, std::chrono::steady_clock::time_point::min())) ++calls;
  EXPECT_GT(calls, 2);
  ASSERT_EQ(stretches.blocks.size(), whole.blocks.size());
  for (std::size_t b = 0; b < whole.blocks.size(); ++b) {
    EXPECT_EQ(stretches.blocks[b].vertices, whole.blocks[b].vertices);
  }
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
  plates.program.processed.children.front().partEnabled.store(false);
  whole.MakeEnabledBatches(contours, loops, strips);
  EXPECT_EQ(loops.firsts[0].size(), 398u);  // the part and its hole
  EXPECT_TRUE(strips.Empty());
}

// In blocks small enough that a block ends at every item or every few, the
// drawing is the one of a single block cut up: no block takes more than its
// size but for a closed contour that began in it (a loop and a fan stay
// whole), an open contour goes on in the next block from the vertex it
// ended on there (the cut path's arcs do not lose their first chord), every
// batch entry lies within its block, and a stretch at a time gives the same
// blocks as at once; also where the moving level is thinned (to less than
// the plates' holes, so that every contour keeps points).
TEST(ProgramDrawing, BlocksOfABoundedSizeCutOnlyOpenContoursAndKeepThemJoined) {
  ManyPlates plates;
  const ContourList& contours = plates.list.Contours();
  // The vertices of a piece at a level.
  const auto piece = [](const ProgramDrawing& d, const ProgramDrawing::Drawn& p, int level) {
    const std::vector<float>& v = d.blocks[p.block].vertices[level];
    const auto first = v.begin() + 2 * p.first[level];
    return std::vector<float>(first, first + 2 * p.count[level]);
  };

  struct Case {
    std::size_t size;
    float movingTolerance;
  };
  const Case cases[] = {{1, 0}, {7, 0}, {100, 0}, {1, 10}, {7, 10}, {100, 10}};
  for (const auto& [size, tolerance] : cases) {
    SCOPED_TRACE("block of " + std::to_string(size) + ", moving level to " + std::to_string(tolerance));
    const ProgramDrawing one = Drawn(contours, std::size_t{1} << 16, false, tolerance);
    ASSERT_EQ(one.blocks.size(), 1u);
    ASSERT_EQ(one.drawn.size(), contours.size());
    const ProgramDrawing cut = Drawn(contours, size, false, tolerance);
    EXPECT_GT(cut.blocks.size(), 10u);
    const std::size_t most = 2 * kArcWalkSteps;  // more than the vertices of one item
    for (std::size_t b = 0; b < cut.blocks.size(); ++b) {
      const std::size_t vertices = cut.blocks[b].vertices[0].size() / 2;
      if (vertices <= size + most) {
        continue;
      }
      // Only a closed contour that began below the size takes a block past it.
      const auto last = std::find_if(cut.drawn.rbegin(), cut.drawn.rend(),
                                     [b](const ProgramDrawing::Drawn& p) { return p.block == b; });
      ASSERT_NE(last, cut.drawn.rend());
      EXPECT_TRUE(last->closed) << "block " << b << " of " << vertices;
      EXPECT_LT(last->first[0], size) << "block " << b;
    }

    // Each contour's pieces joined again are its drawing in one block.
    std::size_t at = 0;
    for (std::size_t c = 0; c < one.drawn.size(); ++c) {
      const ProgramDrawing::Drawn& whole = one.drawn[c];
      for (int level = 0; level < kDrawingLevels; ++level) {
        std::vector<float> joined;
        for (std::size_t i = at; i < cut.drawn.size() && cut.drawn[i].source == whole.source; ++i) {
          const std::vector<float> v = piece(cut, cut.drawn[i], level);
          ASSERT_GE(v.size(), 2u);
          if (!joined.empty()) {
            // A piece after the first starts where the one before ended.
            EXPECT_EQ(v[0], joined[joined.size() - 2]) << "contour " << c;
            EXPECT_EQ(v[1], joined.back()) << "contour " << c;
            joined.insert(joined.end(), v.begin() + 2, v.end());
          } else {
            joined = v;
          }
        }
        EXPECT_EQ(joined, piece(one, whole, level)) << "contour " << c << " level " << level;
      }
      std::size_t pieces = 0;
      while (at < cut.drawn.size() && cut.drawn[at].source == whole.source) {
        ++at;
        ++pieces;
      }
      if (whole.closed) {
        EXPECT_EQ(pieces, 1u) << "contour " << c;
      }
    }
    EXPECT_EQ(at, cut.drawn.size());
    // The cut path (the last contour) is cut at the smallest sizes.
    EXPECT_GT(cut.drawn.size(), one.drawn.size());

    // Every batch entry is drawn from vertices of its own block.
    std::vector<const DrawBatch*> batches{&cut.fill};
    for (const auto* outlines : {&cut.partOutlines, &cut.otherOutlines}) {
      for (const DrawBatch& b : *outlines) batches.push_back(&b);
    }
    std::size_t entries = 0;
    for (const DrawBatch* b : batches) {
      uint32_t begin = 0;
      for (const DrawBatch::Run& run : b->runs) {
        EXPECT_LT(begin, run.end);
        for (int level = 0; level < kDrawingLevels; ++level) {
          const std::size_t held = cut.blocks[run.block].vertices[level].size() / 2;
          for (uint32_t e = begin; e < run.end; ++e) {
            EXPECT_LE(static_cast<std::size_t>(b->firsts[level][e] + b->counts[level][e]), held);
          }
        }
        begin = run.end;
      }
      EXPECT_EQ(begin, b->firsts[0].size());
      entries += begin;
    }
    EXPECT_EQ(entries, cut.drawn.size());

    const ProgramDrawing stretches = Drawn(contours, size, true, tolerance);
    ASSERT_EQ(stretches.blocks.size(), cut.blocks.size());
    for (std::size_t b = 0; b < cut.blocks.size(); ++b) {
      EXPECT_EQ(stretches.blocks[b].vertices, cut.blocks[b].vertices) << "block " << b;
    }
  }
}

}  // namespace
