/*
 * Checks a quad tree that files segment pointers by their boxes and answers a point with the
 * contents of the leaf under it. The tests give a tree its bounds, file items one by one or in a
 * batch, then read the result through point queries or as a text dump of nodes and items in order.
 * That text is also the yardstick for the last test, which files the same boxes in a plain
 * recursive tree and expects identical output. Trace lines go to standard error and depend on a
 * shared switch, so the tests that need them turn it on with a scoped guard and capture the
 * stream.
 */
#include "parts/QuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Log.h"
#include "parts/ProfileSegment.h"
#include "support/ScratchTempFolder.h"

namespace {

// The corners are passed through unsorted, which lets a test build an upside-down box.
QuadTreeBox Box(float minX, float minY, float maxX, float maxY) { return {minX, minY, maxX, maxY}; }

// The item trace asked for while it lives, as ZU_ITEM_TRACE does for a run.
struct ItemTraceOn {
    // Initialised before the constructor body runs, so it holds the setting from before the
    // switch.
    const bool before = ItemTraceEnabled();
    ItemTraceOn() { SetItemTrace(true); }
    // Runs as well when a failed ASSERT leaves the test early, so the switch does not leak into
    // later tests.
    ~ItemTraceOn() { SetItemTrace(before); }
};

// A 0..100 square tree of depth 5, as the cutting program uses.
struct QuadTreeTest : ::testing::Test {
    // The root is level 1, so depth 5 allows four halvings: the smallest leaves are 100 / 16 =
    // 6.25 on a side.
    QuadTree tree{5};
    void SetUp() override { tree.SetBounds(Box(0, 0, 100, 100)); }
};

// Compares addresses, not contents: two default segments are still told apart.
bool Holds(const std::vector<const PickSegment*>& objects, const PickSegment* s) {
    return std::find(objects.begin(), objects.end(), s) != objects.end();
}

// A root that holds a single item has not split, and then the point is not compared with the
// bounds: even (-50, 500) gets the item. Once split, the tree gives nothing for a point outside.
TEST_F(QuadTreeTest, UnsplitRootAnswersEveryPoint) {
    PickSegment a;
    tree.Add({&a, Box(10, 10, 20, 20)});
    EXPECT_TRUE(Holds(tree.Query(90, 90), &a));
    EXPECT_TRUE(Holds(tree.Query(-50, 500), &a));
}

// A box is refused only when both its width and its height are nothing. Horizontal and vertical
// moves have one zero side and must still be found.
TEST_F(QuadTreeTest, PointSizedBoxIsRefusedLinesAreFiled) {
    PickSegment point, horizontal, vertical;
    tree.Add({&point, Box(5, 5, 5, 5)});
    EXPECT_TRUE(tree.Query(5, 5).empty());
    tree.Add({&horizontal, Box(10, 30, 90, 30)});
    tree.Add({&vertical, Box(30, 10, 30, 90)});
    EXPECT_TRUE(Holds(tree.Query(80, 30), &horizontal));
    EXPECT_TRUE(Holds(tree.Query(30, 80), &vertical));
}

// The second item splits the root at (50, 50). The wide box spans 40 to 60 on both axes, so it is
// filed under all four quadrants, and the four points probe one quadrant each. The small box ends
// at 20 and stays out of the quadrant that starts at 50.
TEST_F(QuadTreeTest, BoxAcrossTheCentreLandsInAllFourQuadrants) {
    PickSegment small, wide;
    tree.Add({&small, Box(10, 10, 20, 20)});
    tree.Add({&wide, Box(40, 40, 60, 60)});  // splits the root
    for (auto [x, y] : {std::pair{45.f, 45.f}, {55.f, 45.f}, {45.f, 55.f}, {55.f, 55.f}}) {
        EXPECT_TRUE(Holds(tree.Query(x, y), &wide)) << x << "," << y;
    }
    EXPECT_TRUE(Holds(tree.Query(15, 15), &small));
    EXPECT_FALSE(Holds(tree.Query(75, 75), &small));
}

// Twenty equal boxes can't be told apart by splitting: 1 to 2 stays inside the lowest quadrant at
// 50, 25, 12.5 and 6.25. The leaf at the maximum depth therefore has to take any number of items
// instead of splitting on.
TEST_F(QuadTreeTest, ManyItemsAtOneSpotStopAtTheMaximumDepth) {
    std::vector<PickSegment> segments(20);
    for (auto& s : segments) {
        tree.Add({&s, Box(1, 1, 2, 2)});
    }
    const auto& leaf = tree.Query(1.5f, 1.5f);
    EXPECT_EQ(leaf.size(), segments.size());
}

// The point (50, 50) lies on the corner shared by all four quadrants, yet a query descends into
// one of them, the lowest. A box that touches a dividing line is filed on both sides of it, so
// this choice loses no item that reaches the point.
TEST_F(QuadTreeTest, QueryOnTheCentreTakesQuadrantZeroOutsideGivesNothing) {
    PickSegment low, high;
    tree.Add({&low, Box(10, 10, 20, 20)});
    tree.Add({&high, Box(70, 70, 80, 80)});
    EXPECT_TRUE(Holds(tree.Query(50, 50), &low));
    EXPECT_FALSE(Holds(tree.Query(50, 50), &high));
    EXPECT_TRUE(tree.Query(150, 50).empty());
}

TEST_F(QuadTreeTest, ClearKeepsBoundsAndDropsItems) {
    PickSegment a;
    tree.Add({&a, Box(10, 10, 20, 20)});
    tree.Clear();
    EXPECT_TRUE(tree.Query(15, 15).empty());
    EXPECT_EQ(tree.Bounds().maxX, 100.0f);
}

TEST_F(QuadTreeTest, DumpGoesToTheDebugTrace) {
    PickSegment a, b;
    a.kind = SegmentKind::LinearMove;
    a.line = 7;
    tree.Add({&a, Box(10, 10, 20, 20)});
    tree.Add({&b, Box(70, 70, 80, 80)});
    const std::string dump = tree.DumpText();
    // Finding the text at position 0 makes this a prefix test. The expected text stops before the
    // item's address, which differs from run to run, and the next check resumes after it.
    EXPECT_EQ(dump.rfind("Level 1 (0,0)-(100,100)\nSubNode 0 Level 2 (0,0)-(50,50)\nobj ", 0), 0u) << dump;
    EXPECT_NE(dump.find("type 1 ln 7\nSubNode 1 Level 2 (50,0)-(100,50)\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("SubNode 3 Level 2 (50,50)-(100,100)\nobj "), std::string::npos) << dump;
    const ItemTraceOn itemTrace;
    testing::internal::CaptureStderr();
    tree.Dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), dump);
}

// The trace is formatted without printf: every number reads as printf's
// "%g", "%p" and "%d" would write it, whatever its size or sign.
TEST(QuadTreeDump, NumbersReadAsPrintfWritesThem) {
    // Each row is used as a tree's bounds. The values sit where %g changes form: 1234567 becomes
    // 1.23457e+06, 999999.5 rounds up to 1e+06 while 100000 stays plain, 1e-5 becomes 1e-05, and
    // negative zero keeps its sign.
    const float values[][4] = {{0, 0, 100, 100},
                               {-0.000123456f, -1.5f, 1234567.f, 0.1f},
                               {1e15f, -1e15f, 3.3333333f, 1e-7f},
                               {-0.0f, 999999.5f, 100000.f, 1e-5f},
                               {-std::numeric_limits<float>::infinity(), 2.5e-38f, std::numeric_limits<float>::max(), 42.f}};
    for (const auto& v : values) {
        QuadTree one{5};
        one.SetBounds(Box(v[0], v[1], v[2], v[3]));
        PickSegment s;
        s.kind = SegmentKind::LinearMove;
        s.line = -123456;
        // One item leaves the root unsplit, so bounds that are infinite or the wrong way round are
        // printed but not divided.
        one.Add({&s, Box(0, 0, 1, 1)});
        char expected[256];
        std::snprintf(expected, sizeof expected, "Level 1 (%g,%g)-(%g,%g)\nobj %p type 1 ln -123456\n", v[0], v[1], v[2],
                      v[3], static_cast<const void*>(&s));
        EXPECT_EQ(one.DumpText(), expected);
    }
}

// Every item's trace line reads as printf's "%p" of the item writes it.
TEST(QuadTreeDump, AddLinesReadAsPrintfWritesThem) {
    const std::vector<PickSegment> segments(40);
    std::vector<QuadTreeItem> items;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const float x = static_cast<float>(i);
        items.push_back({&segments[i], i % 5 == 0 ? Box(x, x, x, x) : Box(x, x, x + 1, x + 1)});
    }
    std::string expected;
    // The trace names the address of the QuadTreeItem, not of its segment. The expected lines are
    // therefore built only after the vector has stopped growing, and that same vector is handed to
    // AddAll.
    for (const QuadTreeItem& item : items) {
        char line[64];
        // Comparing x is enough here, as the boxes that are not points are one unit wide.
        if (item.box.minX == item.box.maxX) {
            std::snprintf(line, sizeof line, "QuadTree::Add detected zero sized rect. Ignored.\n");
        } else {
            std::snprintf(line, sizeof line, "QuadTree adding %p\n", static_cast<const void*>(&item));
        }
        expected += line;
    }
    QuadTree tree{4};
    tree.SetBounds(Box(0, 0, 50, 50));
    const ItemTraceOn itemTrace;
    testing::internal::CaptureStderr();
    tree.AddAll(items);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

// A tree whose text is larger than the blocks the trace is written in
// reaches the trace whole and in order.
TEST(QuadTreeDump, ALargeTreeReachesTheTraceWhole) {
    // Depth 3 gives at most 16 leaves of side 25, so thousands of items pile up in the leaves
    // along the diagonal.
    QuadTree large{3};
    large.SetBounds(Box(0, 0, 100, 100));
    const std::vector<PickSegment> segments(30000);
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const float x = static_cast<float>(i % 90);
        large.Add({&segments[i], Box(x, x, x + 5, x + 5)});
    }
    (void)testing::internal::GetCapturedStderr();
    const std::string text = large.DumpText();
    // Makes sure the text really is large. Boxes that reach a dividing point such as (25, 25)
    // appear in all four leaves around it, which adds to the 30000 lines.
    ASSERT_GT(text.size(), 1000000u);
    const ItemTraceOn itemTrace;
    testing::internal::CaptureStderr();
    large.Dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
}

