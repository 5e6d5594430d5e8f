#include "parts/QuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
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

QuadTreeBox Box(float minX, float minY, float maxX, float maxY) { return {minX, minY, maxX, maxY}; }

// A 0..100 square tree of depth 5, as the cutting program uses.
struct QuadTreeTest : ::testing::Test {
    QuadTree tree{5};
    void SetUp() override { tree.SetBounds(Box(0, 0, 100, 100)); }
};

bool Holds(const std::vector<QuadTreeItem>& items, const ProfileSegment* s) {
    return std::any_of(items.begin(), items.end(), [s](const QuadTreeItem& i) { return i.object == s; });
}

TEST_F(QuadTreeTest, UnsplitRootAnswersEveryPoint) {
    PSegmentLinearMove a;
    tree.Add({&a, Box(10, 10, 20, 20)});
    EXPECT_TRUE(Holds(tree.Query(90, 90), &a));
    EXPECT_TRUE(Holds(tree.Query(-50, 500), &a));
}

TEST_F(QuadTreeTest, PointSizedBoxIsRefusedLinesAreFiled) {
    PSegmentLinearMove point, horizontal, vertical;
    tree.Add({&point, Box(5, 5, 5, 5)});
    EXPECT_TRUE(tree.Query(5, 5).empty());
    tree.Add({&horizontal, Box(10, 30, 90, 30)});
    tree.Add({&vertical, Box(30, 10, 30, 90)});
    EXPECT_TRUE(Holds(tree.Query(80, 30), &horizontal));
    EXPECT_TRUE(Holds(tree.Query(30, 80), &vertical));
}

TEST_F(QuadTreeTest, BoxAcrossTheCentreLandsInAllFourQuadrants) {
    PSegmentLinearMove small, wide;
    tree.Add({&small, Box(10, 10, 20, 20)});
    tree.Add({&wide, Box(40, 40, 60, 60)});  // splits the root
    for (auto [x, y] : {std::pair{45.f, 45.f}, {55.f, 45.f}, {45.f, 55.f}, {55.f, 55.f}}) {
        EXPECT_TRUE(Holds(tree.Query(x, y), &wide)) << x << "," << y;
    }
    EXPECT_TRUE(Holds(tree.Query(15, 15), &small));
    EXPECT_FALSE(Holds(tree.Query(75, 75), &small));
}

TEST_F(QuadTreeTest, ManyItemsAtOneSpotStopAtTheMaximumDepth) {
    std::vector<PSegmentLinearMove> segments(20);
    for (auto& s : segments) {
        tree.Add({&s, Box(1, 1, 2, 2)});
    }
    const auto& leaf = tree.Query(1.5f, 1.5f);
    EXPECT_EQ(leaf.size(), segments.size());
}

TEST_F(QuadTreeTest, QueryOnTheCentreTakesQuadrantZeroOutsideGivesNothing) {
    PSegmentLinearMove low, high;
    tree.Add({&low, Box(10, 10, 20, 20)});
    tree.Add({&high, Box(70, 70, 80, 80)});
    EXPECT_TRUE(Holds(tree.Query(50, 50), &low));
    EXPECT_FALSE(Holds(tree.Query(50, 50), &high));
    EXPECT_TRUE(tree.Query(150, 50).empty());
}

TEST_F(QuadTreeTest, ClearKeepsBoundsAndDropsItems) {
    PSegmentLinearMove a;
    tree.Add({&a, Box(10, 10, 20, 20)});
    tree.Clear();
    EXPECT_TRUE(tree.Query(15, 15).empty());
    EXPECT_EQ(tree.Bounds().maxX, 100.0f);
}

TEST_F(QuadTreeTest, DumpGoesToTheDebugTrace) {
    PSegmentLinearMove a, b;
    a.line = 7;
    tree.Add({&a, Box(10, 10, 20, 20)});
    tree.Add({&b, Box(70, 70, 80, 80)});
    const std::string dump = tree.DumpText();
    EXPECT_EQ(dump.rfind("Level 1 (0,0)-(100,100)\nSubNode 0 Level 2 (0,0)-(50,50)\nobj ", 0), 0u) << dump;
    EXPECT_NE(dump.find("type 1 ln 7\nSubNode 1 Level 2 (50,0)-(100,50)\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("SubNode 3 Level 2 (50,50)-(100,100)\nobj "), std::string::npos) << dump;
    testing::internal::CaptureStderr();
    tree.Dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), dump);
}

// The trace is formatted without printf: every number reads as printf's
// "%g", "%p" and "%d" would write it, whatever its size or sign.
TEST(QuadTreeDump, NumbersReadAsPrintfWritesThem) {
    const float values[][4] = {{0, 0, 100, 100},
                               {-0.000123456f, -1.5f, 1234567.f, 0.1f},
                               {1e15f, -1e15f, 3.3333333f, 1e-7f},
                               {-0.0f, 999999.5f, 100000.f, 1e-5f},
                               {-std::numeric_limits<float>::infinity(), 2.5e-38f, std::numeric_limits<float>::max(), 42.f}};
    for (const auto& v : values) {
        QuadTree one{5};
        one.SetBounds(Box(v[0], v[1], v[2], v[3]));
        PSegmentLinearMove s;
        s.line = -123456;
        one.Add({&s, Box(0, 0, 1, 1)});
        char expected[256];
        std::snprintf(expected, sizeof expected, "Level 1 (%g,%g)-(%g,%g)\nobj %p type 1 ln -123456\n", v[0], v[1], v[2],
                      v[3], static_cast<const void*>(&s));
        EXPECT_EQ(one.DumpText(), expected);
    }
}

