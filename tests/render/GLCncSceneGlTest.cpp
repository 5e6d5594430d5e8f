// Draws the table scene of a small program into a hidden window through the
// view's camera and reads the pixels back. Runs under a display (xvfb-run in
// CI); without one the tests are skipped. With ZU_RENDER_SCREENSHOT_DIR set,
// the frames are also written there as PNG files to look at.
#include "render/GLCncScene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "GlWindow.h"
#include "support/CiSkip.h"
#include "parts/CncProgram.h"
#include "support/ProgramTestSupport.h"
#include "render/Camera.h"
#include "render/CameraOrbitControl.h"

namespace {

constexpr int kSize = 400;  // window pixels

// A 80 x 80 square part from (10, 10) with a round hole of radius 15 at (50, 50).
constexpr char kPlate[] =
    "G21 G90\n"
    "G00 X65 Y50\nM3\nG03 X65 Y50 I-15 J0\nM5\n"
    "G00 X10 Y10\nM3\nG01 X10 Y90\nG01 X90 Y90\nG01 X90 Y10\nG01 X10 Y10\nM5\n"
    "M30\n";

struct Rgb {
  int r, g, b;
  bool Near(const Rgb& o, int tol) const {
    return std::abs(r - o.r) <= tol && std::abs(g - o.g) <= tol && std::abs(b - o.b) <= tol;
  }
};

// The presenter and the view as the scene sees them, with settable answers.
class FakeSources : public ScenePresenter, public SceneView {
 public:
  explicit FakeSources(CncProgram* program) : list(program), program(program) {}
  const ContourList& GetContours() override { return loaded ? list.Contours() : empty; }
  Position GetToolPosition() override { return tool; }
  int32_t GetMotionState() override { return motionState; }
  bool IsTorchOn() override { return torchOn; }
  bool FindNearestPoint(const Point& point, Point& result, float radius) override {
    ++nearestQueries;
    return loaded && program->Pickable()->PickNearestPoint(point, result, radius > 0 ? radius : 5.0f);
  }
  int32_t GetStopPositionState() override { return stopState; }
  Position GetStopPosition() override { return stop; }
  float PixelSize() override { return pixelSize; }

