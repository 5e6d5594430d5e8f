/*
 * Converts packet headers to and from their wire bytes, and seals and checks whole packets. Header
 * and payload must both be in place before SealPacket runs, since its CRC covers them. CheckPacket
 * repeats the calculation through the same PacketCrc, so both sides agree on the placeholder.
 */
#include "protocol/PacketHeader.h"

#include <cstring>

#include "core/StringUtils.h"
#include "protocol/WireBytes.h"

namespace {
constexpr size_t kCrcOffset = 12;
constexpr uint32_t kCrcPlaceholder = 0xFFFFFFFFu;
}  // namespace

std::string_view PacketTypeName(uint16_t type) {
    return type < kPacketTypeNames.size() ? kPacketTypeNames[type] : std::string_view("?");
}

void PacketHeader::Store(uint8_t* out) const {
    wire::StoreU32(out, sequence);
    wire::StoreU32(out + 4, tick);
    wire::StoreU16(out + 8, type);
    wire::StoreU16(out + 10, length);
    wire::StoreU32(out + kCrcOffset, crc);
}

PacketHeader PacketHeader::Load(const uint8_t* in) {
    PacketHeader h;
    h.sequence = wire::LoadU32(in);
    h.tick = wire::LoadU32(in + 4);
    h.type = wire::LoadU16(in + 8);
    h.length = wire::LoadU16(in + 10);
    h.crc = wire::LoadU32(in + kCrcOffset);
    return h;
}

uint32_t Crc32(const void* data, int length) {
    // The guard keeps a negative length from turning into a huge size_t.
    return length <= 0 ? 0u : ::Crc32(0, data, static_cast<size_t>(length));
}

namespace {

// Overwrites the packet's CRC field, so it needs a writable buffer.
uint32_t PacketCrc(uint8_t* packet, size_t size) {
    wire::StoreU32(packet + kCrcOffset, kCrcPlaceholder);
    return Crc32(packet, static_cast<int>(size));
}

}  // namespace

void SealPacket(uint8_t* packet, size_t size) {
    wire::StoreU32(packet + kCrcOffset, PacketCrc(packet, size));
}

PacketCheck CheckPacket(const uint8_t* packet, size_t size) {
    if (size < PacketHeader::kSize) {
        return PacketCheck::Short;
    }
    const PacketHeader h = PacketHeader::Load(packet);
    // This also bounds size to 528 bytes, so the copy below fits its buffer. A 20-byte datagram
    // passes only with a length field of 4.
    if (h.length > PacketHeader::kMaxPayload || PacketHeader::kSize + h.length != size) {
        return PacketCheck::BadLength;
    }
    uint8_t copy[PacketHeader::kMaxPacket];
    std::memcpy(copy, packet, size);
    return PacketCrc(copy, size) == h.crc ? PacketCheck::Ok : PacketCheck::BadCrc;
}
