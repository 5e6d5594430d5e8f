/*
 * Pins down the archive's byte format and its behaviour on bad input. An OutputArchive turns items
 * into little-endian bytes in a vector, or hands them piece by piece to a sink; an InputArchive
 * reads them back in the same order, from a vector or a source callback. Objects held by base
 * pointer go through a registry that ties a class to a fixed id, so the classes below are
 * registered before the tests use them. The tests compare exact bytes, round trips, and the state
 * left behind when a save or load throws.
 */
#include "core/Serialization.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Geometry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both texts are compared character for character with what(), so rewording a message in the
// archive breaks these tests.
constexpr const char* kTooShort = "Input vector was not large enough to contain the requested item";
constexpr const char* kUndeclared = "Undeclared polymorphic serialization type error.";

// Two small classes of one family, registered under fixed ids, and a third
// class of the family that nobody registers.
class Shape : public SerializablePolymorphic {
public:
    // Saved ahead of the derived class's own field in both registered records, so it sits directly
    // behind the 8-byte id.
    int32_t tag = 0;
};
class Circle : public Shape {
public:
    float radius = 0;
};
class Label : public Shape {
public:
    std::string text;
};
class Unregistered : public Shape {};
// A registered class outside the Shape family.
class Stranger : public SerializablePolymorphic {};

// The ids are part of the stored bytes, low byte first: this one appears as a6 84 7e c4 82 39 33
// 0a. Changing it changes the bytes expected further down.
constexpr uint64_t kCircleId = 0x0A333982C47E84A6ull;
constexpr uint64_t kLabelId = 0x1122334455667788ull;
constexpr uint64_t kStrangerId = 0x99;

// Save and load must list the same fields in the same order, because the bytes carry no field
// names or types. A Circle record is 8 bytes: 4 for tag, 4 for radius.
void SaveCircle(OutputArchive& a, const Circle& c) { a(c.tag, c.radius); }
void LoadCircle(InputArchive& a, Circle& c) { a(c.tag, c.radius); }
void SaveLabel(OutputArchive& a, const Label& l) { a(l.tag, l.text); }
void LoadLabel(InputArchive& a, Label& l) { a(l.tag, l.text); }
// An empty record: a stored Stranger is nothing but its id, which the foreign-id test relies on.
void SaveStranger(OutputArchive&, const Stranger&) {}
void LoadStranger(InputArchive&, Stranger&) {}

// The lambda runs when this constant is initialised, so the classes are known before a test body
// uses them. The value itself carries no information; only the registrations matter.
const bool registered = [] {
    RegisterSerializable<Circle>(kCircleId, SaveCircle, LoadCircle);
    RegisterSerializable<Label>(kLabelId, SaveLabel, LoadLabel);
    RegisterSerializable<Stranger>(kStrangerId, SaveStranger, LoadStranger);
    return true;
}();

// A record type of our own, stored through Save/Load found by lookup.
struct Pair {
    int32_t first = 0;
    Position where;
};
// These sit in the same namespace as Pair, which lets argument-dependent lookup find them from
// inside the archive's templates. One Pair takes 28 bytes: 4 for first and 24 for the six floats
// of where.
void Save(OutputArchive& a, const Pair& p) { a(p.first, p.where); }
void Load(InputArchive& a, Pair& p) { a(p.first, p.where); }

TEST(OutputArchive, ScalarsAreLittleEndianAtTheirOwnWidth) {
    Bytes bytes;
    OutputArchive out(bytes);
    out(uint32_t{1});
    EXPECT_EQ(bytes, (Bytes{0x01, 0x00, 0x00, 0x00}));  // cut back from the 6 bytes grown to

    bytes.clear();
    OutputArchive more(bytes);
    // The items pack without padding, 4+4+8+1+1+2 = 20 bytes. A bool takes one byte, and -2 is
    // stored as two's complement 0xFFFFFFFE.
    more(int32_t{-2}, 1.0f, uint64_t{0x0102030405060708ull}, uint8_t{0xAB}, true, int16_t{0x1234});
    EXPECT_EQ(bytes, (Bytes{0xFE, 0xFF, 0xFF, 0xFF,                           // int32 -2
                            0x00, 0x00, 0x80, 0x3F,                           // float 1
                            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,   // uint64
                            0xAB, 0x01, 0x34, 0x12}));
}