// Every filed or refused item leaves a whole line in the debug trace, none in
// the program log (a line per segment of every load filled it); the child
// ends without exit handlers, as a crash would.
struct QuadTreeLog : ScratchTempFolderTest {};

// Runs in the death test's child process. std::_Exit runs no destructors and no exit handlers, so
// a line still held in a buffer of the program's own would be missing from what the parent
// matches.
[[noreturn]] void AddTwoAndEnd() {
    Logger::Instance();
    QuadTree tree{5};
    tree.SetBounds(Box(0, 0, 100, 100));
    PickSegment point, line;
    tree.Add({&point, Box(5, 5, 5, 5)});
    tree.Add({&line, Box(10, 30, 90, 30)});
    tree.Dump();
    std::_Exit(0);
}

// Gives an empty string when the log can't be opened, so a search for unwanted text proves
// something only if the file exists.
std::string ProgramLog(const std::string& folder) {
    std::ifstream in(folder + "/Logs/ZuRirovo.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(QuadTreeLog, EachAddLeavesOneWholeLineInTheDebugTraceAndNoneInTheLog) {
    // Must be on before EXPECT_EXIT, since the child takes the setting from the test that starts
    // it.
    const ItemTraceOn itemTrace;
    EXPECT_EXIT(AddTwoAndEnd(), testing::ExitedWithCode(0),
                "^QuadTree::Add detected zero sized rect. Ignored.\nQuadTree adding 0x[0-9a-f]+\nLevel 1 ");
    ASSERT_TRUE(std::filesystem::exists(folder + "/Logs/ZuRirovo.txt"));
    EXPECT_EQ(ProgramLog(folder).find("QuadTree"), std::string::npos) << ProgramLog(folder);
    EXPECT_FALSE(std::filesystem::exists(folder + "/Logs/QuadTree.txt"));
}

// Items spread over the tree, every seventh one point-sized (refused), more
// than one batch of them.
std::vector<QuadTreeItem> ManyItems(const std::vector<PickSegment>& segments) {
    std::vector<QuadTreeItem> items;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // 97 and 89 are primes, so a position comes back only after 97 * 89 = 8633 items and the
        // 2500 used by the callers all differ. The boxes reach at most x 98 and y 89, inside the 0
        // to 100 bounds.
        const float x = static_cast<float>(i % 97);
        const float y = static_cast<float>((i * 31) % 89);
        items.push_back({&segments[i], i % 7 == 3 ? Box(x, y, x, y) : Box(x, y, x + 2, y + 1)});
    }
    return items;
}

