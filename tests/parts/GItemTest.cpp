#include "parts/GItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "parts/SegmentPool.h"

namespace {

float RadiusOf(const Vector3& p) { return std::sqrt(p.x * p.x + p.y * p.y); }

TEST(GArcTest, QuarterCircleWalksSixtyFourPointsEndingExactly) {
  const GArc arc(GItemStyle::Arc, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  const std::vector<Vector3> points = arc.Points();
  ASSERT_EQ(points.size(), 64u);
  // 1/64 of 90 degrees from the start, cut toward zero to 0.001.
  EXPECT_FLOAT_EQ(points[0].x, 9.996f);
  EXPECT_FLOAT_EQ(points[0].y, 0.245f);
  EXPECT_FLOAT_EQ(points[0].z, 0.0f);
  EXPECT_EQ(points.back(), Vector3(0, 10, 0));
  for (const Vector3& p : points) {
    EXPECT_FALSE(p == Vector3(10, 0, 0)) << "the start is not part of the walk";
    EXPECT_NEAR(RadiusOf(p), 10.0f, 0.002f);
    EXPECT_GE(p.x, 0.0f);
    EXPECT_GE(p.y, 0.0f);
  }
}

TEST(GArcTest, ClockwiseNormalWalksClockwise) {
  const GArc arc(GItemStyle::Arc, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, 0, -1});
  const std::vector<Vector3> points = arc.Points();
  ASSERT_EQ(points.size(), 64u);
  // Three quarters of a turn the other way, through the lower half.
  Vector3 previous(10, 0, 0);
  bool visitedThirdQuadrant = false;
  for (const Vector3& p : points) {
    const float cross = previous.x * p.y - previous.y * p.x;
    EXPECT_LT(cross, 0.0f) << "every step turns clockwise";
    EXPECT_NEAR(RadiusOf(p), 10.0f, 0.002f);
    visitedThirdQuadrant |= p.x < -5 && p.y < -5;
    previous = p;
  }
  EXPECT_TRUE(visitedThirdQuadrant);
  EXPECT_EQ(points.back(), Vector3(0, 10, 0));
}

TEST(GArcTest, StartEqualToEndIsAFullCircle) {
  const GArc arc(GItemStyle::Arc, {5, 0, 0}, {5, 0.0005f, 0}, {0, 0, 0}, {0, 0, 1});
  const std::vector<Vector3> points = arc.Points();
  ASSERT_EQ(points.size(), 64u);
  // Half way round the walk stands opposite the start.
  EXPECT_NEAR(points[31].x, -5.0f, 0.002f);
  EXPECT_NEAR(points[31].y, 0.0f, 0.002f);
  EXPECT_NEAR(points[15].y, 5.0f, 0.002f);
  EXPECT_NEAR(points[47].y, -5.0f, 0.002f);
}

TEST(GArcTest, HelixRisesEvenly) {
  const GArc arc(GItemStyle::Arc, {10, 0, 0}, {-10, 0, 6.4f}, {0, 0, 0}, {0, 0, 1});
  const std::vector<Vector3> points = arc.Points();
  ASSERT_EQ(points.size(), 64u);
  EXPECT_NEAR(points[0].z, 0.1f, 0.001f);
  EXPECT_NEAR(points[31].z, 3.2f, 0.002f);
  EXPECT_FLOAT_EQ(points.back().z, 6.4f);
}

TEST(GArcTest, BoundsCoverTheArcInXY) {
  const GArc half(GItemStyle::Arc, {10, 0, 3}, {-10, 0, 3}, {0, 0, 3}, {0, 0, 1});
  const Box3 box = half.Bounds();
  EXPECT_FLOAT_EQ(box.min.x, -10);
  EXPECT_FLOAT_EQ(box.max.x, 10);
  EXPECT_NEAR(box.min.y, 0, 1e-4);
  EXPECT_NEAR(box.max.y, 10, 1e-4);
  EXPECT_EQ(box.min.z, 0);
  EXPECT_EQ(box.max.z, 0);

  const GArc lower(GItemStyle::Arc, {10, 0, 0}, {-10, 0, 0}, {0, 0, 0}, {0, 0, -1});
  EXPECT_NEAR(lower.Bounds().min.y, -10, 1e-4);
  EXPECT_NEAR(lower.Bounds().max.y, 0, 1e-4);
}

TEST(GItemTest, LineAndPointBoundsAndPoints) {
  const GLine line(GItemStyle::FeedLine, {5, 1, 0}, {2, 3, 0});
  EXPECT_EQ(line.Bounds().min, Vector3(2, 1, 0));
  EXPECT_EQ(line.Bounds().max, Vector3(5, 3, 0));
  ASSERT_EQ(line.Points().size(), 2u);
  EXPECT_EQ(line.Points()[0], Vector3(5, 1, 0));
  EXPECT_EQ(line.Points()[1], Vector3(2, 3, 0));

  const GPoint point(GItemStyle::TorchOnPoint, {1, 2, 3});
  EXPECT_EQ(point.Bounds().min, Vector3(1, 2, 3));
  EXPECT_EQ(point.Bounds().max, Vector3(1, 2, 3));
  ASSERT_EQ(point.Points().size(), 1u);
}

TEST(GItemTest, CloneKeepsClassStyleAndGeometry) {
  const GArc arc(GItemStyle::Arc, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -1});
  std::unique_ptr<GItem> copy = arc.CloneItem();
  auto* asArc = dynamic_cast<GArc*>(copy.get());
  ASSERT_NE(asArc, nullptr);
  EXPECT_EQ(asArc->style, GItemStyle::Arc);
  EXPECT_EQ(asArc->normal, Vector3(0, 0, -1));
  EXPECT_EQ(asArc->Points().back(), arc.Points().back());