TEST(OutputArchive, StringsPositionsAndVectors) {
    Bytes bytes;
    OutputArchive out(bytes);
    // A string is a 4-byte length and then its characters with no terminator, so an empty one is
    // just four zero bytes and "abc" takes seven.
    out(std::string());
    out(std::string("abc"));
    EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0x03, 0, 0, 0, 0x61, 0x62, 0x63}));

    // The same archive goes on after the vector is emptied, and the next item must start at byte
    // 0. Writing follows the vector's current size, not a position remembered from the 11 bytes
    // before.
    bytes.clear();
    out(Position(1, 2, 0, 0, 0, -2));
    EXPECT_EQ(bytes, (Bytes{0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}));

    bytes.clear();
    // A vector is a 4-byte count followed by the elements at their own width: 4 + 2 * 2 = 8 bytes
    // here.
    out(std::vector<int16_t>{1, -1});
    EXPECT_EQ(bytes, (Bytes{2, 0, 0, 0, 0x01, 0x00, 0xFF, 0xFF}));
}

TEST(OutputArchive, SuccessiveSavesAppend) {
    // The byte already present must survive, and a second archive on the same vector must carry on
    // behind the first one's bytes.
    Bytes bytes{0xEE};
    OutputArchive out(bytes);
    out(uint8_t{1});
    out(uint16_t{2});
    OutputArchive later(bytes);
    later(uint8_t{3});
    EXPECT_EQ(bytes, (Bytes{0xEE, 1, 2, 0, 3}));
}

// Written through a sink a piece at a time, and read back from a source a
// piece at a time, the bytes and the items are those of the whole vector,
// whatever the piece's size against the items' (a string across pieces).
TEST(OutputArchive, PiecesThroughASinkAreTheBytesOfTheWholeVector) {
    const std::string text(70, 'q');
    const std::vector<Pair> pairs(9, Pair{7, Position(1, 2, 3, 4, 5, 6)});
    Bytes whole;
    OutputArchive wholeArchive(whole);
    wholeArchive(int32_t{-2}, text, pairs, uint8_t{9});
    // The whole stream is 335 bytes: 4 for the integer, 74 for the text, 4 + 9 * 28 for the pairs
    // and 1 for the last byte. Pieces of 1 and 3 split even a 4-byte number, 64 splits the text
    // and the pairs, and 336 is larger than everything.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{64}, whole.size() + 1}) {
        SCOPED_TRACE(piece);
        Bytes sunk, buffer;
        OutputArchive archive(buffer, [&](const uint8_t* data, std::size_t n) { sunk.insert(sunk.end(), data, data + n); },
                              piece);
        archive(int32_t{-2}, text);
        archive(pairs, uint8_t{9});
        // Bytes still waiting in the buffer reach the sink here; compared without this call, sunk
        // could lack the tail.
        archive.Flush();
        EXPECT_EQ(sunk, whole);

        std::size_t at = 0;
        // The total size is given up front, since a callback cannot tell how much is left;
        // Remaining() and the refusal past the end depend on it.
        InputArchive in(
            whole.size(),
            [&](uint8_t* out, std::size_t n) {
                // A failed ASSERT returns from this lambda only, not from the test, so the reads
                // after it would go on with an unfilled buffer.
                ASSERT_LE(n, piece);
                std::memcpy(out, whole.data() + at, n);
                at += n;
            },
            piece);
        int32_t first = 0;
        std::string readText;
        std::vector<Pair> readPairs;
        uint8_t last = 0;
        in(first, readText, readPairs, last);
        EXPECT_EQ(first, -2);
        EXPECT_EQ(readText, text);
        ASSERT_EQ(readPairs.size(), pairs.size());
        EXPECT_EQ(readPairs.back().where.c, 6.0f);
        EXPECT_EQ(last, 9);
        EXPECT_EQ(in.Remaining(), 0u);
        // Past the end: refused, as with the whole vector.
        EXPECT_THROW(in(last), std::out_of_range);
    }
}

TEST(OutputArchive, RawBytesBeforeAnItemLeaveNoGap) {
    // The grown spare bytes of a raw write used to stay, and the next item went after them.
    Bytes bytes;
    OutputArchive out(bytes);
    // Raw bytes get no length in front, unlike a std::string, so the number must begin at byte 2.
    out.WriteBytes("ZU", 2);
    out(uint32_t{1});
    EXPECT_EQ(bytes, (Bytes{'Z', 'U', 1, 0, 0, 0}));
}

TEST(OutputArchive, PolymorphicObjectIsItsIdThenItsRecord) {
    Bytes bytes;
    OutputArchive out(bytes);
    auto circle = std::make_unique<Circle>();
    circle->tag = 7;
    circle->radius = 2.0f;
    // Held as a Shape, so the id has to come from the object's dynamic type; the static type would
    // not lead to Circle's id.
    std::unique_ptr<Shape> shape = std::move(circle);
    out(shape);
    EXPECT_EQ(bytes, (Bytes{0xa6, 0x84, 0x7e, 0xc4, 0x82, 0x39, 0x33, 0x0a,  // id
                            7, 0, 0, 0, 0, 0, 0, 0x40}));
}