  ProgramDisplayList list;
  CncProgram* program;
  ContourList empty;
  bool loaded = true;
  Position tool{150, 150, 7, 0, 0, 0};
  int32_t motionState = 5;  // executing: no nearest-point circle
  bool torchOn = false;
  int32_t stopState = 0;
  Position stop;
  float pixelSize = 1;
  int nearestQueries = 0;
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!window.Open(kSize, kSize)) {
      ZU_SKIP_OR_FAIL_UNDER_CI("no display for a GL context");
    }
    ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(kPlate)));
    sources.list.Regenerate(false);
    scene.presenter = &sources;
    scene.ownerView = &sources;
    // The view frames the table area around the plate.
    ZoomToFit(camera, Box3({0, 0, 0}, {200, 200, 0}), 1.0f);
    orbit.SetCamera(&camera);
  }
  // One frame as the view draws it.
  void Frame() {
    sources.pixelSize = WorldLengthOfPixel(camera, kSize, kSize);
    glViewport(0, 0, kSize, kSize);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    LoadCameraMatrices(camera);
    scene.Draw();
    glFinish();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The pixel at a world point, moved by (dx, dy) screen pixels (y up).
  Rgb At(float x, float y, float dx = 0, float dy = 0) {
    const Point s = camera.WorldToScreen({x, y, 0}, kSize, kSize);
    unsigned char p[4] = {};
    glReadPixels(static_cast<int>(s.x + dx), static_cast<int>(kSize - s.y + dy), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                 p);
    return {p[0], p[1], p[2]};
  }
  // Whether a pixel within one of the spot has the colour.
  bool Around(float x, float y, float dx, float dy, const Rgb& colour, int tol = 12) {
    for (int i = -1; i <= 1; ++i) {
      for (int j = -1; j <= 1; ++j) {
        if (At(x, y, dx + i, dy + j).Near(colour, tol)) {
          return true;
        }
      }
    }
    return false;
  }
  void Screenshot(const std::string& name) {
    const char* dir = std::getenv("ZU_RENDER_SCREENSHOT_DIR");
    if (dir == nullptr) {
      return;
    }
    std::vector<unsigned char> rgb(kSize * kSize * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    stbi_flip_vertically_on_write(1);  // GL rows run bottom up
    stbi_write_png((std::string(dir) + "/" + name + ".png").c_str(), kSize, kSize, 3, rgb.data(), kSize * 3);
    stbi_flip_vertically_on_write(0);
  }

  GlWindow window;
  CncProgram program;
  FakeSources sources{&program};
  CameraPersp camera;
  CameraOrbitControl orbit;
  GLCncScene scene;
};

const Rgb kBlack{0, 0, 0};
const Rgb kHoleFill{34, 64, 89};     // the fill takes the style set last: the hole's
const Rgb kMarker{230, 115, 0};      // orange at alpha 0.9 over black
const Rgb kWhite{255, 255, 255};

TEST_F(SceneTest, FullRebuildFillsThePartAndKeepsItsHoleOpen) {
  EXPECT_EQ(scene.RequestRebuild(0), 1);
  Frame();
  Screenshot("scene_plate");
  EXPECT_TRUE(scene.HasProgramDrawing());
  EXPECT_FALSE(scene.IsBuildingDrawing());
  EXPECT_EQ(scene.PendingRebuild(), 0);
  EXPECT_TRUE(At(20, 50).Near(kHoleFill, 3));
  EXPECT_TRUE(At(50, 50).Near(kBlack, 0));
  EXPECT_TRUE(At(150, 50).Near(kBlack, 0));
  // The part still to cut is outlined in white.
  EXPECT_TRUE(Around(50, 90, 0, 0, kWhite, 40));
  // The drawing is replayed on the next frames without a rebuild.
  Frame();
  EXPECT_TRUE(At(20, 50).Near(kHoleFill, 3));
}

TEST_F(SceneTest, OutlineRebuildKeepsTheFillAndListsThePartsToCutAgain) {
  scene.RequestRebuild(0);
  Frame();
  const std::size_t bytes = scene.DrawingBytes();
  // A cut profile: no longer outlined in white once the outline list is rebuilt.
  for (PartTreeNode& part : program.processed.children) {
    part.partEnabled.store(false);
  }
  Frame();
  EXPECT_TRUE(Around(50, 90, 0, 0, kWhite, 40));  // not rebuilt yet
  EXPECT_EQ(scene.RequestRebuild(1), 2);
  Frame();
  EXPECT_TRUE(scene.HasProgramDrawing());
  EXPECT_LE(scene.DrawingBytes(), bytes);
  EXPECT_FALSE(Around(50, 90, 0, 0, kWhite, 40));
  EXPECT_TRUE(At(20, 50).Near(kHoleFill, 3));
}

TEST_F(SceneTest, OutlineRequestBeforeAnyFullRebuildDrawsNothingOfTheProgram) {
  scene.RequestRebuild(1);
  Frame();
  EXPECT_FALSE(scene.HasProgramDrawing());
  EXPECT_TRUE(At(20, 50).Near(kBlack, 0));
  EXPECT_FALSE(Around(50, 90, 0, 0, kWhite, 40));
}

TEST_F(SceneTest, EmptyProgramMakesAnEmptyDrawingAndShowsTheMarkersOnly) {
  sources.loaded = false;
  scene.RequestRebuild(0);
  Frame();
  EXPECT_TRUE(scene.HasProgramDrawing());
  EXPECT_TRUE(At(20, 50).Near(kBlack, 0));
  EXPECT_TRUE(Around(150, 150, 30, 0, kMarker, 12));
}

// 300 squares of 2 with a hole of radius 0.5, right of the plate, and then
// the plate: more than a frame makes with no time for the making.
std::string SquaresThenPlate() {
  std::string text = "G21 G90\n";
  for (int p = 0; p < 300; ++p) {
    const float x = 110 + 3.0f * (p % 25), y = 10 + 3.0f * (p / 25);
    text += "G00 X" + std::to_string(x + 1.5f) + " Y" + std::to_string(y + 1) + "\nM3\nG03 X" +
            std::to_string(x + 1.5f) + " Y" + std::to_string(y + 1) + " I-0.5 J0\nM5\n";
    text += "G00 X" + std::to_string(x) + " Y" + std::to_string(y) + "\nM3\nG01 X" + std::to_string(x) + " Y" +
            std::to_string(y + 2) + "\nG01 X" + std::to_string(x + 2) + " Y" + std::to_string(y + 2) + "\nG01 X" +
            std::to_string(x + 2) + " Y" + std::to_string(y) + "\nG01 X" + std::to_string(x) + " Y" +
            std::to_string(y) + "\nM5\n";
  }
  return text + std::string(kPlate).substr(8);  // the plate after them, less its first line
}

// A program too large for one frame's time is drawn a stretch per frame:
// nothing of it shows until the whole is made, and then all of it does.
TEST_F(SceneTest, ALargeProgramIsMadeAStretchPerFrameAndShownWhenWhole) {
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(SquaresThenPlate())));
  sources.list.Regenerate(false);
  scene.buildSlice = std::chrono::milliseconds(0);
  scene.RequestRebuild(0);
  Frame();
  EXPECT_TRUE(scene.IsBuildingDrawing());
  EXPECT_FALSE(scene.HasProgramDrawing());
  EXPECT_TRUE(At(20, 50).Near(kBlack, 0));
  int frames = 1;
  while (!scene.HasProgramDrawing() && frames < 1000) {
    Frame();
    ++frames;
  }
  EXPECT_GT(frames, 2);
  ASSERT_TRUE(scene.HasProgramDrawing());
  Screenshot("scene_stretches");
  EXPECT_TRUE(At(20, 50).Near(kHoleFill, 3));
  EXPECT_TRUE(At(50, 50).Near(kBlack, 0));
  EXPECT_FALSE(At(110.5f, 10.5f).Near(kBlack, 20));  // a small square, filled

  // A new program while one is made starts the drawing over.
  scene.RequestRebuild(0);
  Frame();
  EXPECT_TRUE(scene.IsBuildingDrawing());
  EXPECT_TRUE(At(20, 50).Near(kBlack, 0));
}

