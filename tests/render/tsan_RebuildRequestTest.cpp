// The poll thread asks for outline rebuilds while the GUI thread asks for
// full ones and takes them as it draws: every full request must be served
// by a full rebuild, never downgraded by a later outline request.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/RebuildRequest.h"

namespace {

TEST(RebuildRequestThreads, FullRequestsSurviveConcurrentOutlineRequests) {
  RebuildRequest request;
  std::atomic<bool> stop{false};
  std::thread poll([&] {
    while (!stop.load()) {
      request.Request(1);
    }
  });
  int fullServed = 0;
  constexpr int kFrames = 20000;
  for (int frame = 0; frame < kFrames; ++frame) {
    request.Request(0);
    // Whatever the poll thread did meanwhile, this frame rebuilds both lists.
    if (request.Take() == RebuildRequest::kFull) {
      ++fullServed;
    }
  }
  stop.store(true);
  poll.join();
  EXPECT_EQ(fullServed, kFrames);
}

}  // namespace
