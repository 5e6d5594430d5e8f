/*
 * Pins down the byte layout in which nodes are saved, and checks that they load back unchanged and
 * that damaged input fails without altering what the caller held. Expected bytes are built by hand
 * with Bytes, so a format change made to writer and reader alike still fails here. SaveOne and
 * LoadOne pass a pointer to the base class, so a record starts with an eight-byte type id,
 * followed by the line, the node type and the fields of the class. DumpOf turns a node into text,
 * which lets two nodes be compared without an equality operator.
 */
#include "gcode/GcDOMArchive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "gcode/GcDOM.h"
#include "gcode/GcDOMNode.h"

namespace {

Position At(float x, float y, float z = 0) {
    return Position(x, y, z, 0, 0, 0);
}

// Expected bytes laid out by hand, little-endian.
struct Bytes {
    std::vector<uint8_t> v;
    // Shifting takes the lowest byte first whatever the byte order of the host: 0x0102 becomes 02
    // 01 and six zero bytes. Returning the object lets a whole record be written as one chain.
    Bytes& U64(uint64_t x) {
        for (int i = 0; i < 8; ++i)
            v.push_back(static_cast<uint8_t>(x >> (8 * i)));
        return *this;
    }
    Bytes& I32(int32_t x) {
        // The unsigned copy keeps the shifts free of sign extension, so -1 gives four FF bytes.
        const auto u = static_cast<uint32_t>(x);
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f) {
        // The bit pattern is copied, not the value converted: 1.5f is 0x3fc00000 and comes out as
        // 00 00 c0 3f.
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return I32(static_cast<int32_t>(u));
    }
    Bytes& Floats(std::initializer_list<float> fs) {
        for (float f : fs)
            F32(f);
        return *this;
    }
    // Adds the characters alone, with no length and no terminator. A comment record needs its
    // length written with I32 first.
    Bytes& Text(const std::string& s) {
        v.insert(v.end(), s.begin(), s.end());
        return *this;
    }
};

// Takes ownership, so the node is gone when this returns; anything needed for a later comparison
// must be read from it beforehand.
std::vector<uint8_t> SaveOne(std::unique_ptr<GcDOMNode> node) {
    std::vector<uint8_t> bytes;
    OutputArchive out(bytes);
    out(node);
    return bytes;
}

// The pointer starts out null, so a node in it can only have come from the bytes. Leftover input
// is reported as a failure, but the node is still returned.
std::unique_ptr<GcDOMNode> LoadOne(const std::vector<uint8_t>& bytes) {
    InputArchive in(bytes);
    std::unique_ptr<GcDOMNode> node;
    in(node);
    EXPECT_EQ(in.Remaining(), 0u);
    return node;
}

std::string DumpOf(const GcDOMNode& node) {
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    node.Dump(f);
    // The stream must be closed before text and size are used, since only a flush or close brings
    // them up to date. The buffer belongs to the caller and is freed once copied.
    std::fclose(f);
    std::string s(text, size);
    std::free(text);
    return s;
}

}  // namespace