// The frame that finishes a drawing made over several frames has spent its
// time on the making and draws nothing of the program; the next one draws
// all of it, with whatever came in between served: the parts cut, or a new
// program loaded.
TEST_F(SceneTest, ADrawingMadeOverSeveralFramesIsFirstDrawnInTheFrameAfterItsEnd) {
  struct Between {
    const char* name;
    bool cut;       // every part cut, and the parts to cut asked for again
    bool replaced;  // the plate alone loaded instead
  };
  const Between cases[] = {
      {"nothing", false, false},
      {"the parts cut", true, false},
      {"another program", false, true},
  };
  scene.buildSlice = std::chrono::milliseconds(0);
  for (const Between& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(SquaresThenPlate())));
    sources.list.Regenerate(false);
    scene.RequestRebuild(0);
    int frames = 0;
    do {
      Frame();
      ++frames;
    } while (scene.IsBuildingDrawing() && frames < 1000);
    ASSERT_GT(frames, 1);
    ASSERT_FALSE(scene.IsBuildingDrawing());
    EXPECT_FALSE(scene.HasProgramDrawing());
    EXPECT_TRUE(At(20, 50).Near(kBlack, 0)) << "drawn in the frame that finished the making";
    EXPECT_TRUE(At(110.5f, 10.5f).Near(kBlack, 0));

    if (c.cut) {
      for (PartTreeNode& part : program.processed.children) {
        part.partEnabled.store(false);
      }
      scene.RequestRebuild(1);
    }
    if (c.replaced) {
      ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(kPlate)));
      sources.list.Regenerate(false);
      scene.RequestRebuild(0);
    }
    Frame();
    ASSERT_TRUE(scene.HasProgramDrawing());
    Screenshot(std::string("scene_first_drawn_") + (c.cut ? "cut" : c.replaced ? "replaced" : "whole"));
    EXPECT_TRUE(At(20, 50).Near(kHoleFill, 3));
    EXPECT_TRUE(At(50, 50).Near(kBlack, 0));
    EXPECT_NE(At(110.5f, 10.5f).Near(kBlack, 20), !c.replaced) << "a small square";
    EXPECT_NE(Around(50, 90, 0, 0, kWhite, 40), c.cut) << "the plate's outline as a part to cut";
  }
}

