// The parts of a long program are surveyed side by side on worker threads
// before the tree files them in order: each walk writes only what it keeps
// of its own part, while the walks of the others run beside it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "parts/PartList.h"
#include "support/ProgramTestSupport.h"

namespace {

// Squares with a round hole each, turned either way, and now and then an
// open cut: enough segments in all to be surveyed side by side.
std::string LongProgram(int parts) {
  std::ostringstream out;
  out << "G21 G90\n";
  for (int i = 0; i < parts; ++i) {
    const int x = (i % 40) * 30;
    const int y = (i / 40) * 30;
    const char* turn = i % 2 == 0 ? "G02" : "G03";
    out << "G00 X" << x + 15 << " Y" << y + 10 << "\nM3\n" << turn << " X" << x + 15 << " Y" << y + 10
        << " I-5 J0\nM5\n";
    out << "G00 X" << x << " Y" << y << "\nM3\nG01 X" << x << " Y" << y + 20 << "\nG01 X" << x + 20 << " Y" << y + 20
        << "\nG01 X" << x + 20 << " Y" << y << "\nG01 X" << x << " Y" << y << "\nM5\n";
    if (i % 9 == 4) out << "G00 X" << x + 22 << " Y" << y << "\nM3\nG01 X" << x + 25 << " Y" << y + 20 << "\nM5\n";
  }
  out << "M30\n";
  return out.str();
}

std::string Described(const PartList& list, const std::vector<KnownArea>& areas) {
  std::ostringstream out;
  for (const PartTreeNode& part : list.children) {
    out << part.type << ' ' << part.size() << ' ' << part.children.size() << '\n';
  }
  for (const KnownArea& area : areas) {
    std::uint32_t bits = 0;
    if (area) std::memcpy(&bits, &*area, sizeof bits);
    out << bits << ' ';
  }
  return out.str();
}

TEST(PartSurveyThreads, ALongProgramBuildsTheSameTreeOnEveryRun) {
  const Profile program = program_test::ReadProgram(LongProgram(700));
  ASSERT_GE(program.size(), kSideBySideSegments);
  std::string first;
  for (int run = 0; run < 3; ++run) {
    std::vector<KnownArea> areas;
    PartList list;
    ASSERT_TRUE(list.Build(Profile(program), nullptr, CutPathRebuild::Deferred, SegmentBoxes::Stale, &areas));
    ASSERT_EQ(list.children.size(), 700u + 700u / 9 + 1);
    const std::string described = Described(list, areas);
    if (run == 0) first = described;
    EXPECT_EQ(described, first) << "run " << run;
  }
}

}  // namespace
