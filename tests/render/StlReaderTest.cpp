/*
 * Takes STL data from raw bytes to the vertex array: telling text from binary, reading both forms,
 * collecting ranges and the printed summary, and packing triangles for drawing. The file tests
 * share a fixture that writes input into a temporary folder and calls ReadStlFile with
 * command-line style arguments. That function returns true on failure, so a good read is asserted
 * false. Read() empties the triangles and the summary first but does not touch the ranges.
 */
#include "render/StlReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// No single vertex holds all the extremes: x runs from -4 to 7, y from -8 to 5 and z from 3 to
// 9.5, so the ranges depend on reading all three.
constexpr char kOneFacet[] =
    "solid part\n"
    "  facet normal 0 0 -1\n"
    "    outer loop\n"
    "      vertex 1 2 3\n"
    "      vertex -4 5 6\n"
    "      vertex 7 -8 9.5\n"
    "    endloop\n"
    "  endfacet\n"
    "endsolid part\n";

// Binary STL bytes: an 80-byte header, the count as written, then the triangles.
std::string BinaryStl(int32_t count, const std::vector<std::array<float, 12>>& triangles) {
  std::string out(80, 'h');
  // Made unsigned so the shifts work on plain bits: -5 is written as FB FF FF FF, and 2 as 02 00
  // 00 00, lowest byte first on any host.
  const auto c = static_cast<uint32_t>(count);
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((c >> (8 * i)) & 0xffu));
  }
  // Each record is 50 bytes: twelve floats, the normal and then three corners, plus the two bytes
  // appended below.
  for (const auto& t : triangles) {
    for (const float f : t) {
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xffu));
      }
    }
    out.append(2, '\0');  // attribute count
  }
  return out;
}

class StlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests do not see each other's files.
    folder = fs::path(testing::TempDir()) /
             ("stl_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  void Write(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read. Binary mode keeps newline bytes as written.
    std::ofstream(folder / name, std::ios::binary) << bytes;
  }
  // ReadStlFile on a file of the folder; the summary goes to `summary`.
  bool Read(const char* name) {
    const char* argv[] = {"stlview", name};
    triangles.clear();
    summary.str("");
    return ReadStlFile(2, argv, triangles, ranges, summary, Folder());
  }
  // The trailing slash lets a file name be appended directly.
  std::string Folder() const { return folder.string() + "/"; }

  fs::path folder;
  std::vector<StlTriangle> triangles;
  StlRanges ranges;
  std::ostringstream summary;
};

TEST(StlDetection, BinaryWhenFivePercentOfTheHeadIsNotText) {
  struct DetectCase {
    const char* name;
    size_t size, nonText;
    bool binary;
  };
  // The limit is inclusive: 5 of 100 is binary. In the 84-byte case only the four count bytes are
  // not text, 4 / 84 or about 4.8 percent, so it passes for text.
  const DetectCase cases[] = {
      {"empty file", 0, 0, false},
      {"100 bytes, 5 not text", 100, 5, true},
      {"100 bytes, 4 not text", 100, 4, false},
      {"84-byte binary with a count of 0", 84, 4, false},
      {"all text", 256, 0, false},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes(c.size, 'a');
    for (size_t i = 0; i < c.nonText; ++i) {
      // Alternates a zero byte with one above 127; both kinds count as not text.
      bytes[i] = (i % 2 == 0) ? '\0' : '\x80';
    }
    EXPECT_EQ(LooksLikeBinaryStl(bytes.data(), bytes.size()), c.binary);
  }
}

TEST_F(StlTest, OneAsciiFacetGivesOneTriangleAndItsRanges) {
  Write("one.stl", kOneFacet);
  ASSERT_FALSE(Read("one.stl"));
  ASSERT_EQ(triangles.size(), 1u);
  EXPECT_EQ(triangles[0].normal[2], -1);
  EXPECT_EQ(triangles[0].vertex[2][2], 9.5);
  EXPECT_EQ(ranges.xMin, -4);
  EXPECT_EQ(ranges.xMax, 7);
  EXPECT_EQ(ranges.yMin, -8);
  EXPECT_EQ(ranges.zMax, 9.5);
  EXPECT_EQ(summary.str(),
            "The number of triangles in the STL file = 1\n\n"
            "X range : -4 to 7 (delta = 11)\n"
            "Y range : -8 to 5 (delta = 13)\n"
            "Z range : 3 to 9.5 (delta = 6.5)\n\n");
}

TEST_F(StlTest, EmptyFileIsAsciiWithNothingRead) {
  Write("empty.stl", "");
  ASSERT_FALSE(Read("empty.stl"));
  EXPECT_TRUE(triangles.empty());
  // The ranges start inside out at 1e30 and -1e30 so that a first vertex would replace both ends.
  // With no vertex they are printed as they are, and the delta is -1e30 - 1e30.
  EXPECT_EQ(summary.str(),
            "The number of triangles in the STL file = 0\n\n"
            "X range : 1e+30 to -1e+30 (delta = -2e+30)\n"
            "Y range : 1e+30 to -1e+30 (delta = -2e+30)\n"
            "Z range : 1e+30 to -1e+30 (delta = -2e+30)\n\n");
}