// Filed in batches: the same tree as one by one, and every item's line in the
// debug trace in order, none in the program log.
TEST_F(QuadTreeLog, AddAllFilesAndTracesLikeAddOneByOne) {
    Logger::Instance();
    const std::vector<PickSegment> segments(2500);
    const std::vector<QuadTreeItem> items = ManyItems(segments);
    QuadTree one{5}, all{5};
    one.SetBounds(Box(0, 0, 100, 100));
    all.SetBounds(Box(0, 0, 100, 100));
    const ItemTraceOn itemTrace;
    testing::internal::CaptureStderr();
    all.AddAll(items);
    std::istringstream trace(testing::internal::GetCapturedStderr());
    std::string line;
    std::size_t n = 0;
    while (std::getline(trace, line)) {
        SCOPED_TRACE(n);
        // The same rule by which ManyItems makes its points, so a line out of order shows up as
        // the wrong kind of line.
        if (n % 7 == 3) {
            EXPECT_EQ(line, "QuadTree::Add detected zero sized rect. Ignored.");
        } else {
            EXPECT_EQ(line.rfind("QuadTree adding 0x", 0), 0u) << line;
        }
        ++n;
    }
    // One line for each item, refused ones included: none lost or doubled where one batch meets
    // the next.
    EXPECT_EQ(n, items.size());
    EXPECT_EQ(ProgramLog(folder).find("QuadTree"), std::string::npos);

    testing::internal::CaptureStderr();
    for (const QuadTreeItem& item : items) one.Add(item);
    (void)testing::internal::GetCapturedStderr();
    // Both trees point to the same segments, so even the addresses in the two texts must agree.
    EXPECT_EQ(all.DumpText(), one.DumpText());
}

