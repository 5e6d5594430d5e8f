// Regenerate: ZU_UPDATE_GOLDEN=1 ctest -R gcode_tests; read the diff before committing.
#include <gtest/gtest.h>

#include "support/CiSkip.h"

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMNode.h"
#include "platform/AtomicFile.h"
#include "support/CommaLocale.h"
#include "support/Golden.h"
#include "support/FileText.h"

namespace {

Position At(float x, float y, float z = 0) {
    return Position(x, y, z, 0, 0, 0);
}

// The process id keeps parallel test processes apart. Nothing removes the file by itself, so each
// test deletes what it saved.
std::filesystem::path TempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".nc");
}



TEST(GcDOMWriter, ASaveInterruptedPartWayKeepsThePreviousFile) {
    GcDOM doc;
    // These moves come to about 4,500 bytes of text, so all three limits below strike before the
    // end: at once, inside the first line, and part way through.
    for (int i = 0; i < 200; ++i) doc.AddRapidMove(At(static_cast<float>(i), 1));
    const std::filesystem::path path = TempFile("gcdom_interrupted");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the save begins.
    std::ofstream(path) << "G00 X 1.000 Y 1.000\n";
    for (std::size_t failAfter : {std::size_t{0}, std::size_t{10}, std::size_t{2000}}) {
        // Lives for one round of the loop, so each limit is tried on its own and the failure does
        // not outlast the checks.
        platform::ScopedSaveFailure diskFull(failAfter);
        EXPECT_EQ(GcDOM::SaveGcode(path.string(), doc), -1) << failAfter;
        EXPECT_EQ(ReadFileText(path), "G00 X 1.000 Y 1.000\n") << failAfter;
    }
    std::filesystem::remove(path);
}

// A program written in blocks: the file is the stream writer's text, with
// no block lost, doubled or cut at its edge (the first arc's mode line falls
// after the first block), or nothing when any block fails to be written.
TEST(GcDOMWriter, ASaveLargerThanABlockIsTheWholeTextOrNothing) {
    GcDOM doc;
    for (int i = 0; i < 120000; ++i) {
        const float x = static_cast<float>(i % 1000) + 0.25f;
        const float y = static_cast<float>(i / 1000);
        // The first 60,000 nodes are rapid moves and after that every third is an arc, starting
        // with node 60,000 itself. That puts more than 1 MiB of text before the first arc.
        if (i < 60000 || i % 3 != 0) {
            doc.AddRapidMove(At(x, y));
        } else {
            // Within a row the previous point is one unit to the left, so a centre half a unit
            // back lies midway between the two ends and the arc is a half circle.
            doc.AddArcCW(At(x, y), Vector3(x - 0.5f, y, 0));
        }
    }
    std::ostringstream stream;
    GcDOM::WriteGcode(stream, doc);
    const std::string whole = stream.str();
    // These two guard the test's own premise. If the text became shorter than 2 MiB, or the mode
    // line fell within the first 1 MiB, the checks below would still pass without covering the
    // block edges.
    ASSERT_GT(whole.size(), std::size_t{2} << 20);
    ASSERT_GT(whole.find("G91.1"), std::size_t{1} << 20);

    // The save gets a folder of its own because the loop below counts the entries, and the shared
    // temporary folder holds other files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("gcdom_blocks_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / "program.nc";
    std::ofstream(path) << "G00 X 1.000 Y 1.000\n";
    // The limits fall before the first byte, exactly at 1 MiB (1,048,576 bytes), one byte past it,
    // in the middle, and one byte short of the whole text.
    for (std::size_t failAfter : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1, whole.size() / 2,
                                  whole.size() - 1}) {
        SCOPED_TRACE(failAfter);
        platform::ScopedSaveFailure diskFull(failAfter);
        EXPECT_EQ(GcDOM::SaveGcode(path.string(), doc), -1);
        EXPECT_EQ(ReadFileText(path), "G00 X 1.000 Y 1.000\n");
        // The one entry is program.nc, so a failed save must leave no partial or temporary file
        // beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    }
    ASSERT_EQ(GcDOM::SaveGcode(path.string(), doc), 0);
    // EXPECT_EQ would print both strings on a mismatch, which here means megabytes of output.
    EXPECT_TRUE(ReadFileText(path) == whole);
    std::filesystem::remove_all(folder);
}

}  // namespace