// Each record kind, byte for byte, with its type id in front.
TEST(GcDOMArchive, RecordBytesOfEachClass) {
    struct Case {
        const char* name;
        std::unique_ptr<GcDOMNode> node;
        std::vector<uint8_t> bytes;
    };
    // The feed is not a constructor argument here, so the probe is built ahead of the table and
    // given a feed that its record must contain.
    auto probe = std::make_unique<GcDOMLinearProbe>(12, At(1, 2, -3));
    probe->feed = 250;
    Case cases[] = {
        {"rapid move: movement part twice", std::make_unique<GcDOMRapidMove>(7, At(1, 2, 3)),
         Bytes()
             .U64(0x16835a573200562d)
             .I32(7)
             .I32(0)
             .Floats({0, 1, 2, 3, 0, 0, 0})
             .Floats({0, 1, 2, 3, 0, 0, 0})
             .v},
        {"linear move", std::make_unique<GcDOMLinearMove>(3, Position(1, 2, 3, 4, 5, 6), 1500),
         Bytes().U64(0xf7b6ea6b5c8ff3ad).I32(3).I32(1).Floats({1500, 1, 2, 3, 4, 5, 6}).v},
        {"probe", std::move(probe),
         Bytes().U64(0x4cbfcb84acfc9f6d).I32(12).I32(2).Floats({250, 1, 2, -3, 0, 0, 0}).v},
        {"arc", std::make_unique<GcDOMArcMove>(4, At(0, 10), Vector3(0, 5, 0), Vector3(0, 0, -1), 900),
         Bytes()
             .U64(0x0a333982c47e84a6)
             .I32(4)
             .I32(3)
             .Floats({900, 0, 10, 0, 0, 0, 0})
             .Floats({0, 5, 0})
             .Floats({0, 0, -1})
             .v},
        {"spindle", std::make_unique<GcDOMSpindle>(5, At(3, 4), SpindleCounterClockwise),
         Bytes().U64(0xec16d1998ec6b650).I32(5).I32(4).Floats({0, 3, 4, 0, 0, 0, 0}).I32(2).v},
        {"delay", std::make_unique<GcDOMDelay>(6, 1.5f),
         Bytes().U64(0x7ba79c10ab40a7ee).I32(6).I32(8).Floats({0, 0, 0, 0, 0, 0, 0}).F32(1.5f).v},
        {"m code", std::make_unique<GcDOMMCode>(-1, 8),
         Bytes().U64(0xa052fe95a80d27b4).I32(-1).I32(9).Floats({0, 0, 0, 0, 0, 0, 0}).I32(8).v},
        {"comment", std::make_unique<GcDOMComment>(9, "abc"),
         Bytes().U64(0xccae15d0355daf71).I32(9).I32(7).I32(3).Text("abc").v},
        {"empty comment", std::make_unique<GcDOMComment>(9, ""),
         Bytes().U64(0xccae15d0355daf71).I32(9).I32(7).I32(0).v},
        {"spindle speed", std::make_unique<GcDOMSpindleSpeed>(10, 1200),
         Bytes().U64(0x7c92bc52ae305fd3).I32(10).I32(5).F32(1200).v},
        {"feed rate", std::make_unique<GcDOMFeedRate>(11, 2500),
         Bytes().U64(0xd72ce1c0af10e003).I32(11).I32(6).F32(2500).v},
        {"node base", std::make_unique<GcDOMNode>(GcDOMNodeType::Comment, 2),
         Bytes().U64(0x9c67d5399135fd92).I32(2).I32(7).v},
        {"movement base", std::make_unique<GcDOMMovement>(GcDOMNodeType::LinearMove, 2, 10),
         Bytes().U64(0x1ec303b0c07631f1).I32(2).I32(1).Floats({10, 0, 0, 0, 0, 0, 0}).v},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Text and class are taken now because the next call moves the node out of the case and
        // destroys it. The type_info reference stays valid, as such objects live as long as the
        // program.
        const std::string before = DumpOf(*c.node);
        const std::type_info& cls = typeid(*c.node);
        const std::vector<uint8_t> bytes = SaveOne(std::move(c.node));
        EXPECT_EQ(bytes, c.bytes);
        const std::unique_ptr<GcDOMNode> loaded = LoadOne(bytes);
        // Stops the test here on null, because typeid and DumpOf below both dereference the
        // pointer.
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(typeid(*loaded), cls);
        EXPECT_EQ(DumpOf(*loaded), before);
    }
    // 8 bytes of id, 4 of line, 4 of type and two movement parts of 7 floats: 8 + 4 + 4 + 28 + 28
    // = 72.
    EXPECT_EQ(SaveOne(std::make_unique<GcDOMRapidMove>(7, At(1, 2, 3))).size(), 72u);
}