  const GPoint point(GItemStyle::MCodePoint, {4, 5, 6});
  std::unique_ptr<GItem> pointCopy = point.CloneItem();
  ASSERT_NE(dynamic_cast<GPoint*>(pointCopy.get()), nullptr);
  EXPECT_EQ(pointCopy->style, GItemStyle::MCodePoint);
}

// Bytes of pool blocks in use, or held by threads other than this one.
std::size_t PoolBytesInUseHere() { return segment_pool::SlabBytes() - segment_pool::IdleBytes(); }

// A large program's drawing holds millions of items, made and dropped a
// contour list at a time: they come from the segment pool, a block each of
// their own size that goes back whole however the item is deleted, and the
// next drawing makes them again instead of taking new memory.
TEST(GItemTest, ItemsAreTakenFromTheSegmentPoolAndMadeAgainOnceDropped) {
  const GPoint point(GItemStyle::TorchOnPoint, {1, 2, 0});
  const GLine line(GItemStyle::FeedLine, {0, 0, 0}, {1, 0, 0});
  const GArc arc(GItemStyle::Arc, {10, 0, 0}, {0, 10, 0}, {0, 0, 0}, {0, 0, 1});
  const struct {
    const GItem* item;
    std::size_t bytes;
  } kinds[] = {{&point, sizeof(GPoint)}, {&line, sizeof(GLine)}, {&arc, sizeof(GArc)}};
  constexpr int kItems = 30000;
  std::size_t afterFirst = 0;
  for (int round = 0; round < 4; ++round) {
    const std::size_t inUseBefore = PoolBytesInUseHere();
    {
      // Dropped through the clone's own base: the size reaches the pool
      // through the virtual destructor.
      std::vector<std::unique_ptr<IClonable>> items;
      std::size_t bytes = 0;
      for (int i = 0; i < kItems; ++i) {
        items.push_back(kinds[i % 3].item->Clone());
        bytes += kinds[i % 3].bytes;
      }
      std::set<const void*> distinct;
      for (const std::unique_ptr<IClonable>& item : items) distinct.insert(item.get());
      ASSERT_EQ(distinct.size(), items.size()) << "one block handed out twice";
      EXPECT_GE(PoolBytesInUseHere() - inUseBefore, bytes) << "the items are not the pool's";
    }
    // (The slabs a first round takes keep their heads in use.)
    if (round > 0) {
      EXPECT_EQ(PoolBytesInUseHere(), inUseBefore) << "a block did not go back whole, round " << round;
    }
    if (round == 0) afterFirst = segment_pool::SlabBytes();
  }
  EXPECT_EQ(segment_pool::SlabBytes(), afterFirst) << "dropped items were not made again";
}

}  // namespace
