// Regenerate: ZU_UPDATE_GOLDEN=1 ctest -R parts_tests; read the diff before committing.
#include "parts/DxfWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "parts/Profile.h"
#include "parts/ProfileOffsetter.h"
#include "platform/AtomicFile.h"
#include "support/CommaLocale.h"
#include "support/Golden.h"
#include "support/FileText.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count too. Patterns such
// as "\nLINE\n" carry both newlines so that only a whole line matches, not a longer word
// containing it.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(DxfWriter, OpenAndCloseWriteHeaderAndTrailerOnly) {
  const std::string file = ::testing::TempDir() + "dxfw_empty.dxf";
  DxfWriter w;
  w.Open(file);
  EXPECT_TRUE(w.Close());
  // The comparison is byte for byte: an empty drawing still has both sections, and nothing follows
  // EOF, not even a newline.
  EXPECT_EQ(ReadFileText(file),
            "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$INSBASE\n10\n0\n20\n0\n30\n0\n0\nENDSEC\n"
            "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF");
}

// Shared by two tests so that both locales are held against one golden file. Adding or reordering
// a call here changes the expected output for both.
void ExpectGoldenEntities() {
  const std::string file = ::testing::TempDir() + "dxfw_entities.dxf";
  DxfWriter w;
  w.Open(file);
  w.Line(0, 0, 0, 10, 0, 0, 0, 0, 0);        // no colour pair
  w.Line(Vector3(1.5f, 2, 0), Vector3(3, 4.25f, 1), 2, 3, 0.5f);  // colour 3 after the thickness
  w.Arc(5, 5, 2, 0, 90, 0, 1);
  w.Circle(5, 5, 0, 2.5f, 1, 0, 0);
  w.Circle(Vector3(1, 1, 0), 4, 1);
  w.Point(7, 8, 0, 0, 5);
  w.Text(1, 2, 0, "label", 0, 0, 0);  // height 0 written as 0.5
  w.Text(Vector3(3, 4, 0), 42, 1, 2, 1.25f);
  ASSERT_TRUE(w.Close());
  golden::ExpectMatches(std::filesystem::path(ZU_TEST_DATA_DIR) / "parts" / "dxf" / "writer_entities.dxf",
                        ReadFileText(file));
}

TEST(DxfWriter, EveryEntityMatchesItsGoldenFile) { ExpectGoldenEntities(); }

TEST(DxfWriter, ACommaDecimalLocaleWritesTheSameFile) {
  // Stays in force until the test ends, so it covers the formatting of values such as 1.5 and
  // 4.25, which must come out exactly as in the other test.
  test_locale::ScopedCommaLocale comma;
  ExpectGoldenEntities();
}

// The expected count is ten times the sweep in radians, rounded down, with a floor of ten lines
// for sweeps below one radian. The quarter circle sweeps 1.571 and gives 15, 30 degrees sweeps
// 0.524 and gives 10, and the full circle sweeps 6.283 and gives 62. Equal start and end points
// mean a whole turn, not an empty arc.
TEST(DxfWriter, ArcsBecomeLinesTenPerRadianAboveOne) {
  struct ArcCase {
    const char* name;
    Vector3 start, end;
    int lines;
  };
  const ArcCase cases[] = {
      {"quarter circle", {10, 0, 0}, {0, 10, 0}, 15},
      {"30 degrees", {10, 0, 0}, {8.660254f, 5, 0}, 10},
      {"full circle", {10, 0, 0}, {10, 0, 0}, 62},
  };
  for (const ArcCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = ::testing::TempDir() + "dxfw_arc.dxf";
    DxfWriter w;
    w.Open(file);
    w.ArcAsLines(c.start, c.end, Vector3(0, 0, 0), Vector3(0, 0, 1), 0, 0);
    ASSERT_TRUE(w.Close());
    EXPECT_EQ(Count(ReadFileText(file), "\nLINE\n"), c.lines);
  }
}