TEST_F(StlTest, MalformedAsciiStopsAndKeepsTheWholeFacets) {
  // A number that does not parse fails the stream without reaching its end:
  // reading must stop there instead of going round for ever.
  std::string text = kOneFacet;
  // Removes the closing line so that more facets can follow: first one that breaks at "x", then a
  // good copy of the original.
  text.erase(text.find("endsolid"));
  text +=
      "  facet normal 0 0 1\n    outer loop\n      vertex 1 1 1\n      vertex 2 x 2\n"
      "      vertex 3 3 3\n    endloop\n  endfacet\n" +
      std::string(kOneFacet).substr(std::string(kOneFacet).find("  facet"));
  Write("bad.stl", text);
  ASSERT_FALSE(Read("bad.stl"));
  // The good facet after the broken one is not reached either, so only the first counts.
  EXPECT_EQ(triangles.size(), 1u);
  EXPECT_EQ(ranges.xMax, 7);  // the broken facet's vertices do not count

  // A last facet without the closing lines still counts when whole.
  Write("open.stl", "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0");
  ASSERT_FALSE(Read("open.stl"));
  // The text ends right after the ninth coordinate, so reaching the end of the file while reading
  // that number must not discard the facet.
  EXPECT_EQ(triangles.size(), 1u);
}

TEST_F(StlTest, BinaryTrianglesAreReadUpToTheEndOfTheData) {
  const std::array<float, 12> a{0, 0, 1, 0, 0, 0, 10, 0, 0, 0, 20, -3};
  const std::array<float, 12> b{1, 0, 0, 5, 5, 5, 6, 6, 6, 7, 7, 7.5f};
  struct BinaryCase {
    const char* name;
    int32_t count;
    std::vector<std::array<float, 12>> data;
    size_t expected;
  };
  // The written count is only an upper limit: 2147483647 with one record gives 1 triangle, and a
  // negative count gives none.
  const BinaryCase cases[] = {
      {"count as written", 2, {a, b}, 2},
      {"count larger than the data", 2147483647, {a}, 1},
      {"negative count", -5, {a, b}, 0},
      {"zero count", 0, {a}, 0},
      {"count smaller than the data", 1, {a, b}, 1},
  };
  for (const BinaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Write("b.stl", BinaryStl(c.count, c.data));
    // Needed because ReadBinaryStl is called directly here, without the clearing that Read() does.
    triangles.clear();
    ASSERT_EQ(ReadBinaryStl("b.stl", triangles, ranges, summary, Folder()), 0);
    EXPECT_EQ(triangles.size(), c.expected);
  }
  Write("b.stl", BinaryStl(2, {a, b}));
  ASSERT_FALSE(Read("b.stl"));  // found binary by its bytes
  ASSERT_EQ(triangles.size(), 2u);
  EXPECT_EQ(triangles[1].normal[0], 1);
  EXPECT_EQ(triangles[1].vertex[2][2], 7.5);
  // From the last corner of the first triangle, (0, 20, -3), which also sets yMax.
  EXPECT_EQ(ranges.zMin, -3);
  EXPECT_EQ(ranges.xMax, 10);
  EXPECT_EQ(ranges.yMax, 20);
}

TEST_F(StlTest, FileNameMustNameAFileInTheFolder) {
  Write("one.stl", kOneFacet);
  fs::create_directories(folder / "sub");
  Write("sub/inner.stl", kOneFacet);
  // sub/inner.stl does exist, so its refusal comes from the folder in the name and not from a
  // missing file.
  for (const char* name : {"missing.stl", "../one.stl", "sub/inner.stl", "/etc/hostname", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(Read(name));
    EXPECT_EQ(summary.str(), "ERROR: Input STL file could not be opened!\n");
    EXPECT_TRUE(triangles.empty());
  }
  const char* noName[] = {"stlview"};
  // With a count of 1 there is no file argument to read, which is a failure as well.
  EXPECT_TRUE(ReadStlFile(1, noName, triangles, ranges, summary, Folder()));
  EXPECT_EQ(ReadAsciiStl("missing.stl", triangles, ranges, summary, Folder()), 1);
}

TEST(StlVertexArray, TenFloatsAVertexWithTheNormalAsColour) {
  StlTriangle t{};
  t.normal[0] = -0.6;
  t.normal[2] = 0.8;
  for (int v = 0; v < 3; ++v) {
    t.vertex[v][0] = v;
    t.vertex[v][1] = 10 + v;
    t.vertex[v][2] = 20 + v;
  }
  const std::vector<float> array = BuildStlVertexArray({t, t});
  ASSERT_EQ(array.size(), 60u);
  // Floats 10 to 19 are the second vertex of the first triangle: position (1, 11, 21), the normal,
  // then the colour. The colour takes absolute values, so -0.6 becomes 0.6, and ends with an alpha
  // of 1.
  const std::vector<float> second(array.begin() + 10, array.begin() + 20);
  EXPECT_EQ(second, (std::vector<float>{1, 11, 21, -0.6f, 0, 0.8f, 0.6f, 0, 0.8f, 1}));
}

}  // namespace