// Unless the item trace was asked for, filing (one by one or all at once)
// and the dump write nothing: a large program's load wrote millions of lines
// to standard error, which a desktop session keeps without limit.
TEST_F(QuadTreeLog, WithoutTheItemTraceFilingAndTheDumpWriteNothing) {
    // The switch can also be set from the environment. In that case the test stops here, as its
    // premise does not hold.
    ASSERT_FALSE(ItemTraceEnabled()) << "asked for in the environment";
    const std::vector<PickSegment> segments(2500);
    const std::vector<QuadTreeItem> items = ManyItems(segments);
    QuadTree tree{5};
    tree.SetBounds(Box(0, 0, 100, 100));
    testing::internal::CaptureStderr();
    tree.AddAll(items);
    PickSegment last;
    tree.Add({&last, Box(98, 98, 99, 99)});
    tree.Dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Filed all the same.
    const std::vector<const PickSegment*>& first = tree.Query(1, 0.5f);
    // Item 0 has the box (0, 0)-(2, 1), which contains the queried point (1, 0.5).
    EXPECT_NE(std::find(first.begin(), first.end(), &segments[0]), first.end());
    const std::vector<const PickSegment*>& corner = tree.Query(98.5f, 98.5f);
    EXPECT_NE(std::find(corner.begin(), corner.end(), &last), corner.end());
}

