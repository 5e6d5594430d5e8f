// The leads of a drawing of many parts are fitted on several threads, one
// part with its holes at a time: each reads the contours of its neighbours
// while the others write their own leads and turn their own holes.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "parts/DxfImport.h"
#include "parts/Lead.h"
#include "parts/PartProfile.h"

namespace {

// Squares 20 mm wide, 2 mm apart, each with a round hole: an 8 mm lead
// reaches into the neighbours and the hole, so the fit consults both.
std::string CrowdedNest(int parts) {
  std::string text = "0\nSECTION\n2\nENTITIES\n";
  char entity[400];
  for (int i = 0; i < parts; ++i) {
    const double x = (i % 10) * 22.0;
    const double y = (i / 10) * 22.0;
    std::snprintf(entity, sizeof entity,
                  "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n%.1f\n20\n%.1f\n10\n%.1f\n20\n%.1f\n10\n%.1f\n20\n%.1f\n10\n"
                  "%.1f\n20\n%.1f\n0\nCIRCLE\n8\n0\n10\n%.1f\n20\n%.1f\n40\n4\n",
                  x, y, x + 20, y, x + 20, y + 20, x, y + 20, x + 10, y + 10);
    text += entity;
  }
  return text + "0\nENDSEC\n0\nEOF\n";
}

std::string Import(const std::string& file) {
  std::string error;
  const Profile path = ImportDxfFile(file, 1.0f, LeadArc, LeadArc, 8.0f, 8.0f, &error);
  EXPECT_EQ(error, "");
  std::ostringstream out;
  path.WriteGCode(out);
  return out.str();
}

TEST(LeadThreads, ACrowdedNestGetsTheSameLeadsOnEveryRun) {
  const std::string file = ::testing::TempDir() + "zu_crowded_nest.dxf";
  // Enough parts (five segments each) to be fitted on the worker threads.
  std::ofstream(file, std::ios::binary) << CrowdedNest(static_cast<int>(kSideBySideSegments / 5 + 1));
  const std::string first = Import(file);
  EXPECT_NE(first.find("G3 "), std::string::npos);  // arc leads where they fit
  for (int run = 0; run < 3; ++run) EXPECT_EQ(Import(file), first) << "run " << run;
  std::remove(file.c_str());
}

}  // namespace
