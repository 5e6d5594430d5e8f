// The poll thread records while the GUI thread opens and closes traces.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "motion/MotionTrace.h"
#include "params/MachineParameters.h"
#include "support/ScratchTempFolder.h"

namespace {

// The two threads share one MotionTrace with no lock of the test's own, so recording may fall
// before, during or after an Open or Close.
class TracerThreadsTest : public ScratchTempFolderTest {};

TEST_F(TracerThreadsTest, RecordingWhileTracesOpenAndClose) {
  MotionTrace trace;
  MachineParameters parameters;
  std::atomic<bool> stop{false};
  std::thread poll([&] {
    uint32_t line = 0;
    while (!stop.load()) {
      parameters.CurrentLineNumber.Set(line++);
      trace.RecordStatus(parameters);
    }
  });
  for (int i = 0; i < 20; ++i) {
    // Round 0 closes its trace but rounds 1 and 2 don't, so rounds 2 and 3 switch files without a
    // Close between.
    trace.Open(scratch + "/t" + std::to_string(i % 2) + ".vcd");
    std::this_thread::yield();
    if (i % 3 == 0) {
      trace.Close();
    }
  }
  stop.store(true);
  poll.join();
  // Round 19 skips Close, as 19 % 3 is 1.
  trace.Close();
  EXPECT_FALSE(trace.IsOpen());
}

}  // namespace