// A list that changes while its drawing is made, before the rebuild that
// follows it is asked for, starts the drawing over: none of the buffers
// already made of the old list is drawn as the new one's.
TEST_F(SceneTest, AListChangedWhileItsDrawingIsMadeIsDrawnAnew) {
  std::string squares = "G21 G90\n";
  for (int p = 0; p < 150; ++p) {
    // Squares of 2 below the tool, right of the plate: more items than a
    // frame takes.
    const float x = 110 + 3.0f * (p % 15), y = 10 + 3.0f * static_cast<float>(p / 15);
    squares += "G00 X" + std::to_string(x) + " Y" + std::to_string(y) + "\nM3\nG01 X" + std::to_string(x) + " Y" +
               std::to_string(y + 2) + "\nG01 X" + std::to_string(x + 2) + " Y" + std::to_string(y + 2) +
               "\nG01 X" + std::to_string(x + 2) + " Y" + std::to_string(y) + "\nG01 X" + std::to_string(x) +
               " Y" + std::to_string(y) + "\nM5\n";
  }
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(squares + "M30\n")));
  sources.list.Regenerate(false);
  scene.blockVertices = 8;
  scene.buildSlice = std::chrono::milliseconds(0);
  scene.RequestRebuild(0);
  Frame();
  ASSERT_TRUE(scene.IsBuildingDrawing());
  ASSERT_GT(scene.DrawingBytes(), 0u);

  // The plate instead, its rebuild not asked for yet.
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(kPlate)));
  sources.list.Regenerate(false);
  for (int frames = 0; frames < 1000 && !scene.HasProgramDrawing(); ++frames) {
    Frame();
  }
  ASSERT_TRUE(scene.HasProgramDrawing());
  Screenshot("scene_changed_list");
  EXPECT_TRUE(At(20, 50).Near(kHoleFill, 3));
  EXPECT_TRUE(At(50, 50).Near(kBlack, 0));
  EXPECT_TRUE(Around(50, 90, 0, 0, kWhite, 40));
  EXPECT_TRUE(At(111, 11).Near(kBlack, 0)) << "a square of the old list is drawn";
}

// The drawing held in GL buffers of a few vertices each, down to one item
// a buffer, shows what it shows in one buffer: the part filled with its
// hole open and outlined, and an open cut of lines and flat arcs unbroken
// where it goes on in the next buffer. An arc's first chord starts at the
// vertex the piece before ended on, so it is the chord a join would lose.
TEST_F(SceneTest, ADrawingInManySmallBuffersShowsWhatOneShows) {
  // Two level lines, each followed by a flat arc of radius 100 clockwise
  // over 20 degrees from its top, in the open right of the plate.
  constexpr float kSweep = 20 * 3.14159265f / 180;
  const float dx = 100 * std::sin(kSweep), dy = 100 * (1 - std::cos(kSweep));
  const float starts[2][2] = {{120, 120}, {160, 120 - dy}};
  std::string cut = "G00 X110 Y120\nM3\n";
  for (const auto& s : starts) {
    cut += "G01 X" + std::to_string(s[0]) + " Y" + std::to_string(s[1]) + "\n";
    cut += "G02 X" + std::to_string(s[0] + dx) + " Y" + std::to_string(s[1] - dy) + " I0 J-100\n";
  }
  cut += "M5\n";
  const std::string plate(kPlate);
  const std::string text = plate.substr(0, plate.size() - 4) + cut + "M30\n";
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(text)));
  sources.list.Regenerate(false);
  ZoomToFit(camera, Box3({0, 0, 0}, {200, 200, 0}), 1.0f);
  const int level = DrawingLevelForPixel(WorldLengthOfPixel(camera, kSize, kSize));
  const int chords = ArcChords(100, kSweep, kDrawingLevelTolerance[level]);

  for (const std::size_t vertices : {kDrawingBlockVertices, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE("buffers of " + std::to_string(vertices) + " vertices");
    scene.blockVertices = vertices;
    scene.RequestRebuild(0);
    Frame();
    ASSERT_TRUE(scene.HasProgramDrawing());
    Screenshot("scene_blocks_" + std::to_string(vertices));
    EXPECT_TRUE(At(20, 50).Near(kHoleFill, 3));
    EXPECT_TRUE(At(50, 50).Near(kBlack, 0));
    EXPECT_TRUE(Around(50, 90, 0, 0, kWhite, 40));
    for (const auto& s : starts) {
      // The middle of the arc's first chord, and of the line before it.
      const float a = kSweep / static_cast<float>(chords);
      const float x = s[0] + 50 * std::sin(a), y = s[1] - 100 + 50 * (1 + std::cos(a));
      EXPECT_TRUE(Around(x, y, 0, 0, kWhite, 40)) << "the arc from " << s[0] << ", " << s[1];
      EXPECT_TRUE(Around(s[0] - 3, s[1], 0, 0, kWhite, 40)) << "the line to " << s[0] << ", " << s[1];
    }
  }
}