// Saves nodes of different classes through the document itself instead of one pointer at a time,
// so their order and count are checked along with their contents.
TEST(GcDOMArchive, MixedDocumentSurvivesSaveAndLoad) {
    GcDOM doc;
    doc.Append(std::make_unique<GcDOMComment>(1, "a comment with ( and ü"));
    doc.Append(std::make_unique<GcDOMSpindleSpeed>(2, 3000));
    doc.Append(std::make_unique<GcDOMFeedRate>(3, 1234.5f));
    doc.Append(std::make_unique<GcDOMRapidMove>(4, Position(1, 2, 3, 4, 5, 6)));
    doc.Append(std::make_unique<GcDOMSpindle>(5, Position(1, 2, 3, 4, 5, 6), SpindleClockwise));
    doc.Append(std::make_unique<GcDOMLinearMove>(6, At(-7.25f, 8.125f, 3), 1234.5f));
    doc.Append(
        std::make_unique<GcDOMArcMove>(7, At(0, 0, 3), Vector3(-3.5f, 4, 3), Vector3(0, 0, 1), 1234.5f));
    auto probe = std::make_unique<GcDOMLinearProbe>(8, At(0, 0, -1));
    probe->feed = 100;
    doc.Append(std::move(probe));
    doc.Append(std::make_unique<GcDOMDelay>(9, 0.125f));
    doc.Append(std::make_unique<GcDOMMCode>(10, 52));
    doc.Append(std::make_unique<GcDOMSpindle>(11, At(0, 0, -1), SpindleOff));

    std::vector<uint8_t> bytes;
    OutputArchive out(bytes);
    out(doc);

    GcDOM loaded;
    loaded.AddRapidMove(At(99, 99));  // replaced by what is read
    InputArchive in(bytes);
    in(loaded);
    EXPECT_EQ(in.Remaining(), 0u);
    // The loop indexes both documents by the same number, so a differing size has to end the test
    // first.
    ASSERT_EQ(loaded.size(), doc.size());
    for (size_t i = 0; i < doc.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(typeid(*loaded[i]), typeid(*doc[i]));
        EXPECT_EQ(loaded[i]->line, doc[i]->line);
        EXPECT_EQ(loaded[i]->type, doc[i]->type);
        EXPECT_EQ(DumpOf(*loaded[i]), DumpOf(*doc[i]));
    }
    // Fields the debug text does not show in full.
    EXPECT_EQ(static_cast<GcDOMComment&>(*loaded[0]).text, "a comment with ( and ü");
    // The casts depend on the order of the Append calls above: index 3 is the rapid move, 6 the
    // arc and 8 the delay.
    EXPECT_EQ(static_cast<GcDOMMovement&>(*loaded[3]).endPosition, Position(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(static_cast<GcDOMArcMove&>(*loaded[6]).centre, Vector3(-3.5f, 4, 3));
    EXPECT_EQ(static_cast<GcDOMDelay&>(*loaded[8]).seconds, 0.125f);

    // The list is its count and the nodes' records.
    std::vector<uint8_t> count(bytes.begin(), bytes.begin() + 4);
    // The count takes the first four bytes, ahead of the first type id; eleven nodes were
    // appended.
    EXPECT_EQ(count, Bytes().I32(11).v);
}

TEST(GcDOMArchive, RecordCutShortFailsAndKeepsWhatThePointerHeld) {
    const std::vector<uint8_t> full =
        SaveOne(std::make_unique<GcDOMArcMove>(4, At(0, 10), Vector3(0, 5, 0), Vector3(0, 0, 1), 900));
    // The arc record is 68 bytes long. The cuts leave 67 bytes, one short of the full normal; 12,
    // ending after the line; 8, ending after the type id; and 3, ending inside the id.
    for (size_t cut : {full.size() - 1, size_t{12}, size_t{8}, size_t{3}}) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> shortBytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        InputArchive in(shortBytes);
        // A node of another class is put in the pointer first, so a load that reset or replaced it
        // before failing would be noticed.
        auto held = std::make_unique<GcDOMComment>(1, "kept");
        std::unique_ptr<GcDOMNode> node = std::move(held);
        try {
            in(node);
            // Reached only if the short record was accepted; without it the test would pass when
            // nothing is thrown.
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "Input vector was not large enough to contain the requested item");
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(static_cast<GcDOMComment&>(*node).text, "kept");
    }
}

TEST(GcDOMArchive, CommentLongerThanTheInputFails) {
    // The record claims 1000 characters and supplies 3, so the length has to be held against the
    // remaining input.
    std::vector<uint8_t> bytes = Bytes().U64(0xccae15d0355daf71).I32(1).I32(7).I32(1000).Text("abc").v;
    InputArchive in(bytes);
    std::unique_ptr<GcDOMNode> node;
    EXPECT_THROW(in(node), std::out_of_range);
    EXPECT_EQ(node, nullptr);
}

// A damaged work file must not put a node with a type outside the ten known
// ones (or one that contradicts its class) into a document.
TEST(GcDOMArchive, UnknownOrMismatchedNodeTypeFailsTheLoad) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // These records have their full length, so only a value can be at fault. The arc, for one, has
    // its 7 + 3 + 3 = 13 floats. The last case has a matching node type, and its spindle state
    // alone is out of range.
    const Case cases[] = {
        {"type 10", Bytes().U64(0xd72ce1c0af10e003).I32(1).I32(10).F32(5).v},
        {"type -1", Bytes().U64(0x9c67d5399135fd92).I32(1).I32(-1).v},
        {"huge type", Bytes().U64(0x1ec303b0c07631f1).I32(1).I32(0x7fffffff).Floats({0, 0, 0, 0, 0, 0, 0}).v},
        {"feed rate record claiming to be a comment", Bytes().U64(0xd72ce1c0af10e003).I32(1).I32(7).F32(5).v},
        {"arc record claiming to be a rapid move",
         Bytes().U64(0x0a333982c47e84a6).I32(1).I32(0).Floats({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}).v},
        {"spindle state 3",
         Bytes().U64(0xec16d1998ec6b650).I32(5).I32(4).Floats({0, 0, 0, 0, 0, 0, 0}).I32(3).v},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputArchive in(c.bytes);
        std::unique_ptr<GcDOMNode> node;
        // Running out of input would not satisfy this check: std::out_of_range derives from
        // std::logic_error, not from std::runtime_error.
        EXPECT_THROW(in(node), std::runtime_error);
        EXPECT_EQ(node, nullptr);
    }
}