TEST(DxfWriter, ExportWritesCutMovesLayerPerPart) {
  Profile p;
  auto P = [](float x, float y) { return Position(x, y, 0, 0, 0, 0); };
  p.push_back(std::make_unique<PSegmentRapidMove>(0, P(0, 0), 0));
  p.push_back(std::make_unique<PSegmentSpindle>(0, P(0, 0), SpindleClockwise));
  p.push_back(std::make_unique<PSegmentLinearMove>(P(0, 0), P(10, 0)));
  // The spindle stop separates the two parts: the cut before it lands on layer 0 and the cut after
  // it on layer 1.
  p.push_back(std::make_unique<PSegmentSpindle>(0, P(10, 0), SpindleOff));
  p.push_back(std::make_unique<PSegmentLinearMove>(P(10, 0), P(10, 10)));
  const std::string file = ::testing::TempDir() + "dxfw_export.dxf";
  ASSERT_TRUE(ExportDxf(p, file));
  const std::string text = ReadFileText(file);
  // Two linear moves give two lines; the rapid move and the spindle segments draw none.
  EXPECT_EQ(Count(text, "\nLINE\n"), 2);
  // Group code 8 holds the layer, 39 the thickness, 10 to 30 the start point and 11 the end x, so
  // these strings also pin the order of the groups.
  EXPECT_NE(text.find("LINE\n8\n0\n39\n0\n10\n0\n20\n0\n30\n0\n11\n10\n"), std::string::npos);
  EXPECT_NE(text.find("LINE\n8\n1\n39\n0\n10\n10\n20\n0\n"), std::string::npos);
}

TEST(DxfWriter, FileThatCannotBeCreatedIsReportedAsFailure) {
  DxfWriter w;
  w.Open(::testing::TempDir() + "no/such/folder/out.dxf");
  // Drawing after a failed Open must be harmless, since the failure is only checked at Close.
  w.Line(0, 0, 0, 1, 1, 0, 0, 0, 0);
  EXPECT_FALSE(w.Close());
  EXPECT_FALSE(ExportDxf(Profile(), ::testing::TempDir() + "no/such/folder/out.dxf"));
}

TEST(OffsetSvgDump, DrawsBothListsAndRefusesAFileItCannotCreate) {
  // A clockwise 20 x 10 rectangle with one half-circle end.
  Profile p;
  auto P = [](float x, float y) { return Position(x, y, 0, 0, 0, 0); };
  p.push_back(std::make_unique<PSegmentLinearMove>(P(0, 0), P(0, 10)));
  p.push_back(std::make_unique<PSegmentLinearMove>(P(0, 10), P(20, 10)));
  // Runs clockwise about (20,5) with radius 5, from the top corner through (25,5) to the bottom
  // one, so it bulges outwards.
  p.push_back(std::make_unique<PSegmentArcMove>(P(20, 10), P(20, 0), Vector3(20, 5, 0), Vector3(0, 0, -1), 0));
  p.push_back(std::make_unique<PSegmentLinearMove>(P(20, 0), P(0, 0)));
  p.closed = true;
  p.LinkSegments();
  ProfileOffsetter offsetter(p);
  offsetter.OffsetTrimmed(1.0f);
  const std::string file = ::testing::TempDir() + "offset.svg";
  ASSERT_TRUE(DumpOffsetSegmentsSvg(offsetter, file));
  const std::string svg = ReadFileText(file);
  // With a start position of 0, rfind can only match at the very beginning, which makes this a
  // prefix check.
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  // Source and result: three lines each, and the arc as 64 lines each.
  EXPECT_EQ(Count(svg, "<line "), 2 * (3 + 64));
  EXPECT_NE(svg.find("font-family=\"Verdana\""), std::string::npos);
  EXPECT_NE(svg.find(" (20.000,10.000)"), std::string::npos);
  EXPECT_FALSE(DumpOffsetSegmentsSvg(offsetter, ::testing::TempDir() + "no/such/folder/offset.svg"));
}

TEST(DxfWriter, AnExportInterruptedPartWayKeepsThePreviousFile) {
  Profile p;
  auto P = [](float x, float y) { return Position(x, y, 0, 0, 0, 0); };
  for (int i = 0; i < 50; ++i) p.push_back(std::make_unique<PSegmentLinearMove>(P(i, 0), P(i + 1, 0)));
  const std::string file = ::testing::TempDir() + "dxfw_interrupted.dxf";
  // The temporary stream is destroyed at the end of the statement, so the old content is on disk
  // before the first export.
  std::ofstream(file, std::ios::binary) << "0\nEOF";
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{300}, std::size_t{1000}}) {
    // Scoped to one pass, so the failure is lifted before the last block, where the file must stay
    // unchanged merely because Close was not called.
    platform::ScopedSaveFailure diskFull(failAfter);
    EXPECT_FALSE(ExportDxf(p, file)) << failAfter;
    EXPECT_EQ(ReadFileText(file), "0\nEOF") << failAfter;
  }
  // A writer dropped without Close saves nothing.
  {
    DxfWriter w;
    w.Open(file);
    w.Line(0, 0, 0, 1, 1, 0, 0, 0, 0);
  }
  EXPECT_EQ(ReadFileText(file), "0\nEOF");
}

}  // namespace