// A tree whose text is larger than the blocks the trace is written in
// reaches the trace whole and in order.
TEST(QuadTreeDump, ALargeTreeReachesTheTraceWhole) {
    QuadTree large{3};
    large.SetBounds(Box(0, 0, 100, 100));
    const std::vector<PSegmentLinearMove> segments(30000);
    testing::internal::CaptureStderr();
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const float x = static_cast<float>(i % 90);
        large.Add({&segments[i], Box(x, x, x + 5, x + 5)});
    }
    (void)testing::internal::GetCapturedStderr();
    const std::string text = large.DumpText();
    ASSERT_GT(text.size(), 1000000u);
    testing::internal::CaptureStderr();
    large.Dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), text);
}

// Every filed or refused item leaves a whole line in the debug trace, none in
// the program log (a line per segment of every load filled it); the child
// ends without exit handlers, as a crash would.
struct QuadTreeLog : ScratchTempFolderTest {};

[[noreturn]] void AddTwoAndEnd() {
    Logger::Instance();
    QuadTree tree{5};
    tree.SetBounds(Box(0, 0, 100, 100));
    PSegmentLinearMove point, line;
    tree.Add({&point, Box(5, 5, 5, 5)});
    tree.Add({&line, Box(10, 30, 90, 30)});
    tree.Dump();
    std::_Exit(0);
}

std::string ProgramLog(const std::string& folder) {
    std::ifstream in(folder + "/Logs/ZuRirovo.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(QuadTreeLog, EachAddLeavesOneWholeLineInTheDebugTraceAndNoneInTheLog) {
    EXPECT_EXIT(AddTwoAndEnd(), testing::ExitedWithCode(0),
                "^QuadTree::Add detected zero sized rect. Ignored.\nQuadTree adding 0x[0-9a-f]+\nLevel 1 ");
    ASSERT_TRUE(std::filesystem::exists(folder + "/Logs/ZuRirovo.txt"));
    EXPECT_EQ(ProgramLog(folder).find("QuadTree"), std::string::npos) << ProgramLog(folder);
    EXPECT_FALSE(std::filesystem::exists(folder + "/Logs/QuadTree.txt"));
}

// Items spread over the tree, every seventh one point-sized (refused), more
// than one batch of them.
std::vector<QuadTreeItem> ManyItems(const std::vector<PSegmentLinearMove>& segments) {
    std::vector<QuadTreeItem> items;
    for (std::size_t i = 0; i < segments.size(); ++i) {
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
    const std::vector<PSegmentLinearMove> segments(2500);
    const std::vector<QuadTreeItem> items = ManyItems(segments);
    QuadTree one{5}, all{5};
    one.SetBounds(Box(0, 0, 100, 100));
    all.SetBounds(Box(0, 0, 100, 100));
    testing::internal::CaptureStderr();
    all.AddAll(items);
    std::istringstream trace(testing::internal::GetCapturedStderr());
    std::string line;
    std::size_t n = 0;
    while (std::getline(trace, line)) {
        SCOPED_TRACE(n);
        if (n % 7 == 3) {
            EXPECT_EQ(line, "QuadTree::Add detected zero sized rect. Ignored.");
        } else {
            EXPECT_EQ(line.rfind("QuadTree adding 0x", 0), 0u) << line;
        }
        ++n;
    }
    EXPECT_EQ(n, items.size());
    EXPECT_EQ(ProgramLog(folder).find("QuadTree"), std::string::npos);

    testing::internal::CaptureStderr();
    for (const QuadTreeItem& item : items) one.Add(item);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(all.DumpText(), one.DumpText());
}

// Prepared, a filled tree answers as before and its leaves keep no room
// beyond their items: a large program's index is not held half again.
TEST(QuadTreePrepare, LeavesKeepOnlyTheirItemsAndAnswerTheSame) {
    const std::vector<PSegmentLinearMove> segments(2500);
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
    for (float x = 0.5f; x < 100; x += 3) {
        for (float y = 0.5f; y < 100; y += 3) {
            const std::vector<QuadTreeItem>& before = grown.Query(x, y);
            const std::vector<QuadTreeItem>& after = prepared.Query(x, y);
            roomLeft = roomLeft || before.capacity() > before.size();
            EXPECT_EQ(after.capacity(), after.size()) << x << "," << y;
            ASSERT_EQ(after.size(), before.size()) << x << "," << y;
            for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].object, before[i].object);
        }
    }
    EXPECT_TRUE(roomLeft);  // the case is worth testing
    EXPECT_EQ(prepared.DumpText(), grown.DumpText());
}

}  // namespace
