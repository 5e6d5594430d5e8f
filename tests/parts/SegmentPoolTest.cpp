#include "parts/SegmentPool.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "parts/ProfileSegment.h"

namespace {

Position P(float x, float y) { return Position(x, y, 0, 0, 0, 0); }

// count segments of the two sizes the pool serves (moves and arcs) and the
// small classes in between, each carrying its index in line.
std::vector<SegmentPtr> MakeSegments(int count) {
  std::vector<SegmentPtr> segments;
  segments.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const float x = static_cast<float>(i);
    switch (i % 4) {
      case 0:
        segments.push_back(std::make_unique<PSegmentLinearMove>(i, P(x, 1), 100));
        break;
      case 1:
        segments.push_back(
            std::make_unique<PSegmentArcMove>(i, P(x, 2), Vector3{x, 0, 0}, Vector3{0, 0, 1}, 0));
        break;
      case 2:
        segments.push_back(std::make_unique<PSegmentSpindle>(i, P(x, 3), SpindleClockwise));
        break;
      default:
        segments.push_back(std::make_unique<PSegmentDelay>(i, P(x, 4), 0.5f));
        break;
    }
  }
  return segments;
}

// Bytes of slabs whose blocks are in use or held by threads other than this one.
std::size_t NotIdleHere() { return segment_pool::SlabBytes() - segment_pool::IdleBytes(); }

TEST(SegmentPool, RepeatedLoadsReuseTheFreedBlocks) {
  // A program loaded and dropped again and again must not take new memory
  // each time: its blocks are made again.
  std::size_t afterFirst = 0;
  for (int round = 0; round < 8; ++round) {
    {
      std::vector<SegmentPtr> segments = MakeSegments(20000);
      std::set<const void*> distinct;
      for (const SegmentPtr& s : segments) distinct.insert(s.get());
      ASSERT_EQ(distinct.size(), segments.size()) << "one block handed out twice";
      EXPECT_GE(segment_pool::SlabBytes(), 20000u * sizeof(PSegmentLinearMove));
    }
    if (round == 0) afterFirst = segment_pool::SlabBytes();
  }
  EXPECT_EQ(segment_pool::SlabBytes(), afterFirst);
}

TEST(SegmentPool, SegmentsFreedOnAnotherThreadAreReused) {
  // Each round's thread makes 5000 segments that this thread frees. This
  // thread keeps up to two batches of 64 free blocks of each size to itself,
  // which the next round's thread cannot reach, and the pool may have to cut
  // a new slab of each size for them: that much growth is allowed, a round's
  // worth (the blocks not reused) is not.
  constexpr std::size_t kOwnCache = 2 * 64 * (sizeof(PSegmentLinearMove) + sizeof(PSegmentArcMove)) +
                                    2 * segment_pool::kSlabBytes;
  std::size_t afterFirst = 0;
  for (int round = 0; round < 6; ++round) {
    std::vector<SegmentPtr> segments;
    std::thread([&] { segments = MakeSegments(5000); }).join();
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(segments[static_cast<std::size_t>(i)]->line, i);
    segments.clear();
    if (round == 0) afterFirst = segment_pool::SlabBytes();
  }
  EXPECT_LE(segment_pool::SlabBytes(), afterFirst + kOwnCache);
  static_assert(kOwnCache < 5000 * sizeof(PSegmentLinearMove) / 4, "a round's worth would pass");
}

TEST(SegmentPool, EndingThreadHandsItsFreeBlocksBack) {
  // Fewer segments than a thread keeps to itself: without the hand-back
  // they would stay with the ended thread, lost to every other.
  MakeSegments(1000);  // blocks in the depot, so the thread needs no slab of its own
  const std::size_t before = NotIdleHere();
  std::thread([] { MakeSegments(100); }).join();
  EXPECT_EQ(NotIdleHere(), before);
}

#if defined(__SANITIZE_ADDRESS__)
// The pool must not hide from the address checker what the heap did not.
TEST(SegmentPoolDeathTest, FreedSegmentIsPoisoned) {
  struct Case {
    const char* name;
    void (*fault)(ProfileSegment* segment);
  };
  constexpr Case kCases[] = {
      {"read after free",
       [](ProfileSegment* segment) {
         delete segment;
         volatile std::int32_t line = segment->line;
         (void)line;
       }},
      {"double free",
       [](ProfileSegment* segment) {
         delete segment;
         delete segment;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Through a volatile pointer, so the compiler cannot see what is freed.
    ProfileSegment* volatile segment = new PSegmentLinearMove(1, P(1, 2), 0);
    EXPECT_DEATH(c.fault(segment), "use-after-poison");
    delete segment;
  }
}
#endif

}  // namespace
