// Draws a small program into a hidden window and reads the pixels back. Runs
// under a display (xvfb-run in CI); without one the test is skipped.
#include "render/ContourDrawing.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "support/CiSkip.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "GlWindow.h"
#include "parts/CncProgram.h"
#include "support/ProgramTestSupport.h"

namespace {

constexpr int kSize = 240;  // pixels; the view shows -10 .. 110 mm, 2 pixels per mm

// A 80 x 80 square part from (10, 10) with a round hole of radius 15 at (50, 50).
constexpr char kPlate[] =
    "G21 G90\n"
    "G00 X65 Y50\nM3\nG03 X65 Y50 I-15 J0\nM5\n"
    "G00 X10 Y10\nM3\nG01 X10 Y90\nG01 X90 Y90\nG01 X90 Y10\nG01 X10 Y10\nM5\n"
    "M30\n";

// Passes every request on to the real table and keeps the keys asked for.
struct RecordingStyles : DisplayStyleService {
  DisplayStyles table;
  std::vector<std::pair<int, int>> keys;
  void SetDisplayStyle(int kind, int style) override {
    keys.emplace_back(kind, style);
    table.SetDisplayStyle(kind, style);
  }
};

struct Rgb {
  int r, g, b;
};

class ContourDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window.Open(kSize, kSize)) {
      ZU_SKIP_OR_FAIL_UNDER_CI("no display for a GL context");
    }
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-10, 110, -10, 110, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(kPlate)));
    list.Regenerate(false);
  }
  // The pixel under the point (mm).
  Rgb At(float x, float y) {
    glFinish();
    std::array<unsigned char, 4> p{};
    glReadPixels(static_cast<int>((x + 10) * 2), static_cast<int>((y + 10) * 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                 p.data());
    return {p[0], p[1], p[2]};
  }

  GlWindow window;
  CncProgram program;
  ProgramDisplayList list{&program};
  RecordingStyles styles;
};

TEST_F(ContourDrawingTest, FilledPartLeavesItsHoleOpen) {
  ASSERT_EQ(list.Contours().size(), 3u);  // part, hole, cut path
  DrawFilledContours(list.Contours(), ContourMask(ContourProcessedPart), styles);
  ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Fill styles come from (kind, colour index): the part's, then the hole's.
  EXPECT_EQ(styles.keys, (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
  // The fill takes the colour set last: the hole's, (0.135, 0.25, 0.35).
  const Rgb plate = At(20, 50);
  EXPECT_NEAR(plate.r, 34, 2);
  EXPECT_NEAR(plate.g, 64, 2);
  EXPECT_NEAR(plate.b, 89, 2);
  const Rgb hole = At(50, 50);
  EXPECT_EQ(hole.r + hole.g + hole.b, 0);
  const Rgb outside = At(100, 100);
  EXPECT_EQ(outside.r + outside.g + outside.b, 0);
}

TEST_F(ContourDrawingTest, CutPathIsOutlinedInTheRapidStyleAndPartsStillToCutInTheMarker) {
  DrawContours(list.Contours(), ContourMask(ContourSourcePart) | ContourMask(ContourCutPath), styles);
  // Outlines take (kind, style of the first item): the cut path starts with a rapid move.
  EXPECT_EQ(styles.keys, (std::vector<std::pair<int, int>>{{3, 0}}));
  // The cut path starts with a rapid move: the whole path is white. Its
  // line along y = 90 crosses x = 30.
  bool white = false;
  for (int dy = -1; dy <= 1; ++dy) {
    const Rgb p = At(30, 90 + dy * 0.5f);
    white = white || (p.r > 200 && p.g > 200 && p.b > 200);
  }
  EXPECT_TRUE(white);
  EXPECT_EQ(At(30, 50).r, 0);  // inside the part nothing is drawn

  glClear(GL_COLOR_BUFFER_BIT);
  DrawEnabledContours(list.Contours(), {1, 0, 0, 1});
  bool red = false;
  for (int dy = -1; dy <= 1; ++dy) {
    const Rgb p = At(30, 90 + dy * 0.5f);
    red = red || (p.r > 200 && p.g < 50 && p.b < 50);
  }
  EXPECT_TRUE(red);
  // A part that has been cut is no longer marked.
  for (PartTreeNode& part : program.processed.children) {
    part.partEnabled.store(false);
  }
  glClear(GL_COLOR_BUFFER_BIT);
  DrawEnabledContours(list.Contours(), {1, 0, 0, 1});
  for (int dy = -1; dy <= 1; ++dy) {
    EXPECT_EQ(At(30, 90 + dy * 0.5f).r, 0);
  }
}

TEST_F(ContourDrawingTest, StyleMissingFromTheTableLeavesNoGlError) {
  // An open part starting with a torch-on point asks for (1, 3), which the
  // table lacks: it is drawn white and the line width stays as it was.
  DisplayStyles table;
  table.SetDisplayStyle(3, 0);
  table.SetDisplayStyle(1, 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 2.0f);
  std::array<GLfloat, 4> colour{};
  glGetFloatv(GL_CURRENT_COLOR, colour.data());
  EXPECT_EQ(colour, (std::array<GLfloat, 4>{1, 1, 1, 1}));
}

}  // namespace