// A close view draws only the buffers whose vertices may show, and every
// one that reaches into it: with a buffer a contour, the view of the
// plate's right edge, looked at from above and then tilted, still shows the
// part's fill and outline, whose box reaches far out of the view on three
// sides, while the hole's buffer lies outside it.
TEST_F(SceneTest, ACloseViewShowsEveryBufferThatReachesIntoIt) {
  scene.blockVertices = 1;
  ZoomToFit(camera, Box3({82, 42, 0}, {98, 58, 0}), 1.0f);
  for (const float tilt : {0.0f, 150.0f}) {
    SCOPED_TRACE("tilted by " + std::to_string(tilt));
    orbit.MouseDown({200, 200});
    orbit.MouseDrag({200, 200}, false, true, false);  // the middle button tumbles
    orbit.MouseDrag({200, 200 + tilt}, false, true, false);
    orbit.MouseUp({200, 200 + tilt});
    scene.RequestRebuild(0);
    Frame();
    ASSERT_TRUE(scene.HasProgramDrawing());
    Screenshot("scene_close_" + std::to_string(static_cast<int>(tilt)));
    EXPECT_TRUE(At(85, 50).Near(kHoleFill, 3));
    EXPECT_TRUE(At(85, 43).Near(kHoleFill, 3));
    EXPECT_TRUE(Around(90, 50, 0, 0, kWhite, 40));
    EXPECT_TRUE(At(95, 50).Near(kBlack, 0));
  }
}

// The pixels of the whole frame, RGBA.
std::vector<unsigned char> FramePixels() {
  std::vector<unsigned char> rgba(kSize * kSize * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  return rgba;
}

// Whether two frames show the same: no pixel more than a unit of rounding
// apart. The GL may round an edge's blend differently in a framebuffer of
// its own and in the window (Mesa draws the window upside down), by one in
// a few pixels.
bool SamePicture(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
  if (a.size() != b.size()) {
    return false;
  }
  std::size_t rounded = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(a[i] - b[i]);
    if (d > 1) {
      return false;
    }
    rounded += d;
  }
  return rounded * 1000 < a.size();
}

// A large drawing is kept as a picture: a frame whose view, program and
// parts to cut are the frame before's copies it and gives none of the
// contours to the GL, a part cut draws the picture again only around the
// part, and every frame shows what drawing the contours shows (the tool's
// cross as it is drawn over the parts), also the first after parts are cut
// and after the view moved. Every frame of a whole nest of a million lines
// drew all its contours again, most of a second on the software renderer,
// and a press waited for it.
TEST_F(SceneTest, AStillViewOfALargeDrawingGivesItsContoursOnceAndShowsWhatTheyDraw) {
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(SquaresThenPlate())));
  sources.list.Regenerate(false);
  sources.tool = {112, 12, 0, 0, 0, 0};  // the cross over the small squares
  scene.buildSlice = std::chrono::hours(1);  // made and shown in one frame, however busy the machine
  scene.blockVertices = 64;                  // buffers of a few parts each
  scene.RequestRebuild(0);
  Frame();
  ASSERT_TRUE(scene.HasProgramDrawing());
  ASSERT_TRUE(glGenQueries != nullptr);
  GLuint query = 0;
  glGenQueries(1, &query);
  // Primitives given to the GL in one frame, and its pixels; kept or drawn
  // straight into the window.
  const auto frame = [&](bool keep, std::vector<unsigned char>& pixels) {
    scene.layerVertices = keep ? 0 : std::numeric_limits<std::size_t>::max();
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    Frame();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint primitives = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    pixels = FramePixels();
    return primitives;
  };
  std::vector<unsigned char> kept, drawn;
  const GLuint whole = frame(false, drawn);
  enum class Cut { None, OnePart, All };
  struct Step {
    const char* name;
    Cut cut;     // the parts cut, the parts to cut asked for again
    bool moved;  // the view framed on the small squares
    int share;   // at most this share of the primitives of a whole drawing; 0 any
  };
  const Step steps[] = {
      {"the first kept", Cut::None, false, 1},   {"the view still", Cut::None, false, 20},
      {"one small part cut", Cut::OnePart, false, 4}, {"still again", Cut::None, false, 20},
      {"every part cut", Cut::All, false, 1},     {"the view moved", Cut::None, true, 0},
      {"still at last", Cut::None, false, 20},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    for (PartTreeNode& part : program.processed.children) {
      if (step.cut == Cut::All || (step.cut == Cut::OnePart && &part == &program.processed.children.front())) {
        part.partEnabled.store(false);
      }
    }
    if (step.cut != Cut::None) {
      scene.RequestRebuild(1);
    }
    if (step.moved) {
      ZoomToFit(camera, Box3({105, 5, 0}, {190, 50, 0}), 1.0f);
    }
    // Besides what it draws, a kept frame shows its picture as one rectangle.
    const GLuint primitives = frame(true, kept) - 1;
    Screenshot(std::string("scene_kept_") + std::to_string(&step - steps));
    EXPECT_LE(primitives * static_cast<GLuint>(step.share), whole) << "too much given to the GL again";
    // The same frame with every contour drawn into the window.
    (void)frame(false, drawn);
    EXPECT_TRUE(SamePicture(kept, drawn)) << "the kept picture differs from the drawing";
  }
  glDeleteQueries(1, &query);
}

