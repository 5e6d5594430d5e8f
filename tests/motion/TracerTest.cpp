// Regenerate: ZU_UPDATE_GOLDEN=1 ctest -R motion_tests; read the diff before committing.
//
// The trace file is read by waveform viewers: its text is the contract, so a
// short trace of the motion controller is compared with a golden file and the
// value formats with exact lines.

#include "motion/Tracer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "core/Log.h"
#include "motion/MotionTrace.h"
#include "params/MachineParameters.h"
#include "support/FileText.h"
#include "support/Golden.h"
#include "support/ScratchTempFolder.h"

namespace {

// The lines after "$dumpvars" and the initial values of `signals` signals.
std::string Samples(const std::string& text, int signals) {
  size_t at = text.find("$dumpvars\n");
  if (at == std::string::npos) {
    return "<no dumpvars>";
  }
  // Steps over "$dumpvars\n", ten characters with its newline, to the first initial value.
  at += 10;
  // An initial value takes two lines, its time and its value, so three signals mean six newlines
  // to pass. What is left is the samples recorded after opening.
  for (int i = 0; i < 2 * signals; ++i) {
    at = text.find('\n', at) + 1;
  }
  return text.substr(at);
}

class TracerTest : public ScratchTempFolderTest {
 protected:
  uint64_t now = 7'000'000;  // microseconds of the simulated clock
  // The lambda reads the member at each call, so a test moves the trace's time just by changing
  // now.
  Tracer::Clock clock = [this] { return now; };
  std::string Path(const char* name) { return scratch + "/" + name; }
};

TEST_F(TracerTest, ShortMotionTraceMatchesGoldenFile) {
  MotionTrace trace(clock);
  MachineParameters p;
  p.TorchSpindleOutput.Set(OutputPin(3, true));
  p.ProbeInput.Set(InputPin{40, false, 0});
  p.CurrentLineNumber.Set(uint32_t{0xffffffffu});  // -1: equal to the handle's start, not recorded
  p.CurrentFeedRate.Set(2500.0f);
  p.MachineCoordinate.Set(Position(10.5f, -2.25f, 60, 0, 0, 0));
  p.PulserPosition.Set(PositionI(1000, -250, 6000, 0, 0, 0));
  // Pin n is bit n-1 in both state words: the input on pin 40 is bit 39, the output on pin 3 is
  // bit 2.
  p.InputsState.Set(uint64_t{1} << 39);  // pin 40: the touch input
  p.OutputsState.Set(uint32_t{0b100});   // pin 3: the torch

  trace.RecordStatus(p);  // closed: only the handles follow
  const std::string path = Path("short.vcd");
  trace.Open(path);
  trace.RecordStatus(p);
  now += 1500;
  p.CurrentLineNumber.Set(uint32_t{70});
  p.CurrentFeedRate.Set(1200.0f);
  p.StopFault.Set(static_cast<uint32_t>(StopFaults::sfArcLost));
  p.OutputsState.Set(uint32_t{0});
  trace.RecordStatus(p);
  // Had the repeated status been recorded, its samples would carry time 1510 and the golden
  // comparison would fail.
  now += 10;
  trace.RecordStatus(p);  // nothing changed: nothing recorded
  // Close writes the samples still waiting in the ring, so the file is read after it.
  trace.Close();

  golden::ExpectMatches(std::filesystem::path(ZU_TEST_DATA_DIR) / "motion/short_trace.vcd",
                        ReadFileText(path));
}

TEST_F(TracerTest, ValueFormatsAndTimes) {
  Tracer tracer(clock);
  // Identifiers follow the order of the AddSignal calls: w is >#, n is >$ and r is >%. The
  // expected text below depends on that order.
  TraceSignal wire = tracer.AddSignal("w", TraceKind::Wire);
  TraceSignal number = tracer.AddSignal("n", TraceKind::Integer);
  TraceSignal real = tracer.AddSignal("r", TraceKind::Real);
  const std::string path = Path("formats.vcd");
  tracer.Open(path);

  // Time counts from the first sample, not from Open: this one is #0 although the clock stood at
  // 7000000 when the file was opened. The next clock value has 1484 in its low 32 bits, and 1484
  // minus 0xfffffff0, modulo 2^32, gives the expected 1500.
  now = 0xfffffff0u;  // the 32-bit time wraps between samples
  number.SetInt(5);
  now += 1500;
  number.SetInt(0);
  number.SetInt(-1);
  number.SetInt(-1);  // unchanged
  wire.SetBool(true);
  wire.SetBool(false);
  real.SetFloat(12.5f);
  real.SetFloat(-0.0625f);
  real.SetFloat(std::numeric_limits<float>::quiet_NaN());
  real.SetFloat(std::numeric_limits<float>::quiet_NaN());  // NaN always differs
  tracer.Close();

  // A time line precedes each value even when the time has not moved. Integers are binary without
  // leading zeros, and -1 is its 32 two's complement ones; reals have six decimals. The repeated
  // -1 adds no sample but the repeated NaN does, so ten calls give nine samples.
  EXPECT_EQ(Samples(ReadFileText(path), 3),
            "#0\nb101 >$\n"
            "#1500\nb0 >$\n"
            "#1500\nb11111111111111111111111111111111 >$\n"
            "#1500\n1>#\n"
            "#1500\n0>#\n"
            "#1500\nr12.500000 >%\n"
            "#1500\nr-0.062500 >%\n"
            "#1500\nrnan >%\n"
            "#1500\nrnan >%\n");
}

TEST_F(TracerTest, InitialDumpDeclaresEverySignalAtTimeZero) {
  MotionTrace trace(clock);
  const std::string path = Path("empty.vcd");
  trace.Open(path);
  trace.Close();
  const std::string text = ReadFileText(path);
  EXPECT_NE(text.find("$var real 32 ># CurrentFeedRate $end\n"), std::string::npos);
  EXPECT_NE(text.find("$var wire 1 >. TorchSpindleState $end\n"), std::string::npos);
  // Identifiers run upward from # (character 35), so D (character 68) belongs to the signal at
  // index 33, the last of the 34.
  EXPECT_NE(text.find("$var integer 32 >D SegmentQueueSize $end\n"), std::string::npos);
  EXPECT_NE(text.find("$upscope $end\n$enddefinitions $end\n$dumpvars\n#0\nr0.000000 >#\n#0\nb0 >$\n"),
            std::string::npos);
  EXPECT_EQ(Samples(text, 34), "");  // nothing after the 34 initial values
}

TEST_F(TracerTest, FullRingIsWrittenWithoutWaitingForTheClose) {
  Tracer tracer(clock);
  tracer.AddSignal("n", TraceKind::Integer);
  const std::string path = Path("ring.vcd");
  tracer.Open(path);
  // Open has already put the header on disk, so a later write shows as growth beyond this size.
  const size_t header = std::filesystem::file_size(path);
  // Leaves the ring one sample short of full. Record is called directly because it keeps repeats:
  // the first value, 0, equals the initial one and still counts in the total below.
  for (size_t i = 0; i + 1 < Tracer::kRingSamples; ++i) {
    tracer.Record(0, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(std::filesystem::file_size(path), header) << "written before the ring was full";
  // This sample fills the ring and makes the tracer write it out, so the file can be read before
  // Close.
  tracer.Record(0, 7);
  const std::string text = ReadFileText(path);
  EXPECT_NE(text.find("\nb111 >#\n"), std::string::npos);  // the last sample is written
  size_t lines = 0;
  for (char c : Samples(text, 1)) {
    lines += c == '\n';
  }
  EXPECT_EQ(lines, 2 * Tracer::kRingSamples);
  tracer.Close();
}

TEST_F(TracerTest, ReopeningWritesThePendingSamplesOfTheOldFile) {
  Tracer tracer(clock);
  TraceSignal number = tracer.AddSignal("n", TraceKind::Integer);
  const std::string first = Path("first.vcd");
  const std::string second = Path("second.vcd");
  number.SetInt(3);  // no trace open: dropped
  tracer.Open(first);
  number.SetInt(4);
  // Opening over an open trace has to write the waiting 4 to the old file first. If it were
  // dropped or carried over to the new file, a comparison below would fail.
  tracer.Open(second);
  number.SetInt(6);
  tracer.Close();
  number.SetInt(9);  // closed again: dropped
  EXPECT_EQ(Samples(ReadFileText(first), 1), "#0\nb100 >#\n");
  EXPECT_EQ(Samples(ReadFileText(second), 1), "#0\nb110 >#\n");
}

TEST_F(TracerTest, MotionTraceOpenRecordsTheFirstStatusWholeAgain) {
  MotionTrace trace(clock);
  MachineParameters p;
  p.CurrentFeedRate.Set(800.0f);
  const std::string first = Path("a.vcd");
  trace.Open(first);
  trace.RecordStatus(p);
  trace.Close();
  const std::string second = Path("b.vcd");
  trace.Open(second);
  trace.RecordStatus(p);  // same values as before, yet the new file shows them
  trace.Close();
  // Samples skips the initial dump, so a match can come only from the recorded status. If Open did
  // not forget the last values, 800 would be compared with 800 and nothing recorded.
  EXPECT_NE(Samples(ReadFileText(second), 34).find("r800.000000 >#"), std::string::npos);
}

TEST_F(TracerTest, UncreatableFileLeavesTheTracerClosed) {
  Tracer tracer(clock);
  TraceSignal number = tracer.AddSignal("n", TraceKind::Integer);
  tracer.Open(Path("missing-folder/x.vcd"));
  EXPECT_FALSE(tracer.IsOpen());
  // With no file open, recording and closing do nothing, and the missing folder is not created on
  // the way.
  number.SetInt(1);
  tracer.Close();
  EXPECT_FALSE(std::filesystem::exists(Path("missing-folder")));
}

TEST_F(TracerTest, RunTraceFileIsPrivateInTheTemporaryFolder) {
  const std::string path = TempFileName("vcd");
  ASSERT_FALSE(path.empty());
  MotionTrace trace(clock);
  trace.Open(path);
  EXPECT_TRUE(trace.IsOpen());
  trace.Close();
  const std::filesystem::path file(path);
  EXPECT_EQ(file.parent_path().string() + "/", TempPath(""));
  EXPECT_EQ(file.filename().string().substr(0, 3), "vcd");
  EXPECT_EQ(file.extension(), ".tmp");
  // The mask keeps the nine read, write and execute bits. They are checked after the trace has
  // opened and closed the file, so opening it must not widen the owner's read and write access.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
