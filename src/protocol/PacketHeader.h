#pragma once
// The link's packet: a 16-byte little-endian header followed by at most 512
// payload bytes, checked by a CRC-32 over the whole packet.
//
//   offset 0  u32 sequence   an answer carries the sequence of its request
//   offset 4  u32 tick       sender's millisecond tick when sent
//   offset 8  u16 type       PacketType
//   offset 10 u16 length     payload bytes, 0 to 512
//   offset 12 u32 crc        CRC-32 of header and payload, computed while
//                            this field holds 0xFFFFFFFF

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class PacketType : uint16_t {
    ACK = 0,   // the board's answer, carrying its reply
    NACK = 1,  // the board is busy and did not take the request
    EACK = 2,  // an error answer; not taken as a reply
    DATA = 3,  // every request the program sends
    COUNT
};

inline constexpr std::array<std::string_view, 4> kPacketTypeNames = {"ACK", "NACK", "EACK", "DATA"};
static_assert(kPacketTypeNames.size() == static_cast<size_t>(PacketType::COUNT));

// Name for the packet trace; "?" for a type outside the table.
std::string_view PacketTypeName(uint16_t type);

struct PacketHeader {
    static constexpr size_t kSize = 16;
    static constexpr size_t kMaxPayload = 512;
    static constexpr size_t kMaxPacket = kSize + kMaxPayload;  // the receive buffer's size

    uint32_t sequence = 0;
    uint32_t tick = 0;
    uint16_t type = 0;
    uint16_t length = 0;
    uint32_t crc = 0;

    void Store(uint8_t* out) const;
    static PacketHeader Load(const uint8_t* in);
};

// CRC-32 of ISO-HDLC / IEEE 802.3 over length bytes; 0 for a length of 0 or
// less. Crc32("123456789", 9) == 0xCBF43926.
uint32_t Crc32(const void* data, int length);

// Fills in the crc field of a packet of PacketHeader::kSize + payload bytes
// whose header is already stored.
void SealPacket(uint8_t* packet, size_t size);

// Why a received datagram is refused, or Ok.
enum class PacketCheck {
    Ok,
    Short,        // smaller than the header
    BadLength,    // length field above 512, or other than the bytes received
    BadCrc,
};

// Checks a received datagram of size bytes: its header, its length field
// against what arrived, and its CRC. Reads nothing past size.
PacketCheck CheckPacket(const uint8_t* packet, size_t size);