// A nest of round parts, 20 by 20 at a pitch of 100 mm, each of radius 20
// with four holes of radius 3 cut first: in the view of the whole nest a
// part is a few pixels across and a hole less than one.
std::string RoundPartsNest() {
  std::string text = "G21 G90\n";
  const auto circle = [&text](float cx, float cy, float r) {
    const std::string x = std::to_string(cx + r), y = std::to_string(cy);
    text += "G00 X" + x + " Y" + y + "\nM3\nG03 X" + x + " Y" + y + " I" + std::to_string(-r) + " J0\nM5\n";
  };
  for (int p = 0; p < 400; ++p) {
    const float cx = 50 + 100.0f * static_cast<float>(p % 20), cy = 50 + 100.0f * static_cast<float>(p / 20);
    for (const auto& [dx, dy] : {std::pair{10, 0}, {0, 10}, {-10, 0}, {0, -10}}) {
      circle(cx + static_cast<float>(dx), cy + static_cast<float>(dy), 3);
    }
    circle(cx, cy, 20);
  }
  return text + "M30\n";
}

// While the view moves over a large drawing, a frame gives the GL the
// drawing's moving level: a fraction of the primitives of the exact one,
// the parts still to cut outlined in their colour and a part cut not. Once
// the view has rested for the scene's rest time, the frame draws the exact
// drawing again. A drawing of fewer vertices than the budget is drawn exact
// also while the view moves. Every frame after the view moved over a whole
// nest of a million lines drew every contour exact, seconds on the software
// renderer.
TEST_F(SceneTest, AMovingViewOfALargeDrawingDrawsItThinnedAndTheRestedViewExact) {
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(RoundPartsNest())));
  sources.list.Regenerate(false);
  sources.tool = {-1000, -1000, 0, 0, 0, 0};  // the cross off the nest
  const Box3 whole = sources.list.Contours().bounds;
  ZoomToFit(camera, whole, 1.0f);
  const CameraPersp still = camera;
  CameraPersp panned;
  ZoomToFit(panned, Box3(whole.min + Vector3(30, 20, 0), whole.max + Vector3(30, 20, 0)), 1.0f);
  scene.buildSlice = std::chrono::hours(1);  // made and shown in one frame, however busy the machine
  // Buffers of a few parts each: some begin with a hole, which the moving
  // level leaves without vertices.
  scene.blockVertices = 200;
  // Every frame draws into the window: no picture kept to copy.
  scene.layerVertices = std::numeric_limits<std::size_t>::max();
  scene.restTime = std::chrono::milliseconds(0);
  scene.RequestRebuild(0);
  Frame();
  ASSERT_TRUE(scene.HasProgramDrawing());
  // The first part cut.
  program.processed.children.front().partEnabled.store(false);
  scene.RequestRebuild(1);
  ASSERT_TRUE(glGenQueries != nullptr);
  GLuint query = 0;
  glGenQueries(1, &query);
  const auto frame = [&]() {
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    Frame();
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint primitives = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    return primitives;
  };
  // The parts whose pixels show no white, as the parts still to cut are
  // outlined, by their index.
  const auto uncut = [&]() {
    const std::vector<unsigned char> rgba = FramePixels();
    std::vector<int> parts;
    for (int p = 0; p < 400; ++p) {
      const float cx = 50 + 100.0f * static_cast<float>(p % 20), cy = 50 + 100.0f * static_cast<float>(p / 20);
      const Point low = camera.WorldToScreen({cx - 25, cy - 25, 0}, kSize, kSize);
      const Point high = camera.WorldToScreen({cx + 25, cy + 25, 0}, kSize, kSize);
      bool white = false;
      for (int x = static_cast<int>(low.x); x <= static_cast<int>(high.x); ++x) {
        for (int y = static_cast<int>(high.y); y <= static_cast<int>(low.y); ++y) {
          const unsigned char* q = &rgba[4 * static_cast<std::size_t>((kSize - y) * kSize + x)];
          white = white || Rgb{q[0], q[1], q[2]}.Near(kWhite, 40);
        }
      }
      if (!white) {
        parts.push_back(p);
      }
    }
    return parts;
  };
  const std::vector<int> justTheFirst{0};
  // The exact drawing of the still view: a frame whose view is the one
  // before's, rested for the rest time of 0.
  Frame();
  const GLuint exact = frame();
  const std::vector<unsigned char> exactPixels = FramePixels();
  EXPECT_EQ(uncut(), justTheFirst);

  struct Step {
    const char* name;
    const CameraPersp* view;
    std::chrono::milliseconds restTime;
    std::size_t budget;  // movingVertices
    bool thinned;
  };
  constexpr auto kLong = std::chrono::hours(1);
  const Step steps[] = {
      {"panned", &panned, kLong, 0, true},
      {"still for less than the rest time", &panned, kLong, 0, true},
      {"back to the view before", &still, kLong, 0, true},
      {"rested", &still, std::chrono::milliseconds(0), 0, false},
      {"panned, a drawing under the budget", &panned, kLong, std::size_t{1} << 30, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    camera = *step.view;
    scene.restTime = step.restTime;
    scene.movingVertices = step.budget;
    const GLuint primitives = frame();
    Screenshot(std::string("scene_moving_") + std::to_string(&step - steps));
    if (step.thinned) {
      EXPECT_GT(primitives, 0u);
      EXPECT_LE(primitives * 4, exact) << "the exact drawing given to the GL while the view moves";
    } else {
      // The whole nest is in both views.
      EXPECT_EQ(primitives, exact);
    }
    EXPECT_EQ(uncut(), justTheFirst) << "the parts that do not show as still to cut";
    if (!step.thinned && step.view == &still) {
      EXPECT_TRUE(SamePicture(FramePixels(), exactPixels)) << "the rested view differs from the exact drawing";
    }
  }
  glDeleteQueries(1, &query);
}

