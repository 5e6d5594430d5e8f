// A profile written as G-code and read back by the interpreter gives the same
// segments.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "parts/Profile.h"
#include "parts/ProfileGcDOM.h"

namespace {

Position P(float x, float y, float z = 0) { return Position(x, y, z, 0, 0, 0); }

// Writes the profile to a file and loads it as a program file is loaded.
int32_t WriteAndLoad(const Profile& profile, const char* name, Profile& loaded) {
  const std::filesystem::path file = std::filesystem::path(ZU_BINARY_DIR) / name;
  {
    std::ofstream out(file);
    profile.WriteGCode(out);
  }
  GcDOM document;
  GcInterpreter interpreter;
  // The reader's arc-centre mode must not matter: the file sets its own.
  interpreter.arcCentreMode = GcDistanceMode::Absolute;
  const int32_t result = interpreter.LoadFile(file.string(), document);
  std::filesystem::remove(file);
  ProfileFromGcDOMUntransformed(document, loaded);
  return result;
}

TEST(ProfileGCodeRoundTripTest, WrittenProfileLoadsBackToTheSameSegments) {
  // Coordinates on the interpreter's grids (ends 0.001, centres 0.01).
  Profile profile;
  profile.push_back(std::make_unique<PSegmentRapidMove>(1, P(10, 0, 5), 0));
  profile.push_back(std::make_unique<PSegmentRapidMove>(1, P(10, 0, 1.5f), 0));
  profile.push_back(std::make_unique<PSegmentSpindle>(2, P(10, 0, 1.5f), SpindleClockwise));
  profile.push_back(std::make_unique<PSegmentLinearMove>(3, P(10, 0, -0.25f), 0));
  profile.push_back(std::make_unique<PSegmentLinearMove>(3, P(20, 0, -0.25f), 0));
  profile.push_back(std::make_unique<PSegmentArcMove>(4, P(20, 10, -0.25f), Vector3(20, 5, -0.25f),
                                                      Vector3(0, 0, 1), 0));
  profile.push_back(std::make_unique<PSegmentArcMove>(5, P(15, 10, -0.25f), Vector3(17.5f, 10, -0.25f),
                                                      Vector3(0, 0, -1), 0));
  // A helix: the interpreter puts its centre at the height of its end.
  profile.push_back(std::make_unique<PSegmentArcMove>(6, P(15, 0, 1), Vector3(15, 5, 1),
                                                      Vector3(0, 0, 1), 0));
  profile.push_back(std::make_unique<PSegmentLinearMove>(7, Position(22.5f, 2.5f, 1, 0, 0, 90), 0));
  profile.push_back(std::make_unique<PSegmentSpindle>(8, Position(22.5f, 2.5f, 1, 0, 0, 90), SpindleOff));
  profile.push_back(std::make_unique<PSegmentRapidMove>(9, P(0, 0, 5), 0));
  profile[3]->comments = {"pierce"};
  profile.LinkSegments();

  Profile loaded;
  ASSERT_EQ(WriteAndLoad(profile, "profile_round_trip.nc", loaded), kGcProgramEnd);
  ASSERT_EQ(loaded.size(), profile.size());
  for (std::size_t i = 0; i < profile.size(); ++i) {
    SCOPED_TRACE(i);
    const ProfileSegment& a = *profile[i];
    const ProfileSegment& b = *loaded[i];
    ASSERT_EQ(a.kind, b.kind);
    EXPECT_TRUE(a.end.NearlyEqual(b.end));
    EXPECT_TRUE(a.start.NearlyEqual(b.start));
    if (a.kind == SegmentKind::ArcMove) {
      const auto& arcA = static_cast<const PSegmentArcMove&>(a);
      const auto& arcB = static_cast<const PSegmentArcMove&>(b);
      EXPECT_TRUE(Position(arcA.centre).NearlyEqual(Position(arcB.centre)));
      EXPECT_EQ(arcA.normal.z, arcB.normal.z);
    }
    if (a.kind == SegmentKind::Spindle) {
      EXPECT_EQ(static_cast<const PSegmentSpindle&>(a).state,
                static_cast<const PSegmentSpindle&>(b).state);
    }
    // And the loaded segment writes the same block.
    EXPECT_EQ(a.GCode(), b.GCode());
  }
}

// The document keeps arc centres to 0.01 mm: an arc of a few thousandths of a
// millimetre radius can arrive with its centre on its start or its end. It has
// no radius to write then, and comes in as a straight move that saves and
// loads again; a small arc whose centre stays apart stays an arc.
TEST(ProfileGCodeRoundTripTest, ArcWhoseCentreFallsOnAnEndLoadsAsAStraightMove) {
  struct Case {
    const char* arc;
    SegmentKind kind;
    Position end;
  };
  const Case cases[] = {
      {"G3 X31 Y25 I0.0015", SegmentKind::LinearMove, P(31, 25)},     // full circle, centre on its start
      {"G3 X31.01 Y25 I0.0109", SegmentKind::LinearMove, P(31.01f, 25)},  // centre on its end
      {"G2 X31 Y25 J0.004", SegmentKind::LinearMove, P(31, 25)},
      {"G2 X31 Y25 J-0.004", SegmentKind::ArcMove, P(31, 25)},  // cut toward zero: 0.01 below
      {"G3 X31 Y25 I0.02", SegmentKind::ArcMove, P(31, 25)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arc);
    const std::string program = std::string("G91.1\nG00 X30 Y25\nG01 X31 Y25\n") + c.arc + "\nG01 X40 Y25\n";
    GcDOM document;
    GcInterpreter interpreter;
    ASSERT_EQ(interpreter.LoadText(program, document), kGcProgramEnd);
    Profile loaded;
    ProfileFromGcDOMUntransformed(document, loaded);
    ASSERT_EQ(loaded.size(), 4u);
    const ProfileSegment& arc = *loaded[2];
    EXPECT_EQ(arc.kind, c.kind);
    EXPECT_TRUE(arc.start.NearlyEqual(P(31, 25)));
    EXPECT_TRUE(arc.end.NearlyEqual(c.end));
    EXPECT_EQ(arc.line, 4);

    Profile again;
    ASSERT_EQ(WriteAndLoad(loaded, "profile_tiny_arc.nc", again), kGcProgramEnd);
    ASSERT_EQ(again.size(), loaded.size());
    EXPECT_EQ(again[2]->kind, c.kind);
    EXPECT_EQ(again[2]->GCode(), arc.GCode());
  }
}

TEST(ProfileGCodeRoundTripTest, DwellsAndMCodesLoadWithoutError) {
  // The reader accepts a written dwell and M code; neither reaches the
  // document, so neither comes back as a segment.
  Profile profile;
  profile.push_back(std::make_unique<PSegmentRapidMove>(1, P(1, 1), 0));
  profile.push_back(std::make_unique<PSegmentSpindle>(2, P(1, 1), SpindleClockwise));
  profile.push_back(std::make_unique<PSegmentDelay>(3, P(0, 0), 0.75f));
  profile.push_back(std::make_unique<PSegmentMCode>(4, P(0, 0), 8));
  profile.push_back(std::make_unique<PSegmentLinearMove>(5, P(2, 1), 0));
  profile.push_back(std::make_unique<PSegmentSpindle>(6, P(2, 1), SpindleOff));
  profile.LinkSegments();
  Profile loaded;
  ASSERT_EQ(WriteAndLoad(profile, "profile_dwell_round_trip.nc", loaded), kGcProgramEnd);
  ASSERT_EQ(loaded.size(), 4u);
  EXPECT_EQ(loaded[1]->kind, SegmentKind::Spindle);
  EXPECT_EQ(loaded[2]->kind, SegmentKind::LinearMove);
  EXPECT_TRUE(loaded[2]->end.NearlyEqual(P(2, 1)));
}

}  // namespace
