/*
 * Checks a byte list of parameter records, each a 4-byte header followed by its value. Add appends
 * a record whole or refuses it and leaves the list as it was. Rewind then turns the list to
 * reading, and Next takes records off in the order they were added. From then on Count gives the
 * bytes still unread, which is how the tests see whether a refused Next consumed anything.
 */
#include "motion/ParameterBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/WireBytes.h"

namespace {

TEST(ParameterBuffer, RecordIsHeaderWithIdAndLengthThenValue) {
    ParameterBuffer buffer;
    const uint8_t value[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    ASSERT_TRUE(buffer.Add(0x12345678u, value, 4));  // id wider than 24 bits
    ASSERT_EQ(buffer.Count(), 8u);
    // The length fills the top 8 bits and the id keeps its low 24, so 0x12 is dropped and 4 takes
    // its place.
    EXPECT_EQ(wire::LoadU32(buffer.Area()), 0x04345678u);
    EXPECT_EQ(std::memcmp(buffer.Area() + 4, value, 4), 0);
}

TEST(ParameterBuffer, FillsToTheLastByteAndRefusesMore) {
    ParameterBuffer buffer;
    const uint32_t v = 1;
    // Each record takes 4 + 4 bytes, so 32 of them fill the 256 exactly.
    for (int i = 0; i < 32; ++i) {
        ASSERT_TRUE(buffer.Add(static_cast<uint32_t>(i), &v, 4)) << i;
    }
    EXPECT_EQ(buffer.Count(), 256u);
    EXPECT_FALSE(buffer.Add(99, &v, 4));
    const uint8_t none = 0;
    EXPECT_FALSE(buffer.Add(99, &none, 0)) << "a header alone does not fit either";
    EXPECT_EQ(buffer.Count(), 256u);

    std::vector<uint8_t> big(253, 0x11);
    buffer.Clear();
    // With the header, 253 bytes need 257, one too many; 252 need exactly 256.
    EXPECT_FALSE(buffer.Add(1, big.data(), 253));
    EXPECT_EQ(buffer.Count(), 0u);
    EXPECT_TRUE(buffer.Add(1, big.data(), 252));
    EXPECT_EQ(buffer.Count(), 256u);

    // Room for the 260 bytes needed, so only the length limit can refuse this record.
    ParameterBuffer large(1024);
    std::vector<uint8_t> tooLong(256, 0);
    EXPECT_FALSE(large.Add(1, tooLong.data(), 256)) << "the length must fit 8 bits";
}

TEST(ParameterBuffer, ReadsRecordsBackInOrder) {
    ParameterBuffer buffer;
    const uint8_t flag = 1;
    const float f = 2.5f;
    const double pos[3] = {1, 2, 3};
    ASSERT_TRUE(buffer.Add(69, &flag, 1));
    ASSERT_TRUE(buffer.Add(10, &f, 4));
    ASSERT_TRUE(buffer.Add(3, pos, 24));
    buffer.Rewind();

    struct Expected {
        uint32_t id;
        size_t length;
    };
    for (const Expected e : {Expected{69, 1}, Expected{10, 4}, Expected{3, 24}}) {
        uint8_t value[256];
        uint32_t id = 0;
        // Goes in as the room in value and comes back as the record's length, so it must be set
        // again before each call.
        size_t length = sizeof value;
        ASSERT_TRUE(buffer.Next(&id, value, &length));
        EXPECT_EQ(id, e.id);
        EXPECT_EQ(length, e.length);
    }
    uint8_t value[256];
    uint32_t id = 0;
    size_t length = sizeof value;
    EXPECT_FALSE(buffer.Next(&id, value, &length));
}

TEST(ParameterBuffer, NextNeverReadsOrWritesPastABuffer) {
    ParameterBuffer buffer;
    const uint8_t flag = 1;
    const uint32_t word = 7;
    ASSERT_TRUE(buffer.Add(69, &flag, 1));
    ASSERT_TRUE(buffer.Add(2, &word, 4));
    buffer.Rewind();

    uint8_t small[3];
    uint32_t id = 0;
    size_t length = sizeof small;
    // Refused even though the next value is only 1 byte long.
    EXPECT_FALSE(buffer.Next(&id, small, &length)) << "a caller buffer below 4 bytes";
    EXPECT_EQ(buffer.Count(), 13u) << "nothing consumed";

    // A record whose length claims more bytes than remain in the list: the
    // reading stops, it does not run into the area past the count.
    wire::StoreU32(buffer.Area() + 5, (200u << 24) | 2u);
    uint8_t value[256];
    length = sizeof value;
    ASSERT_TRUE(buffer.Next(&id, value, &length));
    EXPECT_EQ(id, 69u);
    length = sizeof value;
    EXPECT_FALSE(buffer.Next(&id, value, &length));
    // The damaged record's 4 + 4 bytes stay unread.
    EXPECT_EQ(buffer.Count(), 8u);

    // A caller buffer smaller than the record's value: refused, unconsumed.
    ParameterBuffer position;
    const uint64_t eight = 5;
    ASSERT_TRUE(position.Add(4, &eight, 8));
    position.Rewind();
    uint8_t four[4];
    length = sizeof four;
    EXPECT_FALSE(position.Next(&id, four, &length));
    EXPECT_EQ(position.Count(), 12u);
    length = sizeof value;
    EXPECT_TRUE(position.Next(&id, value, &length));
    EXPECT_EQ(length, 8u);
}

}  // namespace