// Every closed part is filled as one area under the odd rule: where two
// parts overlap, the area is covered twice and stays open.
TEST_F(SceneTest, WhereTwoPartsOverlapTheAreaStaysOpen) {
  const std::string text = std::string(kPlate).substr(0, std::string(kPlate).size() - 4) +
                           "G00 X80 Y40\nM3\nG01 X80 Y60\nG01 X120 Y60\nG01 X120 Y40\nG01 X80 Y40\nM5\nM30\n";
  ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(text)));
  sources.list.Regenerate(false);
  scene.RequestRebuild(0);
  Frame();
  Screenshot("scene_overlap");
  EXPECT_FALSE(At(20, 50).Near(kBlack, 20));
  EXPECT_TRUE(At(110, 50).Near(At(20, 50), 3)) << "the second part is not filled";
  EXPECT_TRUE(At(85, 45).Near(kBlack, 0)) << "the overlap is filled";
  EXPECT_TRUE(At(50, 50).Near(kBlack, 0));
  EXPECT_TRUE(At(150, 50).Near(kBlack, 0));
}

TEST_F(SceneTest, ToolCrossKeepsItsPixelSizeAtEveryZoom) {
  for (const float wheel : {0.0f, -3.0f, 4.0f}) {
    SCOPED_TRACE(wheel);
    orbit.MouseWheel(wheel);
    Frame();
    const Position t = sources.tool;  // its z of 7 is not drawn
    for (const float d : {15.0f, 30.0f, 45.0f}) {
      EXPECT_TRUE(Around(t.x, t.y, d, 0, kMarker)) << "right " << d;
      EXPECT_TRUE(Around(t.x, t.y, -d, 0, kMarker)) << "left " << d;
      EXPECT_TRUE(Around(t.x, t.y, 0, d, kMarker)) << "up " << d;
      EXPECT_TRUE(Around(t.x, t.y, 0, -d, kMarker)) << "down " << d;
    }
    // The gap around the centre, the end of the arms, and no circle.
    EXPECT_TRUE(At(t.x, t.y).Near(kBlack, 0));
    EXPECT_TRUE(At(t.x, t.y, 5, 0).Near(kBlack, 0));
    EXPECT_TRUE(At(t.x, t.y, 58, 0).Near(kBlack, 0));
    EXPECT_TRUE(At(t.x, t.y, 7, 7).Near(kBlack, 0));
  }
}