// Prepared, a filled tree answers as before and its leaves keep no room
// beyond their items: a large program's index is not held half again.
TEST(QuadTreePrepare, LeavesKeepOnlyTheirItemsAndAnswerTheSame) {
    const std::vector<PickSegment> segments(2500);
    const std::vector<QuadTreeItem> items = ManyItems(segments);
    QuadTree grown{5}, prepared{5};
    grown.SetBounds(Box(0, 0, 100, 100));
    prepared.SetBounds(Box(0, 0, 100, 100));
    testing::internal::CaptureStderr();
    grown.AddAll(items);
    prepared.AddAll(items);
    (void)testing::internal::GetCapturedStderr();
    prepared.Prepare();
    bool roomLeft = false;
    // Steps of 3 put at least two samples along each axis into even the smallest leaf, 6.25 wide,
    // so no leaf is passed over.
    for (float x = 0.5f; x < 100; x += 3) {
        for (float y = 0.5f; y < 100; y += 3) {
            const std::vector<const PickSegment*>& before = grown.Query(x, y);
            const std::vector<const PickSegment*>& after = prepared.Query(x, y);
            // Notes whether the unprepared tree has spare room anywhere. If it had none, equal
            // capacity and size in the prepared tree would show nothing about Prepare.
            roomLeft = roomLeft || before.capacity() > before.size();
            EXPECT_EQ(after.capacity(), after.size()) << x << "," << y;
            // Ends the test on a mismatch, because the loop below indexes both vectors by the size
            // of one.
            ASSERT_EQ(after.size(), before.size()) << x << "," << y;
            for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]);
        }
    }
    EXPECT_TRUE(roomLeft);  // the case is worth testing
    EXPECT_EQ(prepared.DumpText(), grown.DumpText());
}

// A plain filing to hold the tree against: every quadrant's box built and
// every item tested against it, a full leaf split as soon as a second item
// arrives, and the text written as the tree writes its own.
struct ReferenceNode {
    // At most one item above the maximum depth, any number at it, and none once the node has
    // children.
    std::vector<QuadTreeItem> items;
    std::vector<ReferenceNode> children;  // none or four
};

// Bit 0 of q picks the right half and bit 1 the half with the larger y. For 0 to 100, quadrant 1
// is (50,0)-(100,50) and quadrant 2 is (0,50)-(50,100).
QuadTreeBox ReferenceQuadrant(const QuadTreeBox& b, int q) {
    const float cx = (b.minX + b.maxX) / 2;
    const float cy = (b.minY + b.maxY) / 2;
    return {(q & 1) ? cx : b.minX, (q & 2) ? cy : b.minY, (q & 1) ? b.maxX : cx, (q & 2) ? b.maxY : cy};
}

// Asks whether the boxes are apart and negates that. Touching sides count as overlap: a box ending
// at 50 also belongs to the quadrant starting at 50. A NaN side makes its comparisons false, so it
// never sets the boxes apart; turning the test into four "within" comparisons would reverse that.
bool ReferenceOverlaps(const QuadTreeBox& a, const QuadTreeBox& q) {
    return !(a.minX > q.maxX || a.minY > q.maxY || q.minX > a.maxX || q.minY > a.maxY);
}

// The root is filed at level 1, and a node at level `depth` no longer splits. The size test
// refuses a box only if both differences are below FLT_EPSILON, so a box with a negative width but
// a real height passes, and so does one with a NaN side.
void ReferenceFile(ReferenceNode& node, const QuadTreeItem& item, const QuadTreeBox& box, int level, int depth) {
    if (item.box.maxX - item.box.minX < FLT_EPSILON && item.box.maxY - item.box.minY < FLT_EPSILON) return;
    if (level >= depth) {
        node.items.push_back(item);
        return;
    }
    if (node.children.empty()) {
        if (node.items.empty()) {
            node.items.push_back(item);
            return;
        }
        // Copied out because clearing the list destroys the original, and a split node keeps no
        // items itself.
        const QuadTreeItem old = node.items.front();
        node.items.clear();
        node.children.resize(4);
        for (int q = 0; q < 4; ++q) {
            const QuadTreeBox quadrant = ReferenceQuadrant(box, q);
            // The older item goes in first, so each leaf keeps the order of arrival, which the
            // text comparison depends on. If both overlap the same quadrant, filing the second one
            // splits that child in turn, down to the maximum depth.
            if (ReferenceOverlaps(old.box, quadrant)) ReferenceFile(node.children[q], old, quadrant, level + 1, depth);
            if (ReferenceOverlaps(item.box, quadrant)) ReferenceFile(node.children[q], item, quadrant, level + 1, depth);
        }
        return;
    }
    for (int q = 0; q < 4; ++q) {
        const QuadTreeBox quadrant = ReferenceQuadrant(box, q);
        if (ReferenceOverlaps(item.box, quadrant)) ReferenceFile(node.children[q], item, quadrant, level + 1, depth);
    }
}

