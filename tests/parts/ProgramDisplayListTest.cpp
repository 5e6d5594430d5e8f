#include "parts/ProgramDisplayList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "parts/CncProgram.h"
#include "core/Log.h"
#include "support/ProgramTestSupport.h"
#include "support/ScratchTempFolder.h"

using program_test::kPartWithHole;
using program_test::ReadDocument;

namespace {

// Three 20 x 20 squares in a row, A at x 0, B at 40, C at 80.
std::string ThreeParts() {
  std::string text = "G21 G90\n";
  for (int x : {0, 40, 80}) {
    const std::string x0 = std::to_string(x);
    const std::string x1 = std::to_string(x + 20);
    text += "G00 X" + x0 + " Y0\nM3\nG01 X" + x0 + " Y20\nG01 X" + x1 + " Y20\nG01 X" + x1 + " Y0\nG01 X" + x0 +
            " Y0\nM5\n";
  }
  return text + "M30\n";
}

struct ProgramDisplayListTest : ::testing::Test {
  CncProgram program;
  ProgramDisplayList list{&program};
  void Load(const std::string& text) { ASSERT_TRUE(program.SetDocument(ReadDocument(text))); }
};

TEST_F(ProgramDisplayListTest, PartsLastFirstThenTheCutPath) {
  Load(ThreeParts());
  list.Regenerate(false);
  const ContourList& c = list.Contours();
  ASSERT_EQ(c.size(), 4u);
  // The processed list's parts in reverse, each a closed outer contour.
  std::vector<float> expectedLeft;
  for (const PartTreeNode& part : program.processed.children) {
    expectedLeft.insert(expectedLeft.begin(), part.bounds.min.x);
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].kind, ContourProcessedPart);
    EXPECT_EQ(c[i].colour, kColourOuter);
    EXPECT_TRUE(c[i].closed);
    EXPECT_NEAR(c[i].bounds.min.x, expectedLeft[i], 1e-3);
    EXPECT_EQ(c[i].IsEnabled(), 1u);
  }
  EXPECT_EQ(c[3].kind, ContourCutPath);
  EXPECT_FALSE(c[3].closed);
  EXPECT_EQ(c[3].items.size(), program.processed.cutPath.size());
  // The list's box holds every contour.
  EXPECT_NEAR(c.bounds.max.x, 100, 1e-3);
  EXPECT_NEAR(c.bounds.max.y, 20, 1e-3);
}

TEST_F(ProgramDisplayListTest, HoleFollowsItsPartAndGoesOffWithIt) {
  Load(kPartWithHole);
  list.GenerateDisplayList();
  const ContourList& c = list.Contours();
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].colour, kColourOuter);
  EXPECT_EQ(c[1].colour, kColourHole);
  EXPECT_EQ(c[1].kind, ContourProcessedPart);
  PartTreeNode& outer = program.processed.children.front();
  outer.partEnabled.store(false);
  // The hole's own profile is still enabled, its part is not.
  EXPECT_TRUE(outer.children.front().IsEnabled());
  EXPECT_EQ(c[1].IsEnabled(), 0u);
  EXPECT_EQ(c[0].IsEnabled(), 0u);
  outer.partEnabled.store(true);
  EXPECT_EQ(c[1].IsEnabled(), 1u);
}

TEST_F(ProgramDisplayListTest, PartsBeforeKerfOnlyAboveFiveHundredthsOfAMillimetre) {
  Load(ThreeParts());
  for (const auto& [kerf, sourceContours] : {std::pair{0.05f, 0}, std::pair{0.0501f, 3}}) {
    SCOPED_TRACE(kerf);
    (void)program.SetKerf(kerf, true);
    list.GenerateDisplayList();
    int count = 0;
    for (const Contour& c : list.Contours()) {
      count += c.kind == ContourSourcePart;
    }
    EXPECT_EQ(count, sourceContours);
    EXPECT_EQ(list.Contours().back().kind, ContourCutPath);
  }
}