TEST(GcDOMArchive, UnknownTypeIdFailsTheLoad) {
    // No class is registered under this id, so the load has to fail at the id, before a node can
    // be created.
    const std::vector<uint8_t> bytes = Bytes().U64(0x0123456789abcdef).I32(1).I32(1).v;
    InputArchive in(bytes);
    std::unique_ptr<GcDOMNode> node;
    try {
        in(node);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Undeclared polymorphic serialization type error.");
    }
}

TEST(GcDOMArchive, DocumentLoadRejectsAbstractNodesAndKeepsItsNodes) {
    // A count of 2, a valid feed rate and then a record of the movement base class. That class
    // loads through a plain pointer in the first test, but a document refuses it.
    const std::vector<uint8_t> bytes = Bytes()
                                           .I32(2)
                                           .U64(0xd72ce1c0af10e003)
                                           .I32(1)
                                           .I32(6)
                                           .F32(5)
                                           .U64(0x1ec303b0c07631f1)
                                           .I32(2)
                                           .I32(1)
                                           .Floats({0, 0, 0, 0, 0, 0, 0})
                                           .v;
    GcDOM doc;
    doc.AddRapidMove(At(1, 1));
    InputArchive in(bytes);
    EXPECT_THROW(in(doc), std::runtime_error);
    // The feed rate was readable before the second record failed, yet it must not show up: the
    // document keeps its one rapid move, neither extended nor emptied.
    ASSERT_EQ(doc.size(), 1u);
    EXPECT_EQ(doc[0]->type, GcDOMNodeType::RapidMove);

    // A document whose count promises more than the bytes hold fails the same way.
    const std::vector<uint8_t> truncated = Bytes().I32(3).U64(0xd72ce1c0af10e003).I32(1).I32(6).F32(5).v;
    // Here the count is 3 but one record follows, so the input ends where the second type id
    // should be.
    InputArchive in2(truncated);
    EXPECT_THROW(in2(doc), std::out_of_range);
    EXPECT_EQ(doc.size(), 1u);
}

TEST(GcDOMArchive, RegisteringAgainChangesNothing) {
    // The tests above save nodes without making this call, so here it repeats a registration. The
    // id and layout of a feed rate must come out as before.
    RegisterGcDOMTypes();
    const std::vector<uint8_t> bytes = SaveOne(std::make_unique<GcDOMFeedRate>(1, 5));
    EXPECT_EQ(bytes, Bytes().U64(0xd72ce1c0af10e003).I32(1).I32(6).F32(5).v);
}
