/*
 * Checks the 16-byte packet header: its CRC, its byte order, and the verdicts on damaged
 * datagrams. Packet builds a sealed datagram, and the tests recompute its CRC or alter a copy and
 * pass it to CheckPacket.
 */
#include "protocol/PacketHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/WireBytes.h"

namespace {

TEST(Crc32, StandardCheckValueAndEmptyInput) {
    // 0xCBF43926 is the published check value of standard CRC-32 for these nine digits. A zero or
    // negative length gives 0.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("123456789", 0), 0u);
    EXPECT_EQ(Crc32("123456789", -3), 0u);
}

TEST(PacketHeader, LittleEndianLayoutOfSixteenBytes) {
    PacketHeader h;
    // The values are picked so that the byte at offset i must be i + 1: 0x04030201 is stored as 01
    // 02 03 04. A swapped byte or misplaced field shows at its own offset.
    h.sequence = 0x04030201u;
    h.tick = 0x08070605u;
    h.type = 0x0A09;
    h.length = 0x0C0B;
    h.crc = 0x100F0E0Du;
    uint8_t bytes[PacketHeader::kSize] = {};
    h.Store(bytes);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(bytes[i], i + 1) << "offset " << i;
    }
    const PacketHeader back = PacketHeader::Load(bytes);
    EXPECT_EQ(back.sequence, h.sequence);
    EXPECT_EQ(back.tick, h.tick);
    EXPECT_EQ(back.type, h.type);
    EXPECT_EQ(back.length, h.length);
    EXPECT_EQ(back.crc, h.crc);
}

// A packet with the given payload, sealed.
std::vector<uint8_t> Packet(const std::vector<uint8_t>& payload, uint16_t type = 0) {
    std::vector<uint8_t> p(PacketHeader::kSize + payload.size());
    PacketHeader h;
    h.sequence = 7;
    h.tick = 1234;
    h.type = type;
    h.length = static_cast<uint16_t>(payload.size());
    h.Store(p.data());
    std::copy(payload.begin(), payload.end(), p.begin() + PacketHeader::kSize);
    // Sealing comes last because the CRC covers the header and payload already written.
    SealPacket(p.data(), p.size());
    return p;
}

TEST(PacketHeader, CrcCoversHeaderAndPayloadWithThePlaceholderInItsField) {
    std::vector<uint8_t> p = Packet({1, 2, 3});
    const uint32_t sent = wire::LoadU32(p.data() + 12);
    // The CRC was taken with this placeholder in its own field, so it goes back in before
    // recomputing, after the sent value is saved.
    wire::StoreU32(p.data() + 12, 0xFFFFFFFFu);
    EXPECT_EQ(sent, Crc32(p.data(), static_cast<int>(p.size())));

    // An empty payload: the CRC covers the 16 header bytes alone.
    std::vector<uint8_t> empty = Packet({});
    ASSERT_EQ(empty.size(), 16u);
    const uint32_t emptyCrc = wire::LoadU32(empty.data() + 12);
    wire::StoreU32(empty.data() + 12, 0xFFFFFFFFu);
    EXPECT_EQ(emptyCrc, Crc32(empty.data(), 16));
}

TEST(PacketHeader, CheckRefusesEveryInconsistentDatagram) {
    const std::vector<uint8_t> good = Packet({9, 8, 7, 6});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        PacketCheck expected;
    };
    std::vector<Case> cases;
    cases.push_back({"good", good, PacketCheck::Ok});
    cases.push_back({"empty payload", Packet({}), PacketCheck::Ok});
    cases.push_back({"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 15),
                     PacketCheck::Short});
    // The header says 4 payload bytes and 3 arrive; the next case has 5.
    cases.push_back({"payload cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), PacketCheck::BadLength});
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    cases.push_back({"bytes past the length", trailing, PacketCheck::BadLength});
    std::vector<uint8_t> huge = good;
    // Offset 10 is the length field. The CRC no longer matches either, so BadLength shows that the
    // length is judged first.
    wire::StoreU16(huge.data() + 10, 600);
    cases.push_back({"length field above 512", huge, PacketCheck::BadLength});
    std::vector<uint8_t> flipped = good;
    // Byte 17 is the second payload byte, 8 turned into 9. The lengths still agree, which leaves
    // the CRC to catch it.
    flipped[17] ^= 0x01;
    cases.push_back({"one bit changed", flipped, PacketCheck::BadCrc});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckPacket(c.bytes.data(), c.bytes.size()), c.expected);
    }
}

TEST(PacketHeader, TypeNames) {
    EXPECT_EQ(PacketTypeName(0), "ACK");
    EXPECT_EQ(PacketTypeName(1), "NACK");
    EXPECT_EQ(PacketTypeName(2), "EACK");
    EXPECT_EQ(PacketTypeName(3), "DATA");
    // An unlisted type still gets a printable name.
    EXPECT_EQ(PacketTypeName(4), "?");
}

}  // namespace
