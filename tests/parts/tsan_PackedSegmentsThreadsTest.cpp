// A list held packed is read on several threads at once (the display on the
// GUI thread while a save runs on another): each unpacks its own segments
// from it, and the comments they all share are held and let go side by side.

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "parts/PackedSegments.h"

namespace {

TEST(PackedSegmentsThreads, OneListUnpackedAndCopiedOnManyThreads) {
  Profile::SegmentList list;
  for (int i = 0; i < 64; ++i) {
    list.push_back(std::make_unique<PSegmentLinearMove>(i, Position(static_cast<float>(i), 1, 0, 0, 0, 0), 100.0f));
    list.back()->comments = {"part " + std::to_string(i / 8)};
    list.back()->UpdateBounds();
  }
  auto packed = std::make_unique<PackedSegments>(std::initializer_list<const Profile::SegmentList*>{&list});
  list.clear();  // the packed list's handles are now the comments' only holders

  constexpr int kThreads = 4;
  std::vector<int> mismatches(kThreads, 0);
  {
    std::vector<std::jthread> readers;
    for (int t = 0; t < kThreads; ++t) {
      readers.emplace_back([&packed, &mismatches, t] {
        for (int round = 0; round < 200; ++round) {
          Profile::SegmentList back;
          if (round % 10 == 0) {
            const PackedSegments copy(*packed);
            copy.Unpack({&back});
          } else {
            packed->Unpack({&back});
          }
          for (std::size_t i = 0; i < back.size(); ++i) {
            if (back[i]->line != static_cast<int32_t>(i) || back[i]->comments.size() != 1) ++mismatches[t];
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  Profile::SegmentList last;
  packed->Unpack({&last});
  packed.reset();  // the unpacked segments keep the comments alive
  ASSERT_EQ(last.size(), 64u);
  EXPECT_EQ(last[63]->comments.front(), "part 7");
}

// Each thread unpacks, round after round, into the same list its segments
// are then overwritten in, from two packed lists taking turns: the comments
// that every thread's segments share are let go and taken up in place.
TEST(PackedSegmentsThreads, ListsReusedAcrossUnpacksOnManyThreads) {
  Profile::SegmentList lists[2];
  for (int which = 0; which < 2; ++which) {
    for (int i = 0; i < 32 + 16 * which; ++i) {
      auto s = std::make_unique<PSegmentLinearMove>(i, Position(static_cast<float>(i), 1, 0, 0, 0, 0), 100.0f);
      if (i % 4 == which) s->comments = {"list " + std::to_string(which)};
      s->UpdateBounds();
      lists[which].push_back(std::move(s));
    }
  }
  const PackedSegments packed[2] = {PackedSegments({&lists[0]}), PackedSegments({&lists[1]})};
  lists[0].clear();
  lists[1].clear();

  constexpr int kThreads = 4;
  std::vector<int> mismatches(kThreads, 0);
  {
    std::vector<std::jthread> readers;
    for (int t = 0; t < kThreads; ++t) {
      readers.emplace_back([&packed, &mismatches, t] {
        Profile::SegmentList back;
        for (int round = 0; round < 200; ++round) {
          const int which = (round + t) % 2;
          packed[which].Unpack({&back});
          if (back.size() != static_cast<std::size_t>(32 + 16 * which)) ++mismatches[t];
          for (std::size_t i = 0; i < back.size(); ++i) {
            const bool commented = static_cast<int>(i % 4) == which;
            if (back[i]->line != static_cast<int32_t>(i) || back[i]->comments.empty() == commented) ++mismatches[t];
          }
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