// The text of every node kind: a fresh stream (default number notation)
// and a given previous position.
TEST(GcDOMWriter, TextOfEachNodeKind) {
    struct Case {
        const char* name;
        std::unique_ptr<GcDOMNode> node;
        Position previous;
        const char* text;
        // Moves and spindle switches advance the previous position; dwells, M codes, comments, S
        // and F leave it alone. Were a dwell to store its zero end, the next arc's offsets would
        // be taken from the origin.
        Position previousAfter;
    };
    auto arc = [](Position end, Vector3 centre, Vector3 normal) {
        // The 900 appears in no expected arc text, nor does the 800 of the linear moves. A feed
        // reaches the program only through a feed rate node.
        return std::make_unique<GcDOMArcMove>(1, end, centre, normal, 900.0f);
    };
    // X and Y are written in every motion, Z, A, B and C only when they change. Arc offsets are
    // the centre minus the previous point and are left out when zero: (5, 5) - (10, 0) gives I
    // -5.000 J 5.000. The previous position keeps the unrounded value, so 0.0004 is printed as
    // 0.000 but stored as it is.
    Case cases[] = {
        {"rapid", std::make_unique<GcDOMRapidMove>(1, At(10, 20)), At(0, 0), "G00 X 10.000 Y 20.000 ",
         At(10, 20)},
        {"feed with z change", std::make_unique<GcDOMLinearMove>(1, At(10, 20, 5), 800.0f), At(10, 20),
         "G01 X 10.000 Y 20.000 Z 5.000 ", At(10, 20, 5)},
        {"feed, z unchanged", std::make_unique<GcDOMLinearMove>(1, At(-2.5f, 0.0004f, 5), 800.0f),
         At(0, 0, 5), "G01 X -2.500 Y 0.000 ", At(-2.5f, 0.0004f, 5)},
        {"all six axes", std::make_unique<GcDOMRapidMove>(1, Position(1, 2, 3, 4, 5, 6)), At(0, 0),
         "G00 X 1.000 Y 2.000 Z 3.000 A 4.000 B 5.000 C 6.000 ", Position(1, 2, 3, 4, 5, 6)},
        {"probe", std::make_unique<GcDOMLinearProbe>(1, At(1, 2, -3)), At(1, 2, 0),
         "G38.2 X 1.000 Y 2.000 Z -3.000 ", At(1, 2, -3)},
        {"clockwise arc", arc(At(0, 10), Vector3(0, 0, 0), Vector3(0, 0, -1)), At(10, 0),
         "G2 X 0.000 Y 10.000 I -10.000 ", At(0, 10)},
        {"counter-clockwise arc", arc(At(0, 10), Vector3(5, 5, 0), Vector3(0, 0, 1)), At(10, 0),
         "G3 X 0.000 Y 10.000 I -5.000 J 5.000 ", At(0, 10)},
        {"helical arc: no K in the XY plane", arc(At(0, 10, 2), Vector3(0, 0, 2), Vector3(0, 0, 1)),
         At(10, 0), "G3 X 0.000 Y 10.000 Z 2.000 I -10.000 ", At(0, 10, 2)},
        {"arc in the YZ plane keeps K", arc(At(0, 0, 10), Vector3(0, 0, 5), Vector3(1, 0, 0)), At(0, 0, 0),
         "G3 X 0.000 Y 0.000 Z 10.000 K 5.000 ", At(0, 0, 10)},
        {"arc in the XZ plane", arc(At(-10, 0), Vector3(0, 0, 0), Vector3(0, -1, 0)), At(10, 0),
         "G3 X -10.000 Y 0.000 I -10.000 ", At(-10, 0)},
        {"torch on", std::make_unique<GcDOMSpindle>(1, At(3, 4), SpindleClockwise), At(0, 0), "M3 ",
         At(3, 4)},
        {"spindle counter-clockwise", std::make_unique<GcDOMSpindle>(1, At(3, 4), SpindleCounterClockwise),
         At(1, 1), "M4", At(3, 4)},
        {"torch off", std::make_unique<GcDOMSpindle>(1, At(3, 4), SpindleOff), At(3, 4), "M5 ", At(3, 4)},
        {"dwell", std::make_unique<GcDOMDelay>(1, 0.5f), At(7, 7), "G04 P0.5", At(7, 7)},
        {"m code", std::make_unique<GcDOMMCode>(1, 7), At(7, 7), "M7 ", At(7, 7)},
        {"comment", std::make_unique<GcDOMComment>(1, "hello"), At(7, 7), "(* hello *) ", At(7, 7)},
        {"comment that would close early", std::make_unique<GcDOMComment>(1, "a (b) c\nd"), At(7, 7),
         "(* a [b] c d *) ", At(7, 7)},
        {"spindle speed", std::make_unique<GcDOMSpindleSpeed>(1, 1500.0f), At(7, 7), "S 1500", At(7, 7)},
        {"feed rate", std::make_unique<GcDOMFeedRate>(1, 1500.0f), At(7, 7), "F 1500", At(7, 7)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        // Write updates the position it is given, so it works on a copy and the table keeps its
        // starting value.
        Position previous = c.previous;
        c.node->Write(out, previous);
        EXPECT_EQ(out.str(), c.text);
        EXPECT_EQ(previous, c.previousAfter);
    }
}

TEST(GcDOMWriter, ANaNCoordinateCountsAsChanged) {
    GcDOMRapidMove move(1, At(1, 2, 3));
    // NaN differs from every number under !=, so Z is written. A test of the form |a - b| > limit
    // would be false for NaN and would drop the word.
    Position previous = At(1, 2, std::numeric_limits<float>::quiet_NaN());
    std::ostringstream out;
    move.Write(out, previous);
    EXPECT_EQ(out.str(), "G00 X 1.000 Y 2.000 Z 3.000 ");
}

// S, F and P take the notation the stream holds: after the first axis words
// they have three decimals too.
TEST(GcDOMWriter, NumberNotationCarriesOverFromTheAxisWords) {
    GcDOM doc;
    // The same rate stands before and after a move, so the two F lines can differ only by the
    // notation the axis words leave in the stream.
    doc.Append(std::make_unique<GcDOMFeedRate>(1, 1500.0f));
    doc.AddLinearMove(At(1, 1));
    doc.Append(std::make_unique<GcDOMFeedRate>(2, 1500.0f));
    doc.Append(std::make_unique<GcDOMDelay>(3, 0.25f));
    std::ostringstream out;
    GcDOM::WriteGcode(out, doc);
    EXPECT_EQ(out.str(), "F 1500\nG01 X 1.000 Y 1.000 \nF 1500.000\nG04 P0.250\n");
}

// Arc offsets are written relative to the previous point, so the file says so
// before its first arc, whatever arc-centre mode the loader starts in.
TEST(GcDOMWriter, ArcCentreModeIsStatedOnceBeforeTheFirstArc) {
    GcDOM doc;
    doc.AddRapidMove(At(10, 0));
    doc.AddArc(At(0, 10), Vector3(0, 0, 0), false);
    doc.AddArc(At(10, 0), Vector3(0, 0, 0), false);
    std::ostringstream out;
    GcDOM::WriteGcode(out, doc);
    EXPECT_EQ(
        out.str(),
        "G00 X 10.000 Y 0.000 \nG91.1\nG3 X 0.000 Y 10.000 I -10.000 \nG3 X 10.000 Y 0.000 J -10.000 \n");

    GcDOM noArcs;
    noArcs.AddRapidMove(At(1, 1));
    std::ostringstream plain;
    GcDOM::WriteGcode(plain, noArcs);
    EXPECT_EQ(plain.str(), "G00 X 1.000 Y 1.000 \n");
}

// Run once under the default locale and once under a comma locale, against the same golden file. A
// change to the nodes below therefore means regenerating that file.
void ExpectGoldenDocument() {
    GcDOM doc;
    doc.Append(std::make_unique<GcDOMComment>(1, "bracket, 3 mm"));
    doc.Append(std::make_unique<GcDOMFeedRate>(2, 2500.0f));
    doc.Append(std::make_unique<GcDOMSpindleSpeed>(3, 100.0f));
    doc.AddRapidMove(At(5, 5));
    doc.AddSpindleOn(At(5, 5));
    doc.Append(std::make_unique<GcDOMDelay>(4, 0.4f));
    doc.AddLinearMove(At(5, 10));
    doc.AddArc(At(10, 15), Vector3(10, 10, 0), true);
    doc.AddLinearMove(At(40, 15));
    doc.AddArcCCW(At(40, 5), Vector3(40, 10, 0));
    doc.AddLinearMove(At(5, 5));
    doc.AddSpindleOff(At(5, 5));
    doc.Append(std::make_unique<GcDOMFeedRate>(5, 1800.0f));
    doc.AddRapidMove(At(20, 10, 3));
    doc.AddSpindleOn(At(20, 10, 3));
    // The end equals the point where the torch was switched on, so only the centre, 2.5 to the
    // right, gives the circle its size.
    doc.AddArcCW(At(20, 10, 3), Vector3(22.5f, 10, 3));  // a full circle
    doc.AddSpindleOff(At(20, 10, 3));
    auto probe = std::make_unique<GcDOMLinearProbe>(6, At(20, 10, -5));
    probe->feed = 200;
    doc.Append(std::move(probe));
    doc.Append(std::make_unique<GcDOMMCode>(7, 9));
    doc.AddRapidMove(Position(0, 0, 3, 0, 0, 90));

    const std::filesystem::path path = TempFile("gcdom_writer");
    ASSERT_EQ(GcDOM::SaveGcode(path.string(), doc), 0);
    const std::string text = ReadFileText(path);
    // Removed before the comparison, so a mismatch leaves nothing behind in the temporary folder.
    std::filesystem::remove(path);
    golden::ExpectMatches(std::filesystem::path(ZU_TEST_DATA_DIR) / "gcode" / "writer_document.nc", text);

    // The stream writer gives the same text.
    std::ostringstream out;
    GcDOM::WriteGcode(out, doc);
    EXPECT_EQ(out.str(), text);
}

TEST(GcDOMWriter, SavedDocumentMatchesTheGoldenFile) { ExpectGoldenDocument(); }

// A locale with a decimal comma, set by the GUI for the operator, changes
// nothing in the file (the interpreter reads only a decimal point).
TEST(GcDOMWriter, ACommaDecimalLocaleWritesTheSameText) {
    test_locale::ScopedCommaLocale comma;
    ExpectGoldenDocument();
}

TEST(GcDOMWriter, EmptyDocumentSavesAnEmptyFile) {
    const std::filesystem::path path = TempFile("gcdom_empty");
    // The old text must be gone afterwards. A save that skipped the write because the document has
    // no nodes would leave it in place.
    std::ofstream(path) << "old content";
    ASSERT_EQ(GcDOM::SaveGcode(path.string(), GcDOM()), 0);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ReadFileText(path), "");
    std::filesystem::remove(path);
}