TEST_F(SceneTest, StopAndTorchCirclesTakeTheirColours) {
  struct MarkerCase {
    const char* name;
    bool torchOn;
    int32_t stopState;
    float x, y;  // where the circle is
    Rgb colour;
  };
  const MarkerCase cases[] = {
      {"torch on: red at the tool", true, 1, 150, 150, {255, 0, 0}},
      {"user stop: yellow", false, 1, 120, 170, {255, 255, 0}},
      {"arc lost: red", false, 2, 120, 170, {255, 0, 0}},
      {"collision: blue", false, 3, 120, 170, {0, 0, 255}},
      {"other state: white", false, 7, 120, 170, {255, 255, 255}},
  };
  sources.stop = Position(120, 170, 0, 0, 0, 0);
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.name);
    sources.torchOn = c.torchOn;
    sources.stopState = c.stopState;
    Frame();
    // The circle's first vertex is 10 pixels right of its centre.
    EXPECT_TRUE(Around(c.x, c.y, 10, 0, c.colour, 30));
    EXPECT_TRUE(Around(c.x, c.y, 0, 10, c.colour, 30));
    EXPECT_TRUE(At(c.x, c.y, 4, 0).Near(kBlack, 0));
  }
  Screenshot("scene_stop_marker");
  // No stop and the torch off: no circle at all.
  sources.torchOn = false;
  sources.stopState = 0;
  Frame();
  EXPECT_FALSE(Around(150, 150, 10, 0, {255, 0, 0}, 30));
  EXPECT_FALSE(Around(120, 170, 10, 0, {255, 255, 0}, 30));
}

TEST_F(SceneTest, NearestPointCircleOnlyWhenIdleOrJoggingWithTheTorchOff) {
  sources.tool = Position(90, 50.5f, 0, 0, 0, 0);  // on the part's right edge
  struct NearestCase {
    int32_t state;
    bool torchOn;
    bool shown;
  };
  const NearestCase cases[] = {{2, false, true}, {4, false, true}, {0, false, false}, {1, false, false},
                               {3, false, false}, {5, false, false}, {6, false, false}, {7, false, false},
                               {2, true, false}};
  const Rgb green{0, 255, 0};
  for (const NearestCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << (c.torchOn ? " torch on" : ""));
    sources.nearestQueries = 0;
    sources.motionState = c.state;
    sources.torchOn = c.torchOn;
    Frame();
    if (c.state == 2 && !c.torchOn) {
      Screenshot("scene_nearest_point");
    }
    // Centred on the edge point, 10 pixels across (seen between the cross
    // arms); one pixel wide and smoothed, so it reads a dimmer green.
    EXPECT_EQ(Around(90, 50.5f, 7.07f, 7.07f, green, 150), c.shown);
    EXPECT_EQ(Around(90, 50.5f, -7.07f, -7.07f, green, 150), c.shown);
    EXPECT_EQ(sources.nearestQueries, c.shown ? 1 : 0);
  }
}

TEST(DrawCircleGl, NoSegmentsDrawAnEmptyLoop) {
  GlWindow window;
  if (!window.Open(16, 16)) {
    ZU_SKIP_OR_FAIL_UNDER_CI("no display for a GL context");
  }
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glColor3f(1, 1, 1);
  DrawCircle(0, 0, 0.5f, 0);
  DrawCircle(0, 0, 0.5f, -3);
  glFinish();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  std::vector<unsigned char> pixels(16 * 16 * 4);
  glReadPixels(0, 0, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](unsigned char b) { return b == 0 || b == 255; }));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 255), 16 * 16);  // only the alpha channel
}

}  // namespace
