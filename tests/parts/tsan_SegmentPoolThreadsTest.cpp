// Segments are made on worker threads (load, kerf, leads) and dropped on
// others; the pool's blocks pass between threads' caches and the shared depot.
// Each segment must stay whole until it is freed, whichever thread made or
// frees it, and no block may be handed out twice.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "parts/ProfileSegment.h"
#include "parts/SegmentPool.h"

namespace {

// Lists of segments handed from the threads that make them to those that free them.
class Handover {
 public:
  void Put(std::vector<SegmentPtr> list) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      lists.push_back(std::move(list));
    }
    ready.notify_one();
  }
  // An empty list once every maker has finished and nothing is left.
  std::vector<SegmentPtr> Take() {
    std::unique_lock<std::mutex> hold(lock);
    ready.wait(hold, [&] { return !lists.empty() || makersLeft == 0; });
    if (lists.empty()) return {};
    std::vector<SegmentPtr> list = std::move(lists.front());
    lists.pop_front();
    return list;
  }
  void MakerDone() {
    {
      const std::lock_guard<std::mutex> hold(lock);
      --makersLeft;
    }
    ready.notify_all();
  }
  explicit Handover(int makers) : makersLeft(makers) {}

 private:
  std::mutex lock;  // held for one put or take
  std::condition_variable ready;
  std::deque<std::vector<SegmentPtr>> lists;
  int makersLeft;
};

SegmentPtr Make(int maker, int index) {
  const float x = static_cast<float>(index);
  const float y = static_cast<float>(maker);
  const Position end(x, y, 0, 0, 0, 0);
  if (index % 3 == 0) {
    return std::make_unique<PSegmentArcMove>(index, end, Vector3{x, y + 1, 0}, Vector3{0, 0, 1}, 0);
  }
  return std::make_unique<PSegmentLinearMove>(index, end, static_cast<float>(maker));
}

TEST(SegmentPoolThreads, SegmentsMadeOnOneThreadAndFreedOnAnotherStayWhole) {
  constexpr int kMakers = 4;
  constexpr int kFreers = 3;
  constexpr int kLists = 40;
  constexpr int kPerList = 300;
  Handover handover(kMakers);
  std::vector<int> damaged(kFreers, 0);
  std::vector<std::jthread> threads;
  for (int m = 0; m < kMakers; ++m) {
    threads.emplace_back([&, m] {
      for (int l = 0; l < kLists; ++l) {
        std::vector<SegmentPtr> list;
        for (int i = 0; i < kPerList; ++i) list.push_back(Make(m, i));
        // Some made and dropped on the same thread, as a step's scratch copies are.
        for (int i = 0; i < kPerList; i += 7) list[static_cast<std::size_t>(i)] = Make(m, i);
        handover.Put(std::move(list));
      }
      handover.MakerDone();
    });
  }
  for (int f = 0; f < kFreers; ++f) {
    threads.emplace_back([&, f] {
      for (std::vector<SegmentPtr> list = handover.Take(); !list.empty(); list = handover.Take()) {
        const float maker = list.front()->end.y;
        for (int i = 0; i < kPerList; ++i) {
          const ProfileSegment& s = *list[static_cast<std::size_t>(i)];
          const bool arc = i % 3 == 0;
          if (s.line != i || s.end.x != static_cast<float>(i) || s.end.y != maker ||
              s.kind != (arc ? SegmentKind::ArcMove : SegmentKind::LinearMove) ||
              (arc && static_cast<const PSegmentArcMove&>(s).centre.y != maker + 1)) {
            ++damaged[static_cast<std::size_t>(f)];
          }
        }
        // Freed on this thread, some of the blocks made again here at once.
        list.clear();
        for (int i = 0; i < 50; ++i) list.push_back(Make(-1, i));
      }
    });
  }
  threads.clear();
  for (int f = 0; f < kFreers; ++f) EXPECT_EQ(damaged[static_cast<std::size_t>(f)], 0) << "freer " << f;
  // Every thread has ended and handed its blocks back: nothing is in use,
  // and all a slab may hold besides its free blocks is its head and an end
  // too short for a block. (A slab is at least half its largest size.)
  const std::size_t slabs = 2 * segment_pool::SlabBytes() / segment_pool::kSlabBytes + 1;
  EXPECT_LE(segment_pool::SlabBytes() - segment_pool::IdleBytes(), slabs * segment_pool::kLargest)
      << "blocks left with ended threads";
}

}  // namespace