TEST(GcDOMWriter, SavingIntoAMissingFolderFails) {
    GcDOM doc;
    doc.AddRapidMove(At(1, 1));
    EXPECT_EQ(GcDOM::SaveGcode("/nonexistent-folder/wizard.nc", doc), -1);
}

// A full disk must not pass for a saved program.
TEST(GcDOMWriter, AShortWriteIsReportedAsFailure) {
    // /dev/full is a Linux device that opens normally but fails every write with "no space left".
    if (!std::filesystem::exists("/dev/full"))
        ZU_SKIP_OR_FAIL_UNDER_CI("no /dev/full here");
    GcDOM doc;
    // Makes roughly 47,000 bytes, more than a usual stdio buffer holds, so the error can come up
    // during the writing and not only at the close.
    for (int i = 0; i < 2000; ++i)
        doc.AddLinearMove(At(static_cast<float>(i), 1));
    EXPECT_EQ(GcDOM::SaveGcode("/dev/full", doc), -1);
}

namespace {

// A node class the writer does not know: it writes through its own Write.
class TaggedMove : public GcDOMRapidMove {
public:
    using GcDOMRapidMove::GcDOMRapidMove;
    std::ostream& Write(std::ostream& out, Position& previous) const override {
        out << "(tagged) ";
        return GcDOMRapidMove::Write(out, previous);
    }
};

}  // namespace