TEST(OutputArchive, UnregisteredClassWritesNothingOfTheObject) {
    Bytes bytes;
    OutputArchive out(bytes);
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Label>());
    shapes.push_back(std::make_unique<Unregistered>());
    // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
    try {
        out(shapes);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), kUndeclared);
    }
    // The count and the first element stay; nothing of the second is written.
    EXPECT_EQ(bytes.size(), 4u + 8u + 4u + 4u);
    // The count was written before the elements and is not corrected: it still says 2 with one
    // Label behind it (8 id, 4 tag, 4 empty text). Bytes left by a failed save therefore do not
    // form a readable vector.
    EXPECT_EQ(bytes[0], 2);
}

TEST(OutputArchive, NullPointerIsRefusedAfterTheElementsBeforeIt) {
    Bytes bytes;
    OutputArchive out(bytes);
    // Both elements start out null and only the first is filled, so the save fails at the second.
    std::vector<std::unique_ptr<Shape>> shapes(2);
    shapes[0] = std::make_unique<Circle>();
    try {
        out(shapes);
        FAIL() << "no exception";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Attempt to serialize null pointer.");
    }
    // Count, then id and record of the one Circle: 4 + 8 + 8 = 20 bytes, with nothing for the null
    // element.
    EXPECT_EQ(bytes.size(), 4u + 8u + 8u);
}

TEST(Archive, RoundTripOfEveryItemKind) {
    Bytes bytes;
    OutputArchive out(bytes);
    std::vector<std::unique_ptr<Shape>> shapes;
    auto label = std::make_unique<Label>();
    label->tag = -3;
    label->text = "Furo";
    shapes.push_back(std::move(label));
    auto circle = std::make_unique<Circle>();
    circle->radius = 12.5f;
    shapes.push_back(std::move(circle));
    const std::vector<Pair> pairs{{1, Position(1, 2, 3, 4, 5, 6)}, {2, Position(-1.5f)}};
    out(int64_t{-9}, 3.25, std::string("ZU"), pairs, shapes);
    out(std::vector<std::string>{"", "x"});

    InputArchive in(bytes);
    int64_t i = 0;
    double d = 0;
    std::string s;
    std::vector<Pair> pairsBack;
    std::vector<std::unique_ptr<Shape>> shapesBack;
    std::vector<std::string> strings;
    // How items are grouped into calls leaves no trace in the bytes; only their order and types
    // must match the saves.
    in(i, d, s, pairsBack, shapesBack);
    in(strings);
    // Nothing left over shows that the loads together consumed exactly as much as the saves wrote.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(i, -9);
    EXPECT_EQ(d, 3.25);
    EXPECT_EQ(s, "ZU");
    ASSERT_EQ(pairsBack.size(), 2u);
    EXPECT_EQ(pairsBack[0].first, 1);
    EXPECT_EQ(pairsBack[0].where, Position(1, 2, 3, 4, 5, 6));
    EXPECT_EQ(pairsBack[1].where, Position(-1.5f));
    ASSERT_EQ(shapesBack.size(), 2u);
    // The cast succeeds only if the load built the concrete class named by the id, not merely some
    // Shape.
    auto* labelBack = dynamic_cast<Label*>(shapesBack[0].get());
    ASSERT_NE(labelBack, nullptr);
    EXPECT_EQ(labelBack->tag, -3);
    EXPECT_EQ(labelBack->text, "Furo");
    auto* circleBack = dynamic_cast<Circle*>(shapesBack[1].get());
    ASSERT_NE(circleBack, nullptr);
    EXPECT_EQ(circleBack->radius, 12.5f);
    EXPECT_EQ(strings, (std::vector<std::string>{"", "x"}));
}

// Every way a stored item can promise more than the input holds, each checked
// before anything is allocated or read past the end.
TEST(InputArchive, TruncatedAndHostileInputFailsCleanly) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t offsetAfter;  // where the failed read leaves the archive
    };
    const Case cases[] = {
        {"4-byte value from 3 bytes", {1, 2, 3}, 0},
        {"string longer than the rest", {5, 0, 0, 0, 'a', 'b'}, 0},
        {"string of length 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"truncated string length", {1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputArchive in(c.bytes);
        std::string s = "kept";
        // The size picks the read: the one 3-byte case is read as a uint32_t, the others as
        // strings. A new string case of exactly three bytes would land in the wrong branch.
        if (c.bytes.size() == 3) {
            uint32_t v = 99;
            try {
                in(v);
                FAIL() << "no exception";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), kTooShort);
            }
            EXPECT_EQ(v, 99u);
        } else {
            try {
                in(s);
                FAIL() << "no exception";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), kTooShort);
            }
            EXPECT_EQ(s, "kept");
        }
        // A failed string read also gives back its length: for {5, 0, 0, 0, 'a', 'b'} the 5 is
        // readable, but with two characters left the offset returns to 0, not 4.
        EXPECT_EQ(in.Offset(), c.offsetAfter);
    }
}