// Writes a node's level and box, its items, then its children in quadrant order. The "SubNode"
// prefix has no line break, so the child's "Level" text continues the same line, as in the tree's
// own dump.
void ReferenceText(std::string& out, const ReferenceNode& node, const QuadTreeBox& box, int level) {
    char line[256];
    std::snprintf(line, sizeof line, "Level %d (%g,%g)-(%g,%g)\n", level, box.minX, box.minY, box.maxX, box.maxY);
    out += line;
    for (const QuadTreeItem& item : node.items) {
        std::snprintf(line, sizeof line, "obj %p type %d ln %d\n", static_cast<const void*>(item.object),
                      static_cast<int>(item.object->kind), item.object->line);
        out += line;
    }
    for (std::size_t q = 0; q < node.children.size(); ++q) {
        out += "SubNode " + std::to_string(q) + " ";
        ReferenceText(out, node.children[q], ReferenceQuadrant(box, static_cast<int>(q)), level + 1);
    }
}

// Items whose sides lie on the lines that divide the tree's nodes, or just
// beside them, must land in exactly the leaves the plain filing puts them
// in, in the same order: a cheaper test of which quadrants an item touches
// that is off by one comparison drops an item from a leaf or adds it to one.
TEST(QuadTreeFiling, ItemsOnAndBesideTheDividingLinesLandWhereEveryQuadrantTestPutsThem) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 6.25 and its multiples are exact in a float, so the boxes built from it lie on the dividing
    // lines with no rounding.
    const float cell = 100.0f / 16;  // the side of a deepest leaf
    struct Case {
        const char* what;
        QuadTreeBox bounds;
        int depth;
        std::vector<QuadTreeBox> boxes;
    };
    std::vector<Case> cases;
    {
        Case grid{"boxes of a deepest leaf's size on its lines", Box(0, 0, 100, 100), 5, {}};
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; j += 3) {
                const float x = cell * static_cast<float>(i);
                const float y = cell * static_cast<float>(j);
                // Left, right and lower sides lie on leaf lines while the upper one ends halfway
                // up a leaf. With i = 1 and j = 3 the box is (6.25, 18.75)-(12.5, 21.875).
                grid.boxes.push_back(Box(x, y, x + cell, y + cell / 2));
            }
        }
        cases.push_back(grid);
    }
    {
        Case lines{"lines along and across the centre lines", Box(0, 0, 100, 100), 5, {}};
        for (const float at : {0.0f, 12.5f, 25.0f, 37.5f, 50.0f, 62.5f, 75.0f, 100.0f}) {
            lines.boxes.push_back(Box(at, 0, at, 100));
            lines.boxes.push_back(Box(0, at, 100, at));
            lines.boxes.push_back(Box(at, at, at + 1, at));
            // Starts one float step past the line, so it must stay out of the leaves that end at
            // `at`. The next box stops one step short and must stay out of those that begin there.
            lines.boxes.push_back(Box(std::nextafter(at, 200.0f), 10, at + 3, 20));
            lines.boxes.push_back(Box(at - 3, 30, std::nextafter(at, -200.0f), 40));
        }
        cases.push_back(lines);
    }
    {
        Case corners{"boxes that meet at a node's centre", Box(0, 0, 100, 100), 5, {}};
        // Centres on the diagonal: 50 is the root's, 25 and 75 belong to level 2, 12.5 and 37.5 to
        // level 3. Four boxes touch the centre with one corner and the fifth covers it, so all of
        // them belong to all four quadrants around it.
        for (const float c : {50.0f, 25.0f, 75.0f, 12.5f, 37.5f}) {
            corners.boxes.push_back(Box(c - 5, c - 5, c, c));
            corners.boxes.push_back(Box(c, c, c + 5, c + 5));
            corners.boxes.push_back(Box(c - 5, c, c, c + 5));
            corners.boxes.push_back(Box(c, c - 5, c + 5, c));
            corners.boxes.push_back(Box(c - 1, c - 1, c + 1, c + 1));
        }
        cases.push_back(corners);
    }
    {
        Case odd{"bounds whose centres round", Box(-0.1f, 0.3f, 7.7f, 9.9f), 5, {}};
        QuadTreeBox b = odd.bounds;
        for (int level = 0; level < 5; ++level) {
            // Uses the same float formula as ReferenceQuadrant, so the sides hit the rounded
            // centre to the last bit. The loop then moves into the upper right quadrant and
            // repeats this with that box's centre.
            const float cx = (b.minX + b.maxX) / 2;
            const float cy = (b.minY + b.maxY) / 2;
            odd.boxes.push_back(Box(cx, cy, cx + 0.01f, cy + 0.01f));
            odd.boxes.push_back(Box(cx - 0.01f, cy - 0.01f, cx, cy));
            odd.boxes.push_back(Box(b.minX, cy, cx, b.maxY));
            b = Box(cx, cy, b.maxX, b.maxY);
        }
        cases.push_back(odd);
    }
    // The box (60, 60)-(40, 70) overlaps no quadrant of the split root: its minX 60 is past the
    // left ones' 50, and its maxX 40 is short of the right ones' 50. The box (-1, -1)-(0, 0) is
    // filed, because it touches the root's corner.
    cases.push_back({"boxes outside, over everything, upside down and not finite",
                     Box(0, 0, 100, 100),
                     5,
                     {Box(10, 10, 20, 20), Box(-50, -50, -10, -10), Box(110, 0, 120, 10), Box(-10, -10, 110, 110),
                      Box(60, 60, 40, 70), Box(nan, 10, 20, 20), Box(30, nan, nan, 40), Box(-inf, 5, inf, 6),
                      Box(0, 0, inf, inf), Box(70, 70, 80, 80), Box(100, 100, 101, 101), Box(-1, -1, 0, 0)}});
    {
        Case shallow{"a tree of depth 2 and of depth 1", Box(0, 0, 100, 100), 2, {}};
        for (int i = 0; i < 9; ++i) shallow.boxes.push_back(Box(12.5f * i, 40, 12.5f * i + 12.5f, 50));
        cases.push_back(shallow);
        // The list holds a copy of the depth 2 case, so changing this one leaves it alone. At
        // depth 1 the root itself is the deepest leaf and keeps all nine boxes.
        shallow.depth = 1;
        cases.push_back(shallow);
    }
    {
        unsigned seed = 12345;
        const auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            // The shift drops the low bits, which repeat quickly in a generator of this kind. The
            // remainder 0 to 32 times 3.125 gives 0 to 100: even steps fall on leaf lines, odd
            // ones halfway between.
            return static_cast<float>((seed >> 8) % 33) * (100.0f / 32);  // on or between the lines
        };
        Case scatter{"boxes scattered on the leaves' lines", Box(0, 0, 100, 100), 5, {}};
        for (int i = 0; i < 600; ++i) {
            const float x = next();
            const float y = next();
            // An eighth of the drawn value makes sides of 0 to 12.5, up to two leaves long.
            scatter.boxes.push_back(Box(x, y, x + next() / 8, y + next() / 8));
        }
        cases.push_back(scatter);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sized in full beforehand, since the items and all three trees keep addresses into it.
        std::vector<PickSegment> segments(c.boxes.size());
        std::vector<QuadTreeItem> items;
        ReferenceNode reference;
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            // The box's index appears as "ln" in the text, so a difference can be traced back to
            // its box.
            segments[i].line = static_cast<int>(i);
            items.push_back({&segments[i], c.boxes[i]});
            ReferenceFile(reference, items.back(), c.bounds, 1, c.depth);
        }
        std::string expected;
        ReferenceText(expected, reference, c.bounds, 1);
        QuadTree all{c.depth}, one{c.depth};
        all.SetBounds(c.bounds);
        one.SetBounds(c.bounds);
        testing::internal::CaptureStderr();
        all.AddAll(items);
        for (const QuadTreeItem& item : items) one.Add(item);
        (void)testing::internal::GetCapturedStderr();
        // Equal text means the same splits, the same node boxes and the same items in the same
        // order in each leaf, for the batch and for single adds alike.
        EXPECT_EQ(all.DumpText(), expected);
        EXPECT_EQ(one.DumpText(), expected);
    }
}

}  // namespace