// A saved file holds what the stream writer writes, at the edges of the number
// text too: halves of the last decimal (rounded to even), negative zero, values
// too large for three decimals in 64 bits, NaN and infinity, S, F and P before
// and after the first axis words, and a node of a class the writer does not know.
TEST(GcDOMWriter, SavedTextEqualsTheStreamTextAtTheEdges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    GcDOM doc;
    // With no axis word written yet, numbers have six significant digits: 1234.57, 1.2e-05 and
    // 1e+07. The same rate after the moves comes out as 1234.568.
    doc.Append(std::make_unique<GcDOMFeedRate>(1, 1234.5678f));
    doc.Append(std::make_unique<GcDOMSpindleSpeed>(2, 0.000012f));
    doc.Append(std::make_unique<GcDOMDelay>(3, 1e7f));
    doc.Append(std::make_unique<GcDOMMCode>(4, -7));
    doc.Append(std::make_unique<GcDOMComment>(5, "a (b) c\nd"));
    // 0.0625 and 0.1875 are exact in binary, so they are true halves and give 0.062 and 0.188.
    // 2.0005f is stored slightly below the half and gives 2.000; -0.0001 gives -0.000. Times 1000,
    // -3e15 still fits a signed 64-bit integer, but 1e30 does not.
    const float edges[] = {0.0625f, 0.1875f, -0.0625f, 2.0005f, -0.0f, -0.0001f, 0.0004999f, 123456.789f,
                           1e12f,   -3e15f,  1e30f,    -3.4e38f, nan,    inf,      -inf,       16777217.0f};
    for (float v : edges) {
        doc.AddRapidMove(Position(v, -v, v, v, 0, 0));
        // For NaN and for -0.0 the test v < 0 is false, so both make counter-clockwise arcs. The
        // node after this one has a normal along X, which brings K words into the text as well.
        doc.AddArc(Position(1, 2, 0, 0, 0, 0), Vector3(v, 0.5f * v, 0), v < 0);
        doc.Append(std::make_unique<GcDOMArcMove>(6, Position(v, 1, 2, 0, 0, 0), Vector3(1, v, 3), Vector3(1, 0, 0), 0.0f));
    }
    doc.Append(std::make_unique<GcDOMFeedRate>(7, 1234.5678f));
    doc.Append(std::make_unique<GcDOMSpindleSpeed>(8, 0.0005f));
    doc.Append(std::make_unique<GcDOMDelay>(9, 2.5f));
    doc.Append(std::make_unique<TaggedMove>(10, At(3, 4)));
    doc.Append(std::make_unique<GcDOMSpindle>(11, At(3, 4), SpindleCounterClockwise));
    doc.Append(std::make_unique<GcDOMLinearProbe>(12, At(3, 4, -1)));

    const std::filesystem::path path = TempFile("gcdom_edges");
    ASSERT_EQ(GcDOM::SaveGcode(path.string(), doc), 0);
    const std::string saved = ReadFileText(path);
    std::filesystem::remove(path);
    std::ostringstream out;
    // Fixes the reference text to a decimal point, whatever the global locale is.
    out.imbue(std::locale::classic());
    GcDOM::WriteGcode(out, doc);
    EXPECT_EQ(saved, out.str());
    // Equality alone would also hold if both writers dropped the tag. The search stops before the
    // Z word, which follows because the last arc ended at z = 2.
    EXPECT_NE(saved.find("(tagged) G00 X 3.000 Y 4.000"), std::string::npos);
}
