#pragma once
// Program-run tests: a connected controller whose simulated board takes the
// queued commands but lets no time pass, so each run's commands can be read
// back from the board's record as short text rows and compared with a table.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "parts/Profile.h"
#include "parts/ProfileSegment.h"

namespace controller_test {

inline std::string Num(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

inline std::string Xyz(const BoardRecord& r, size_t at) {
  return Num(PayloadAt<float>(r, at)) + "," + Num(PayloadAt<float>(r, at + 4)) + "," +
         Num(PayloadAt<float>(r, at + 8));
}

// One row per program command: code, line, then its values.
inline std::optional<std::string> Row(const BoardRecord& r) {
  const std::string line = std::to_string(PayloadAt<int32_t>(r, 0));
  switch (r.code) {
    case CommandCode::MoveTo:
      return "move " + line + " " + Xyz(r, 8) + " f" + Num(PayloadAt<float>(r, 4)) + " p" +
             std::to_string(PayloadAt<uint32_t>(r, 32));
    case CommandCode::ProbeTo:
      return "probe " + line + " " + Xyz(r, 8) + " flag" + std::to_string(PayloadAt<uint32_t>(r, 36));
    case CommandCode::ProbeToWithFeed:
      return "probe " + line + " " + Xyz(r, 8) + " f" + Num(PayloadAt<float>(r, 4));
    case CommandCode::ArcTo:
      return "arc " + line + " " + Xyz(r, 8) + " c" + Xyz(r, 32) + " n" + Num(PayloadAt<float>(r, 52)) + " f" +
             Num(PayloadAt<float>(r, 4)) + " p" + std::to_string(PayloadAt<uint32_t>(r, 56));
    case CommandCode::Delay:
      return "delay " + line + " " + std::to_string(PayloadAt<uint32_t>(r, 4)) + " k" +
             std::to_string(PayloadAt<int32_t>(r, 8));
    case CommandCode::Spindle:
      return std::string(PayloadAt<uint8_t>(r, 9) != 0 ? "on " : "off ") + line + " s" +
             Num(PayloadAt<float>(r, 4));
    case CommandCode::SetOutput:
      return "out " + line + " " + std::to_string(PayloadAt<int32_t>(r, 8)) + " " +
             std::to_string(PayloadAt<uint8_t>(r, 12));
    case CommandCode::ThcControl:
      return "thc " + line + " " + std::to_string(PayloadAt<int32_t>(r, 4));
    default:
      return std::nullopt;  // status polls, parameters and the like
  }
}

inline std::vector<std::string> Rows(const std::vector<BoardRecord>& records) {
  std::vector<std::string> rows;
  for (const BoardRecord& r : records) {
    if (auto row = Row(r)) rows.push_back(*row);
  }
  return rows;
}

// Paths built segment by segment (z 0), linked so that lengths are known.
class PathBuilder {
 public:
  explicit PathBuilder(int32_t line) : line(line) {}
  PathBuilder& Rapid(float x, float y) { return Add(std::make_unique<PSegmentRapidMove>(line, P(x, y), 0.0f)); }
  PathBuilder& Line(float x, float y, float feed = 0.0f) {
    return Add(std::make_unique<PSegmentLinearMove>(line, P(x, y), feed));
  }
  PathBuilder& Probe(float x, float y, float feed) {
    return Add(std::make_unique<PSegmentLinearProbe>(line, P(x, y), feed));
  }
  // Counter-clockwise about (cx, cy).
  PathBuilder& Arc(float x, float y, float cx, float cy, float feed = 0.0f) {
    return Add(std::make_unique<PSegmentArcMove>(line, P(x, y), Vector3{cx, cy, 0}, Vector3{0, 0, 1}, feed));
  }
  PathBuilder& On() { return Add(std::make_unique<PSegmentSpindle>(line, Last(), SpindleClockwise)); }
  PathBuilder& Off() { return Add(std::make_unique<PSegmentSpindle>(line, Last(), SpindleOff)); }
  PathBuilder& Dwell(float seconds) { return Add(std::make_unique<PSegmentDelay>(line, Last(), seconds)); }
  PathBuilder& MCode(int32_t code) { return Add(std::make_unique<PSegmentMCode>(line, Last(), code)); }
  PathBuilder& Line(int32_t newLine) {
    line = newLine;
    return *this;
  }
  Profile Build() {
    Profile copy(path);
    copy.LinkSegments();
    return copy;
  }

 private:
  static Position P(float x, float y) { return Position(x, y, 0, 0, 0, 0); }
  Position Last() const { return path.empty() ? Position() : path.back()->end; }
  PathBuilder& Add(SegmentPtr s) {
    path.push_back(std::move(s));
    return *this;
  }
  int32_t line;
  Profile path;
};

class RunTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    params->ProgramOffset.Set(Position(100, 50, -10, 0, 0, 0));
    params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
    params->TouchSensorEnabled.Set(false);
    params->PierceHeight.Set(3.8f);
    params->PierceTime.Set(0.5f);
    params->CuttingHeight.Set(1.5f);
    params->SafeZ.Set(60.0f);
    params->TraverseMaxFeedRate.Set(5000.0f);
    params->CuttingFeedRate.Set(2000.0f);
    ConnectToIdle();
    simulator->SetTimeScale(0);  // the board takes commands and never finishes them
    PollTurns();                 // CurrentPosition is the board's 0 less the offset
  }

  // Queues a run of path and returns the program commands the board took.
  std::vector<std::string> Run(Profile path, std::optional<Point> start = std::nullopt, bool* result = nullptr) {
    const size_t before = Records().size();
    bool ok = false;
    {
      auto hold = controller->Lock();
      ok = MotionControllerTestAccess::MotionStart(*controller, std::move(path), start);
    }
    if (result != nullptr) *result = ok;
    return Sent(before);
  }

  // The program commands taken since `before`, once the queue has drained.
  std::vector<std::string> Sent(size_t before) {
    EXPECT_TRUE(Eventually([&] { return controller->Link()->IsQueueEmpty(); }));
    PollTurns();
    return Rows(RecordsSince(before));
  }
};

}  // namespace controller_test
