// The interpreter's messages, its line-by-line entry points, and the state a
// program leaves in the parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/MessageRegistry.h"
#include "gcode/GcDOM.h"
#include "gcode/GcInterpreter.h"
#include "gcode/GcMessages.h"
#include "GcInterpreterTestSupport.h"

namespace {

TEST(GcMessages, TableHoldsEveryCodeOnce) {
  std::set<int32_t> codes;
  for (const MessageEntry& entry : kGcodeMessages) {
    EXPECT_TRUE(codes.insert(entry.code).second) << entry.code;
    ASSERT_NE(entry.text, nullptr);
    EXPECT_NE(std::string(entry.text), "");
  }
  EXPECT_EQ(codes.size(), static_cast<size_t>(kGcodeMessageCount)) << "every code once";
  EXPECT_EQ(kGcodeMessages[0].code, 65535);
  for (int32_t code = 0; code < 200; ++code) EXPECT_EQ(kGcodeMessages[code + 1].code, code);
}

TEST(GcMessages, RegisteredTexts) {
  RegisterGcodeMessages();
  RegisterGcodeMessages();  // twice changes nothing
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {0, "Ok"},
      {3, "Ok"},
      {14, "Formato de numero invalido."},
      {15, "Internal error 1"},
      {37, "Internal error 23"},
      {66, "Command too long"},
      {173, "Codigo 'g' n\xc3\xa3o conhecido."},
      {196, "Invalid line number"},
      {199, "Erro de sequencia M3 repetido"},
      {65535, "Unknown error message"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetMessageText(c.code), c.text) << c.code;
}

TEST(GcInterpreterState, ExecuteLineNeedsADocument) {
  GcInterpreter interpreter;
  EXPECT_EQ(interpreter.ExecuteLine("G0 X1"), kGcFileNotOpen);
  GcDOM document;
  interpreter.SetDocument(&document);
  EXPECT_EQ(interpreter.ExecuteLine("G0 X1"), kGcContinue);
  EXPECT_EQ(interpreter.ExecuteLine(std::string(256, ' ')), kGcCommandTooLong);
  EXPECT_EQ(document.size(), 1u);
}

TEST(GcInterpreterState, ProbeResultIsStoredBeforeTheNextLine) {
  GcInterpreter interpreter;
  GcDOM document;
  interpreter.SetDocument(&document);
  EXPECT_EQ(interpreter.ExecuteLine("G10 L2 P1 X5 Y6"), kGcContinue);
  EXPECT_EQ(interpreter.ExecuteLine("G38.2 Z-10 F100"), kGcStop);
  // The current point stays where the probe started.
  EXPECT_EQ(interpreter.currentPosition.z, 0.0f);
  EXPECT_EQ(interpreter.ExecuteLine("G0 X1"), kGcContinue);
  // Machine position (never moved) less the program origin.
  float x = 0, y = 0;
  interpreter.GetParameter(5061, x);
  interpreter.GetParameter(5062, y);
  EXPECT_EQ(x, -5.0f);
  EXPECT_EQ(y, -6.0f);
}

TEST(GcInterpreterState, OffsetsAndSystemsReachTheParameters) {
  GcInterpreter interpreter;
  GcDOM document;
  interpreter.SetDocument(&document);
  EXPECT_EQ(interpreter.ExecuteLine("G0 X5"), kGcContinue);
  EXPECT_EQ(interpreter.ExecuteLine("G92 X0"), kGcContinue);
  float value = 0;
  interpreter.GetParameter(5211, value);
  EXPECT_EQ(value, 5.0f);
  EXPECT_EQ(interpreter.axisOffsets.x, 5.0f);
  EXPECT_EQ(interpreter.ExecuteLine("G10 L2 P3 Y7"), kGcContinue);
  EXPECT_EQ(interpreter.ExecuteLine("G56"), kGcContinue);
  interpreter.GetParameter(5220, value);
  EXPECT_EQ(value, 3.0f);
  EXPECT_EQ(interpreter.originOffsets.y, 7.0f);
  EXPECT_EQ(interpreter.currentPosition.y, -7.0f);
  // The program end goes back to system 1 without offsets.
  EXPECT_EQ(interpreter.ExecuteLine("M30"), kGcProgramEnd);
  EXPECT_EQ(interpreter.coordinateSystem, 1);
  EXPECT_EQ(interpreter.currentPosition.x, 5.0f);
  EXPECT_EQ(interpreter.currentPosition.y, 0.0f);
}

TEST(GcInterpreterState, CompensationSideAndRadius) {
  GcInterpreter interpreter;
  GcDOM document;
  interpreter.SetDocument(&document);
  EXPECT_EQ(interpreter.ExecuteLine("G41 P2"), kGcContinue);
  EXPECT_EQ(interpreter.compensationSide, GcCompensation::Left);
  EXPECT_EQ(interpreter.compensationRadius, 2.0f);
  EXPECT_EQ(interpreter.ExecuteLine("G40"), kGcContinue);
  EXPECT_EQ(interpreter.compensationSide, GcCompensation::Off);
  EXPECT_FALSE(interpreter.ReaderState().ProgramPointSet());
  // A tool of diameter 0 leaves the moves uncompensated.
  EXPECT_EQ(interpreter.ExecuteLine("G42"), kGcContinue);
  EXPECT_EQ(interpreter.ExecuteLine("G1 X3 Y4 F10"), kGcContinue);
  ASSERT_EQ(document.size(), 1u);
  EXPECT_EQ(static_cast<const GcDOMMovement&>(*document[0]).endPosition, Position(3, 4, 0, 0, 0, 0));
}

// A quarter arc in each plane: G3 turns from the plane's first axis toward its
// second (X to Y, Y to Z, Z to X), G2 the other way. The arc node must run that
// way, so that its points, its drawing and its length follow the programmed arc.
TEST(GcInterpreterState, ArcsOfEveryPlaneRunTheWayTheyAreProgrammed) {
  const float h = 10 * std::sqrt(0.5f);
  const struct {
    const char* name;
    const char* program;
    Vector3 halfway;
  } cases[] = {
      {"XY, G3", "G0 X10\nG17 G3 X0 Y10 I-10 F1\n", {h, h, 0}},
      {"XY, G2", "G0 X10\nG17 G2 X0 Y-10 I-10 F1\n", {h, -h, 0}},
      {"YZ, G3", "G0 Y10\nG19 G3 Y0 Z10 J-10 F1\n", {0, h, h}},
      {"YZ, G2", "G0 Y10\nG19 G2 Y0 Z-10 J-10 F1\n", {0, h, -h}},
      {"XZ, G3", "G0 Z10\nG18 G3 Z0 X10 K-10 F1\n", {h, 0, h}},
      {"XZ, G2", "G0 Z10\nG18 G2 Z0 X-10 K-10 F1\n", {-h, 0, h}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GcLoadResult load = LoadProgram(c.program);
    ASSERT_EQ(load.result, kGcProgramEnd);
    ASSERT_EQ(load.document.size(), 2u);
    const auto& start = static_cast<const GcDOMMovement&>(*load.document[0]);
    const auto& arc = static_cast<const GcDOMArcMove&>(*load.document[1]);
    EXPECT_NEAR(arc.Sweep(start.endPosition), 1.5707964f, 1e-4f);
    const Position halfway = arc.Points(start.endPosition)[31];
    EXPECT_NEAR(halfway.x, c.halfway.x, 0.01f);
    EXPECT_NEAR(halfway.y, c.halfway.y, 0.01f);
    EXPECT_NEAR(halfway.z, c.halfway.z, 0.01f);
  }
}

}  // namespace