// A program read beside the window is ordered and drawn before it takes the
// shown program's place: until then the list shows the old one, and after
// the exchange each contour is what the list makes of the installed program
// and watches its flags, never the read program's, which then holds the old
// parts and goes away.
TEST_F(ProgramDisplayListTest, ContoursMadeForAReadProgramFollowItIntoPlace) {
  Load(ThreeParts());
  list.Regenerate(false);
  const std::size_t oldCount = list.Contours().size();
  auto read = std::make_unique<CncProgram>();
  read->TakeLoadSettings(program);
  (void)read->SetKerf(0.5f, false);  // the parts before kerf are drawn too
  ASSERT_TRUE(read->SetDocument(ReadDocument(kPartWithHole)));
  ContourList made = list.PrepareContoursOf(*read, false);
  EXPECT_EQ(list.Contours().size(), oldCount);
  program.TakeLoaded(*read);
  list.TakeContours(std::move(made));
  read.reset();

  ProgramDisplayList direct{&program};
  direct.GenerateDisplayList();
  const ContourList& c = list.Contours();
  const ContourList& expected = direct.Contours();
  ASSERT_EQ(c.size(), expected.size());
  const auto xy = [](const Contour& contour) {
    std::vector<std::pair<float, float>> points;
    for (const Vector3& p : contour.Points()) points.emplace_back(p.x, p.y);
    return points;
  };
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].kind, expected[i].kind);
    EXPECT_EQ(c[i].colour, expected[i].colour);
    EXPECT_EQ(c[i].closed, expected[i].closed);
    EXPECT_EQ(xy(c[i]), xy(expected[i]));
    EXPECT_EQ(c[i].IsEnabled(), 1u);
  }
  // The installed part (and so its hole) and cut path switched off.
  program.processed.children.front().partEnabled.store(false);
  program.processed.cutPath.SetEnabled(false);
  int off = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].IsEnabled(), expected[i].IsEnabled());
    off += c[i].IsEnabled() == 0u;
  }
  EXPECT_EQ(c.back().kind, ContourCutPath);
  EXPECT_EQ(c.back().IsEnabled(), 0u);
  EXPECT_EQ(off, 3);
}

TEST_F(ProgramDisplayListTest, EachSegmentGivesItsItemAndDwellsGiveNone) {
  Profile p;
  p.push_back(std::make_unique<PSegmentSpindle>(0, Position(1, 1, 0, 0, 0, 0), SpindleClockwise));
  p.push_back(std::make_unique<PSegmentLinearMove>(Position(1, 1, 0, 0, 0, 0), Position(5, 1, 0, 0, 0, 0)));
  p.push_back(std::make_unique<PSegmentLinearMove>(Position(5, 1, 0, 0, 0, 0), Position(5, 3, 0, 0, 0, 0)));
  p.push_back(std::make_unique<PSegmentDelay>(0, Position(5, 3, 0, 0, 0, 0), 1.0f));
  p.LinkSegments();
  list.AddProfileToDisplayList(p, ContourCutPath, 0, false, nullptr);
  list.AddProfileToDisplayList(Profile(), ContourCutPath, 0, false, nullptr);  // adds nothing
  const ContourList& c = list.Contours();
  ASSERT_EQ(c.size(), 1u);
  ASSERT_EQ(c[0].items.size(), 3u);
  EXPECT_EQ(c[0].items[0]->style, GItemStyle::TorchOnPoint);
  EXPECT_EQ(c[0].items[1]->style, GItemStyle::FeedLine);
  EXPECT_EQ(c[0].items[2]->style, GItemStyle::FeedLine);
  EXPECT_EQ(c[0].Points().size(), 5u);  // the point, then start and end of each line
  EXPECT_EQ(c[0].bounds.max.x, 5.0f);
  // Copies are deep.
  Contour copy = c[0];
  copy.items.clear();
  EXPECT_EQ(c[0].items.size(), 3u);
}

TEST_F(ProgramDisplayListTest, EmptyProgramGivesAnEmptyList) {
  list.GenerateDisplayList();
  EXPECT_TRUE(list.Contours().empty());
  EXPECT_TRUE(list.Contours().bounds.IsEmpty());
}

// A line per contour is debugging text: it goes to the item trace when that
// is asked for, never to the program log (a big program's load pushed every
// kept log away). The child ends without exit handlers, as a crash would.
struct ProgramDisplayListLog : ScratchTempFolderTest {};

[[noreturn]] void DrawThreePartsAndEnd() {
  Logger::Instance()->Log("started");
  CncProgram program;
  if (!program.SetDocument(ReadDocument(ThreeParts()))) std::_Exit(2);
  ProgramDisplayList list{&program};
  list.GenerateDisplayList();
  std::_Exit(list.Contours().size() == 4u ? 0 : 3);
}

TEST_F(ProgramDisplayListLog, EachContourIsTracedAndNoneIsLogged) {
  const bool before = ItemTraceEnabled();
  SetItemTrace(true);
  EXPECT_EXIT(DrawThreePartsAndEnd(), testing::ExitedWithCode(0),
              "(AddProfileToDisplayList -?[0-9]+\n){4}");
  SetItemTrace(before);
  std::ifstream in(folder + "/Logs/ZuRirovo.txt");
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("started"), std::string::npos) << log.str();
  EXPECT_EQ(log.str().find("AddProfileToDisplayList"), std::string::npos) << log.str();
}

}  // namespace
