/*
 * Checks the style table through its lookups: a default-built table is compared with fixed
 * entries, then grown by asking for keys it lacks, since a lookup stores what it does not find.
 */
#include "render/DisplayStyles.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayStyles, StartTableHoldsTheEighteenStyles) {
  DisplayStyles styles;
  // Counted before the lookups below, because Find would add a missing key and change the size.
  EXPECT_EQ(styles.Table().size(), 18u);
  struct StyleCase {
    int kind, style;
    DisplayStyle expected;
  };
  // Each row is kind, style, then red, green, blue, alpha and width: {3, 0} is white at alpha
  // 0.15, width 2.
  const StyleCase cases[] = {
      {0, 0, {0, 0, 1, 1, 1}},
      {1, 1, {0.135f, 0.25f, 0.35f, 1, 1}},
      {1, 2, {0.27f, 0.5f, 0.7f, 1, 1}},
      {2, 4, {0.5f, 0.5f, 0.5f, 1, 1}},
      {3, 0, {1, 1, 1, 0.15f, 2}},
      {3, 2, {0.5f, 0.5f, 0.5f, 1, 2}},
      {3, 4, {1, 0, 1, 1, 1}},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << "," << c.style);
    EXPECT_EQ(styles.Find(c.kind, c.style), c.expected);
  }
  // No style 5 at the start; ordered by kind first.
  EXPECT_EQ(styles.Table().count({3, 5}), 0u);
  EXPECT_EQ(styles.Table().begin()->first, (DisplayStyles::Key{0, 0}));
  EXPECT_EQ(styles.Table().rbegin()->first, (DisplayStyles::Key{3, 4}));
}

TEST(DisplayStyles, UnknownKeyIsAddedAsWhiteWithWidthZero) {
  DisplayStyles styles;
  EXPECT_EQ(styles.Find(3, 5), (DisplayStyle{1, 1, 1, 1, 0}));
  EXPECT_EQ(styles.Table().size(), 19u);
  // Replaces the white entry that the lookup above stored under the same key.
  styles.Set(3, 5, {0.5f, 0, 0, 1, 3});
  EXPECT_EQ(styles.Find(3, 5).width, 3u);
  // Keys compare as unsigned numbers: a negative code sorts after every other.
  styles.Find(-1, 0);
  // As unsigned, -1 wraps to 0xffffffff, so its key lands after {3, 5}.
  EXPECT_EQ(styles.Table().rbegin()->first, (DisplayStyles::Key{0xffffffffu, 0}));
}

}  // namespace
