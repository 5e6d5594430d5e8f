// The controller's poll thread writes status parameters while the GUI thread
// reads them. Run under ThreadSanitizer: any data race on a value or a flag
// fails the run, and a torn composite value fails the checks below.
#include "params/MachineParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int kRounds = 20000;

TEST(ParameterThreads, PollWritesWhileGuiReads) {
  MachineParameters params;
  std::atomic<bool> done{false};
  std::atomic<bool> reading{false};
  long reads = 0;

  std::jthread poll([&] {
    while (!reading) std::this_thread::yield();  // overlap the two threads
    for (int i = 0; i < kRounds; ++i) {
      const float v = static_cast<float>(i);
      const Position all{v, v, v, v, v, v};
      EXPECT_TRUE(params.SetById(3, &all, false));  // MachineCoordinate
      EXPECT_TRUE(params.SetById(10, &v, false));   // CurrentVoltage
      const uint64_t inputs = (i % 2 == 0) ? ~0ull : 0ull;
      EXPECT_TRUE(params.SetById(5, &inputs, false));  // InputsState
      const InputPin pin{static_cast<uint16_t>(i % 2 == 0 ? 7 : 9), i % 2 == 0, 0};
      params.ThcUpInput.SetValue(pin, true);
      params.DeviceName.Set(std::string(i % 2 == 0 ? "aaaa" : "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"));
      params.UpdateDerived();
    }
    done = true;
  });

  std::jthread gui([&] {
    reading = true;
    while (!done) {
      ++reads;
      const Position machine = params.MachineCoordinate.Get();
      EXPECT_TRUE(machine.x == machine.y && machine.y == machine.z && machine.z == machine.a &&
                  machine.a == machine.b && machine.b == machine.c)
          << "torn position";
      const Position current = params.CurrentPosition.Get();
      EXPECT_TRUE(current.x == current.y && current.a == current.c) << "torn derived position";
      const InputPin pin = params.ThcUpInput.Get();
      EXPECT_TRUE((pin.pin == 7 && pin.polarity) || (pin.pin == 9 && !pin.polarity) || pin.pin == 0)
          << "torn pin";
      const std::string name = params.DeviceName.Get();
      EXPECT_TRUE(name == "aaaa" || name == "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb" || name.empty());
      unsigned char raw[24];
      size_t capacity = sizeof raw;
      EXPECT_TRUE(params.GetById(3, raw, &capacity));
      float first = 0, last = 0;
      std::memcpy(&first, raw, 4);
      std::memcpy(&last, raw + 20, 4);
      EXPECT_EQ(first, last) << "torn raw copy";
      (void)params.IsInputActive(InputPin{3, true});
      (void)params.CurrentVoltage.ToString();
      (void)params.ThcMinimumFeedRate.modified.load();
      params.CurrentPosition.modified = false;  // the GUI clears what it has shown
    }
  });
  poll.join();
  gui.join();
  EXPECT_GT(reads, 0);
}

}  // namespace