TEST(InputArchive, HostileCountsAreRefusedBeforeAllocating) {
    // Counts of 4 G items; each vector would need gigabytes if the count were
    // believed. Under ASan an attempt to allocate that much aborts the test.
    const Bytes hugeCount{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4};
    {
        InputArchive in(hugeCount);
        std::vector<uint8_t> v;
        EXPECT_THROW(in(v), std::out_of_range);
        EXPECT_EQ(in.Offset(), 0u);
    }
    {
        InputArchive in(hugeCount);
        std::vector<std::string> v;
        EXPECT_THROW(in(v), std::out_of_range);
    }
    {
        InputArchive in(hugeCount);
        std::vector<std::unique_ptr<Shape>> v;
        EXPECT_THROW(in(v), std::out_of_range);
    }
    {
        // Two Positions promised, 24 bytes present: one short.
        Bytes bytes{2, 0, 0, 0};
        // resize adds zeros up to 51 bytes, leaving 47 behind the count where two Positions need
        // 48.
        bytes.resize(4 + 24 + 23);
        InputArchive in(bytes);
        std::vector<Position> v;
        EXPECT_THROW(in(v), std::out_of_range);
    }
    {
        // Nested: an outer count that fits, an inner one that does not.
        const Bytes nested{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
        // After the outer count four bytes remain, enough for one inner count. That count asks for
        // 0x7FFFFFFF items of 4 bytes, about 8 GiB, with no input left.
        InputArchive in(nested);
        std::vector<std::vector<int32_t>> v;
        EXPECT_THROW(in(v), std::out_of_range);
    }
}

TEST(InputArchive, UnknownOrForeignTypeIdIsRefused) {
    struct Case {
        const char* name;
        uint64_t id;
        const char* what;
    };
    const Case cases[] = {
        {"id nobody registered", 0x0123456789ABCDEFull, kUndeclared},
        {"registered class of another family", kStrangerId, kUndeclared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        OutputArchive out(bytes);
        // Only the id is stored. As a Stranger's record is empty, the input is not too short for
        // it, and the refusal must come from the type not being a Shape.
        out(c.id);
        InputArchive in(bytes);
        std::unique_ptr<Shape> shape;
        try {
            in(shape);
            FAIL() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.what);
        }
        EXPECT_EQ(shape, nullptr);
    }
}

TEST(InputArchive, FailedVectorLoadKeepsOnlyWholeItems) {
    Bytes bytes;
    OutputArchive out(bytes);
    std::vector<std::unique_ptr<Shape>> shapes;
    shapes.push_back(std::make_unique<Circle>());
    shapes.push_back(std::make_unique<Circle>());
    out(shapes);
    // The full stream is 4 + 2 * (8 + 8) = 36 bytes. With 35, the second circle's id and tag still
    // load and its radius fails, so the half-read element must not stay in the vector.
    bytes.pop_back();  // the second circle's radius is one byte short

    InputArchive in(bytes);
    std::vector<std::unique_ptr<Shape>> back;
    EXPECT_THROW(in(back), std::out_of_range);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NE(back[0], nullptr);
}

TEST(SerializationRegistry, FirstRegistrationOfAnIdOrNameWins) {
    Bytes bytes;
    OutputArchive out(bytes);
    // Registering Circle again under another id changes nothing.
    RegisterSerializable<Circle>(0x42, SaveCircle, LoadCircle);
    std::unique_ptr<Shape> circle = std::make_unique<Circle>();
    out(circle);
    ASSERT_GE(bytes.size(), 8u);
    // The low byte of kCircleId; had the second registration won, it would be 0x42.
    EXPECT_EQ(bytes[0], 0xa6);
    uint64_t id = 0;
    SerializationRegistry::SaveFunction save;
    // Classes are looked up by their typeid name, and the id comes back through the second
    // argument.
    EXPECT_TRUE(SerializationRegistry::SaveRegistry().FindSave(typeid(Circle).name(), id, save));
    EXPECT_EQ(id, kCircleId);
    EXPECT_FALSE(SerializationRegistry::SaveRegistry().FindSave(typeid(Unregistered).name(), id, save));
}

}  // namespace
